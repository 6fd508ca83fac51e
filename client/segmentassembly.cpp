// Reassembly of segments and the resend requests for the gaps.
#include "segmentassembly.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

bool SegmentAssembly::reset(uint32_t sendSize, uint32_t packetSize, uint8_t *target)
{
    // Everything is cleared before the checks, so a rejected reset leaves no earlier transfer's
    // state behind.
    segments = SegmentLayout();
    base = nullptr;
    external = false;
    received = 0;
    cursor = 0;
    heldBelow = 0;
    have.clear();
    if (!packetSizeAllowed(packetSize))
        return false;
    const SegmentLayout layout = segmentLayout(sendSize, packetSize);
    // QByteArray sizes are int, so a sendSize beyond INT32_MAX cannot be held in the internal
    // buffer.
    if (layout.count > kMaxSegments || sendSize > uint32_t(INT32_MAX))
        return false;
    segments = layout;
    have.assign(layout.count, false);
    if (target) {
        base = target;
        external = true;
        return true;
    }
    // Reused from transfer to transfer without clearing: a complete transfer
    // has written every byte. Data still shared with an earlier result gets a
    // buffer of its own instead of a copy.
    if (!bytes.isDetached())
        bytes = QByteArray();
    bytes.resize(int(sendSize));
    base = reinterpret_cast<uint8_t *>(bytes.data());
    return true;
}

SegmentAssembly::Outcome SegmentAssembly::add(const SegmentHeader &header,
                                              const uint8_t *payload, size_t size)
{
    if (header.index >= segments.count)
        return Outcome::Rejected;
    // Only the last segment may be shorter, with lastLength; every other segment carries a full
    // payload.
    const uint32_t expected =
        header.index + 1 == segments.count ? segments.lastLength : segments.payload;
    // Extra trailing bytes in the datagram are ignored; a shorter one is rejected.
    if (header.length != expected || size < expected)
        return Outcome::Rejected;
    // Checked before copying, so a repeated segment never overwrites the held bytes or counts
    // twice.
    if (have[header.index])
        return Outcome::Duplicate;
    uint8_t *place = placeOf(header.index);
    // Segments read straight into placeOf's address need no copy.
    if (payload != place)
        std::memcpy(place, payload, expected);
    have[header.index] = true;
    ++received;
    cursor = header.index + 1;
    // For example, holding 0, 1 and 3, adding 2 moves heldBelow from 2 to 4.
    while (heldBelow < segments.count && have[heldBelow])
        ++heldBelow;
    return Outcome::Added;
}

uint8_t *SegmentAssembly::placeOf(uint32_t index)
{
    return base + size_t(index) * segments.payload;
}

uint32_t SegmentAssembly::nextRun(uint32_t max, uint32_t *first) const
{
    *first = 0;
    // With one segment, that segment is the last one, which is never planned, so there is nothing
    // to return.
    if (segments.count < 2)
        return 0;
    const uint32_t end = segments.count - 1;  // the last segment is never planned
    // For example, with 10 segments, 0–2 and 5 held, cursor 6 and max 4, the run is 6, 7, 8: first
    // is 6 and the count is 3, stopping before segment 9.
    uint32_t start = std::max(cursor, heldBelow);
    while (start < end && have[start])
        ++start;
    // Nothing is missing after the cursor, so the search starts again from the lowest missing
    // segment.
    if (start >= end) {
        start = heldBelow;
        while (start < end && have[start])
            ++start;
    }
    uint32_t count = 0;
    while (start + count < end && count < max && !have[start + count])
        ++count;
    *first = start;
    return count;
}

QVector<uint16_t> SegmentAssembly::missing() const
{
    QVector<uint16_t> out;
    // Indexes fit in 16 bits because reset accepts at most kMaxSegments segments.
    out.reserve(int(segments.count - received));
    for (uint32_t i = 0; i < segments.count; ++i) {
        if (!have[i])
            out << uint16_t(i);
    }
    return out;
}
