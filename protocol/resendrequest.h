// PKT_RESEND: the segment indices a client still misses (n at 8, the last
// flag at 12, n u16 indices from 16). The client encodes, the server decodes.
#ifndef ARVEX_PROTOCOL_RESENDREQUEST_H
#define ARVEX_PROTOCOL_RESENDREQUEST_H

#include "ports.h"

#include <QByteArray>
#include <QVector>

#include <cstddef>
#include <cstdint>

namespace ResendOffset {
constexpr size_t Count = 8;
constexpr size_t Last = 12;
constexpr size_t Indices = 16;
}  // namespace ResendOffset
constexpr size_t kResendIndicesOffset = ResendOffset::Indices;
// Indices one datagram can carry to a server (its receive buffer's limit).
constexpr uint32_t kMaxResendIndicesPerDatagram = (kReceiveBufferSize - kResendIndicesOffset) / 2;
// Indices a server collects for one resend.
constexpr uint32_t kResendListCapacity = 50000;

// `out` holds at least 16 + 2 * count bytes. Returns that size.
size_t buildResendRequest(uint8_t *out, uint16_t requestId, const uint16_t *indices,
                          uint32_t count, bool last, uint8_t selector = 0);

// PKT_RESEND datagrams asking for `indices`: at most
// kMaxResendIndicesPerDatagram each, the last flag on the final one. Ids
// from `firstId` up. Empty for no indices.
QVector<QByteArray> buildResendDatagrams(const QVector<uint16_t> &indices, uint16_t firstId,
                                         uint8_t selector = 0);

// A received PKT_RESEND, read in place.
struct ResendRequest {
    uint32_t declared = 0;  // n as written
    // Indices the received bytes really hold (at most what a server's
    // receive buffer takes) and of those, the ones n declares.
    uint32_t carried = 0;
    uint32_t usable = 0;
    bool last = false;
    const uint8_t *data = nullptr;
    size_t length = 0;

    // Index number `position` (below `usable`).
    uint16_t index(uint32_t position) const;
};

ResendRequest decodeResendRequest(const uint8_t *data, size_t length);

#endif
