// The cameras named with driver option 8 (arvex-remote --camera): one name
// per line, an IPv4 address of a GigE Vision camera or an Aravis device id.
// Pure functions, no Aravis.
#ifndef ARVEX_DRIVERS_ARAVIS_CAMERANAMES_H
#define ARVEX_DRIVERS_ARAVIS_CAMERANAMES_H

#include <QByteArray>
#include <QVector>

#include <cstdint>
#include <optional>

namespace aravis {

struct CameraName {
    QByteArray text;
    std::optional<uint32_t> ipv4;  // host order, when the name is a dotted quad
};

// Lines separated by '\n' (a trailing '\r' dropped), blank ones skipped,
// surrounding spaces trimmed, a name given twice kept once.
QVector<CameraName> parseCameraNames(const QByteArray &text);

// A dotted quad "a.b.c.d" with each part 0..255, in host order.
std::optional<uint32_t> parseIpv4(const QByteArray &text);

}  // namespace aravis

#endif
