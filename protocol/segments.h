// Image data segments: the 16-byte SegmentHeader, the datagram sizes a
// transfer may use, how an image is cut into segments, and the segment
// datagrams themselves (one, or all of a transfer laid back to back).
#ifndef ARVEX_PROTOCOL_SEGMENTS_H
#define ARVEX_PROTOCOL_SEGMENTS_H

#include "ports.h"

#include <cstddef>
#include <cstdint>

namespace SegmentOffset {
constexpr size_t Magic = 0;
constexpr size_t Index = 4;
constexpr size_t Length = 8;
constexpr size_t Last = 12;
}  // namespace SegmentOffset
constexpr size_t kSegmentHeaderSize = 16;
static_assert(SegmentOffset::Last + 4 == kSegmentHeaderSize, "the last flag ends the header");
constexpr uint32_t kSegmentMagic = 0x6E52764B;  // "KvRn"

// Datagram sizes (header included) a transfer may use, and the most segments
// of one transfer: resend indices are 16 bits.
constexpr uint32_t kMinPacketSize = 32;
constexpr uint32_t kMaxPacketSize = uint32_t(kMaxUdpPayload);
constexpr uint32_t kMaxSegments = 65536;

struct SegmentHeader {
    uint32_t magic = kSegmentMagic;
    uint32_t index = 0;
    uint32_t length = 0;
    uint32_t last = 0;
};

void encodeSegmentHeader(uint8_t *out, const SegmentHeader &header);
// False when shorter than 16 bytes or the magic is wrong.
bool decodeSegmentHeader(const uint8_t *data, size_t length, SegmentHeader *out);

// Segment arithmetic for `sendSize` bytes in datagrams of `packetSize`
// (header included). All zero for a packet size outside kMinPacketSize..kMaxPacketSize.
struct SegmentLayout {
    uint32_t payload = 0;     // L = packetSize - 16
    uint32_t count = 0;       // N
    uint32_t lastLength = 0;  // payload bytes of segment N - 1
};

SegmentLayout segmentLayout(uint32_t sendSize, uint32_t packetSize);
bool packetSizeAllowed(uint32_t packetSize);

// Valid payload bytes of segment `index`: L, or the last length for N - 1.
uint32_t segmentPayloadLength(const SegmentLayout &layout, uint32_t index);

// Writes segment `index` of `data` (the transfer's bytes, laid out by
// `layout`) into `out`, which holds layout.payload + 16 bytes: the header,
// the segment's bytes and zero filler up to the full payload. Reads only
// inside the transfer's bytes. Returns the datagram size, or 0 for an index
// at or above the segment count.
size_t buildSegmentDatagram(uint8_t *out, const uint8_t *data, const SegmentLayout &layout,
                            uint32_t index, bool last);

// Bytes beyond the data that a transfer's datagrams laid back to back can
// take: 16 header bytes for each of at most kMaxSegments segments, and the
// filler of the last one.
constexpr size_t kSegmentStreamOverhead = kSegmentHeaderSize * kMaxSegments + kMaxPacketSize;

// Size of every datagram of `layout` laid back to back.
size_t segmentStreamBytes(const SegmentLayout &layout);

// Writes every datagram of `data` (laid out by `layout`, the last flag on
// segment N - 1) back to back into `out`, which holds segmentStreamBytes
// bytes: datagram k at k x (layout.payload + 16), as buildSegmentDatagram
// builds it. Returns the bytes written.
size_t buildSegmentStream(uint8_t *out, const uint8_t *data, const SegmentLayout &layout);

#endif
