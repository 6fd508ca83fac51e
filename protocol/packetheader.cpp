// Header, acknowledgement and plain requests.
#include "packetheader.h"

#include "wirebytes.h"

#include <cstring>

// Bytes 1 and 2 are not decoded. Each read is given `length`, so a datagram shorter than 8 bytes
// can still be passed in.
PacketHeader decodeHeader(const uint8_t *data, size_t length)
{
    PacketHeader h;
    h.resultOrSelector = readU8(data, length, HeaderOffset::Result);
    h.type = readU8(data, length, HeaderOffset::Type);
    h.length = readU16(data, length, HeaderOffset::Length);
    h.requestId = readU16(data, length, HeaderOffset::RequestId);
    return h;
}

void encodeHeader(uint8_t *out, const PacketHeader &header)
{
    // The clear also covers bytes 1 and 2, which no field writes.
    std::memset(out, 0, kHeaderSize);
    out[HeaderOffset::Result] = header.resultOrSelector;
    out[HeaderOffset::Type] = header.type;
    writeU16(out, HeaderOffset::Length, header.length);
    writeU16(out, HeaderOffset::RequestId, header.requestId);
}

// An acknowledgement is the header alone; `result` goes in byte 0 and the length field is 8.
size_t buildAck(uint8_t *out, uint16_t requestId, uint8_t type, uint8_t result)
{
    encodeHeader(out, PacketHeader{result, type, uint16_t(kAckSize), requestId});
    return kAckSize;
}

// Only the length is tested, so any 8-byte datagram counts as an acknowledgement.
bool isAck(size_t length) { return length == kAckSize; }

size_t buildEnumerateRequest(uint8_t *out, uint16_t requestId, uint8_t selector)
{
    encodeHeader(out, PacketHeader{selector, PKT_ENUMERATE, uint16_t(kHeaderSize), requestId});
    return kHeaderSize;
}

size_t buildRawInfoRequest(uint8_t *out, uint16_t requestId, int32_t index)
{
    encodeHeader(out, PacketHeader{0, PKT_RAW_INFO, uint16_t(kRawInfoRequestSize), requestId});
    // The index goes out as its bit pattern, so -1 is 0xFFFFFFFF; decodeRawInfoIndex casts it
    // back.
    writeU32(out, kRawInfoIndexOffset, uint32_t(index));
    return kRawInfoRequestSize;
}

int32_t decodeRawInfoIndex(const uint8_t *data, size_t length)
{
    return int32_t(readU32(data, length, kRawInfoIndexOffset));
}

size_t buildCommandRequest(uint8_t *out, uint16_t requestId, uint32_t subCommand,
                           const uint32_t *args, size_t argCount, uint8_t selector)
{
    // Example: five arguments give 16 + 20 = 36 bytes, written into the header's length.
    const size_t size = kCommandArgsOffset + 4 * argCount;
    // This clears bytes 12 to 15, which lie between the sub-command and the first argument.
    std::memset(out, 0, kCommandArgsOffset);
    encodeHeader(out, PacketHeader{selector, PKT_COMMAND, uint16_t(size), requestId});
    writeU32(out, kSubCommandOffset, subCommand);
    for (size_t i = 0; i < argCount; ++i)
        writeU32(out, kCommandArgsOffset + 4 * i, args[i]);
    return size;
}

uint32_t commandArg(const uint8_t *data, size_t length, size_t index)
{
    // Argument `index` sits at 16 + 4 * index, so argument 4 is at offset 32.
    return readU32(data, length, kCommandArgsOffset + 4 * index);
}
