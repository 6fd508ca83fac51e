// PKT_RESEND encode and decode.
#include "resendrequest.h"

#include "codes.h"
#include "packetheader.h"
#include "wirebytes.h"

#include <algorithm>

size_t buildResendRequest(uint8_t *out, uint16_t requestId, const uint16_t *indices,
                          uint32_t count, bool last, uint8_t selector)
{
    // Example: 3 indices give 16 + 6 = 22 bytes, which also goes into the header's length field.
    const size_t size = kResendIndicesOffset + 2 * size_t(count);
    encodeHeader(out, PacketHeader{selector, PKT_RESEND, uint16_t(size), requestId});
    writeU32(out, ResendOffset::Count, count);
    writeU32(out, ResendOffset::Last, last ? 1 : 0);
    for (uint32_t i = 0; i < count; ++i)
        writeU16(out, kResendIndicesOffset + 2 * i, indices[i]);
    return size;
}

// Splits into chunks of (8192 - 16) / 2 = 4088 indices; e.g. 5000 indices give datagrams of 4088
// and 912 with ids firstId and firstId + 1, the last flag set only on the second.
QVector<QByteArray> buildResendDatagrams(const QVector<uint16_t> &indices, uint16_t firstId,
                                         uint8_t selector)
{
    QVector<QByteArray> out;
    const int perDatagram = int(kMaxResendIndicesPerDatagram);
    for (int start = 0; start < indices.size(); start += perDatagram) {
        const int count = std::min(perDatagram, indices.size() - start);
        // Sized exactly for this chunk's indices, so no trailing bytes follow the last index.
        QByteArray datagram(int(kResendIndicesOffset) + 2 * count, '\0');
        buildResendRequest(reinterpret_cast<uint8_t *>(datagram.data()),
                           uint16_t(firstId + out.size()), indices.constData() + start,
                           uint32_t(count), start + count == indices.size(), selector);
        out << datagram;
    }
    return out;
}

uint16_t ResendRequest::index(uint32_t position) const
{
    // Reads through the stored pointer with the received length, so the buffer must outlive the
    // ResendRequest and a position past the received bytes reads 0.
    return readU16(data, length, kResendIndicesOffset + 2 * size_t(position));
}

ResendRequest decodeResendRequest(const uint8_t *data, size_t length)
{
    ResendRequest r;
    // The indices are not copied; index() reads them from this buffer later.
    r.data = data;
    r.length = length;
    r.declared = readU32(data, length, ResendOffset::Count);
    r.last = readU32(data, length, ResendOffset::Last) != 0;
    // n as written may claim more than arrived (or than the receive buffer
    // can hold); only the received bytes count.
    const size_t carriedBytes = length > kResendIndicesOffset ? length - kResendIndicesOffset : 0;
    // Example: 22 bytes received carry 3 indices; n = 5 gives usable 3, n = 2 gives usable 2.
    r.carried = uint32_t(std::min<size_t>(carriedBytes / 2, kMaxResendIndicesPerDatagram));
    r.usable = std::min(r.declared, r.carried);
    return r;
}
