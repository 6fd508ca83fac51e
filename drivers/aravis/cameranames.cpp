// Parsing the camera names of driver option 8.
#include "cameranames.h"

#include <QList>

namespace aravis {

std::optional<uint32_t> parseIpv4(const QByteArray &text)
{
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() != 4)
        return std::nullopt;
    uint32_t address = 0;
    for (const QByteArray &part : parts) {
        // Only one to three plain digits per part pass, so signs, spaces and empty parts such as
        // in "1..2.3" are refused; "256" passes here and fails the 255 check.
        if (part.isEmpty() || part.size() > 3)
            return std::nullopt;
        for (char c : part) {
            if (c < '0' || c > '9')
                return std::nullopt;
        }
        const uint32_t value = part.toUInt();
        if (value > 255)
            return std::nullopt;
        address = address << 8 | value;
    }
    return address;
}

QVector<CameraName> parseCameraNames(const QByteArray &text)
{
    QVector<CameraName> names;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        // trimmed() also strips a trailing '\r'; the linear scan keeps the first of duplicate
        // names in input order.
        bool seen = false;
        for (const CameraName &name : names)
            seen = seen || name.text == line;
        if (!seen)
            names.push_back({line, parseIpv4(line)});
    }
    return names;
}

}  // namespace aravis
