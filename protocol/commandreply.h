// CommandReply: the 176-byte answer of every command that returns values
// (header, sub-command, value length, 160-byte value area).
#ifndef ARVEX_PROTOCOL_COMMANDREPLY_H
#define ARVEX_PROTOCOL_COMMANDREPLY_H

#include "packetheader.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace CommandReplyOffset {
constexpr size_t SubCommand = 8;
constexpr size_t ValueLength = 12;
constexpr size_t Values = 16;
}  // namespace CommandReplyOffset
constexpr size_t kCommandReplySize = 176;
constexpr size_t kCommandValueOffset = CommandReplyOffset::Values;
constexpr size_t kCommandValueSize = 160;
static_assert(kCommandValueOffset + kCommandValueSize == kCommandReplySize,
              "the value area ends the reply");

// Clears 176 bytes and writes the header (type 224, length 176), the
// sub-command and the value length. Values go in with writeU32 from 16.
void initCommandReply(uint8_t *out, uint16_t requestId, uint32_t subCommand,
                      uint32_t valueLength);
// A reply of u32 words from offset 16, four value bytes per word (at most
// 40 words). Returns kCommandReplySize.
size_t buildWordsReply(uint8_t *out, uint16_t requestId, uint32_t subCommand,
                       std::initializer_list<uint32_t> words);

struct CommandReply {
    bool valid = false;  // 176 bytes with type 224
    uint8_t result = 0;
    uint16_t requestId = 0;
    uint32_t subCommand = 0;
    uint32_t valueLength = 0;
    const uint8_t *values = nullptr;  // 160 bytes inside the caller's buffer
    uint32_t value(size_t index) const;  // u32 number `index` of the value area
};

CommandReply decodeCommandReply(const uint8_t *data, size_t length);

#endif
