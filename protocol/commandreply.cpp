// CommandReply encode and decode.
#include "commandreply.h"

#include "wirebytes.h"

#include <cstring>

void initCommandReply(uint8_t *out, uint16_t requestId, uint32_t subCommand,
                      uint32_t valueLength)
{
    // The whole fixed-size reply is zeroed, so value bytes past valueLength read as zero.
    std::memset(out, 0, kCommandReplySize);
    // The length in the header is always the full fixed size, whatever valueLength says.
    encodeHeader(out, PacketHeader{RESULT_OK, PKT_COMMAND, uint16_t(kCommandReplySize), requestId});
    writeU32(out, CommandReplyOffset::SubCommand, subCommand);
    writeU32(out, CommandReplyOffset::ValueLength, valueLength);
}

size_t buildWordsReply(uint8_t *out, uint16_t requestId, uint32_t subCommand,
                       std::initializer_list<uint32_t> words)
{
    static_assert(kCommandValueSize % 4 == 0, "whole words in the value area");
    // Words that do not fit in the value area are cut off, and valueLength counts only the words
    // actually written.
    const size_t count = words.size() < kCommandValueSize / 4 ? words.size() : kCommandValueSize / 4;
    initCommandReply(out, requestId, subCommand, uint32_t(4 * count));
    const uint32_t *word = words.begin();
    for (size_t i = 0; i < count; ++i)
        writeU32(out, kCommandValueOffset + 4 * i, word[i]);
    return kCommandReplySize;
}

uint32_t CommandReply::value(size_t index) const
{
    // A reply that failed validation has no values pointer, so every index reads 0.
    return values ? readU32(values, kCommandValueSize, 4 * index) : 0;
}

CommandReply decodeCommandReply(const uint8_t *data, size_t length)
{
    CommandReply r;
    const PacketHeader h = decodeHeader(data, length);
    r.result = h.resultOrSelector;
    r.requestId = h.requestId;
    // A reply is valid only if it is at least the full reply size and of type PKT_COMMAND. The
    // result and request id are filled from the header even when it is not valid.
    r.valid = length >= kCommandReplySize && h.type == PKT_COMMAND;
    r.subCommand = readU32(data, length, CommandReplyOffset::SubCommand);
    r.valueLength = readU32(data, length, CommandReplyOffset::ValueLength);
    // The values pointer is set only after the length check, so value() never points past a short
    // datagram.
    if (r.valid)
        r.values = data + kCommandValueOffset;
    return r;
}
