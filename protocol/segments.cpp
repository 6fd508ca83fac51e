// Segment headers, layout and datagrams.
#include "segments.h"

#include "wirebytes.h"

#include <QtEndian>

#include <cstring>

void encodeSegmentHeader(uint8_t *out, const SegmentHeader &header)
{
    writeU32(out, SegmentOffset::Magic, header.magic);
    writeU32(out, SegmentOffset::Index, header.index);
    writeU32(out, SegmentOffset::Length, header.length);
    writeU32(out, SegmentOffset::Last, header.last);
}

// Returns false for a datagram shorter than a header or with the wrong magic; in the second case
// the fields are still filled in.
bool decodeSegmentHeader(const uint8_t *data, size_t length, SegmentHeader *out)
{
    if (length < kSegmentHeaderSize)
        return false;
    // Every field lies inside the datagram here; this runs for each segment.
    out->magic = qFromLittleEndian<uint32_t>(data + SegmentOffset::Magic);
    out->index = qFromLittleEndian<uint32_t>(data + SegmentOffset::Index);
    out->length = qFromLittleEndian<uint32_t>(data + SegmentOffset::Length);
    out->last = qFromLittleEndian<uint32_t>(data + SegmentOffset::Last);
    return out->magic == kSegmentMagic;
}

bool packetSizeAllowed(uint32_t packetSize)
{
    return packetSize >= kMinPacketSize && packetSize <= kMaxPacketSize;
}

// Payload P = packetSize minus the header, count = ceil(sendSize / P); with P = 1000, 2500 bytes
// give 3 segments with a last length of 500, and 0 bytes give 0 segments. A disallowed packet size
// returns the default layout.
SegmentLayout segmentLayout(uint32_t sendSize, uint32_t packetSize)
{
    SegmentLayout s;
    if (!packetSizeAllowed(packetSize))
        return s;
    s.payload = packetSize - uint32_t(kSegmentHeaderSize);
    // Rounded up in 64 bits so a sendSize near 2^32 cannot overflow.
    s.count = uint32_t((uint64_t(sendSize) + s.payload - 1) / s.payload);
    s.lastLength = s.count == 0 ? 0 : sendSize - (s.count - 1) * s.payload;
    return s;
}

uint32_t segmentPayloadLength(const SegmentLayout &layout, uint32_t index)
{
    // An index past the layout has no payload.
    if (index >= layout.count)
        return 0;
    return index + 1 == layout.count ? layout.lastLength : layout.payload;
}

// `out` must hold a header plus a full payload: every datagram, the last one included, has the
// same size; `last` is taken from the caller, not from the index.
size_t buildSegmentDatagram(uint8_t *out, const uint8_t *data, const SegmentLayout &layout,
                            uint32_t index, bool last)
{
    if (index >= layout.count)
        return 0;
    const uint32_t length = segmentPayloadLength(layout, index);
    SegmentHeader header;
    header.index = index;
    header.length = length;
    header.last = last ? 1 : 0;
    encodeSegmentHeader(out, header);
    uint8_t *payload = out + kSegmentHeaderSize;
    std::memcpy(payload, data + size_t(index) * layout.payload, length);
    // The filler of a short last segment is zero: the buffer behind the data
    // may hold an earlier image.
    std::memset(payload + length, 0, layout.payload - length);
    return kSegmentHeaderSize + layout.payload;
}

size_t segmentStreamBytes(const SegmentLayout &layout)
{
    // Counts every segment at full packet size, matching what buildSegmentDatagram returns.
    return size_t(layout.count) * (kSegmentHeaderSize + layout.payload);
}

size_t buildSegmentStream(uint8_t *out, const uint8_t *data, const SegmentLayout &layout)
{
    // Datagrams sit back to back in `out`, segment i at i times the packet size, with the last
    // flag only on the final one.
    const size_t packet = kSegmentHeaderSize + layout.payload;
    for (uint32_t i = 0; i < layout.count; ++i)
        buildSegmentDatagram(out + size_t(i) * packet, data, layout, i, i + 1 == layout.count);
    return segmentStreamBytes(layout);
}
