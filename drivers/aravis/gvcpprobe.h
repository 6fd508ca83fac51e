// Asking one GigE Vision camera who it is without a broadcast: a GVCP
// discovery command sent to its own address, and the local address that
// reaches it. POSIX sockets only, no Aravis.
#ifndef ARVEX_DRIVERS_ARAVIS_GVCPPROBE_H
#define ARVEX_DRIVERS_ARAVIS_GVCPPROBE_H

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace aravis {

struct GvcpIdentity {
    QByteArray vendor;
    QByteArray model;
    QByteArray version;
    QByteArray serial;
    QByteArray userName;
};

// Decodes a DISCOVERY_ACK datagram (8-byte header, then the bootstrap
// registers 0x0000..0x00F7); nothing when it is not one.
std::optional<GvcpIdentity> decodeDiscoveryAck(const uint8_t *datagram, size_t size);

// Sends one discovery command to `address` (host order) on port 3956 and
// waits up to `timeoutMs` for the answer.
std::optional<GvcpIdentity> probeGvcp(uint32_t address, int timeoutMs);

// The local IPv4 address (host order) the kernel would send from to reach
// `address`; found with a connected UDP socket, which sends nothing.
std::optional<uint32_t> localAddressFor(uint32_t address);

}  // namespace aravis

#endif
