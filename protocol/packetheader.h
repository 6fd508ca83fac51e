// The 8-byte header that begins every datagram, the AckReply (a header
// alone) and the plain requests: PKT_ENUMERATE, PKT_RAW_INFO and PKT_COMMAND
// with u32 arguments.
#ifndef ARVEX_PROTOCOL_PACKETHEADER_H
#define ARVEX_PROTOCOL_PACKETHEADER_H

#include "codes.h"

#include <cstddef>
#include <cstdint>

namespace HeaderOffset {
constexpr size_t Result = 0;  // result (reply) or raw-file selector (request)
constexpr size_t Type = 3;
constexpr size_t Length = 4;  // u16
constexpr size_t RequestId = 6;  // u16
}  // namespace HeaderOffset
constexpr size_t kHeaderSize = 8;
static_assert(HeaderOffset::RequestId + 2 == kHeaderSize, "the id ends the header");

constexpr size_t kAckSize = kHeaderSize;

// PKT_COMMAND: the sub-command at 8, arguments as u32 from 16.
constexpr size_t kSubCommandOffset = 8;
constexpr size_t kCommandArgsOffset = 16;
// PKT_RAW_INFO: the raw file's index (i32) at 8.
constexpr size_t kRawInfoIndexOffset = 8;
constexpr size_t kRawInfoRequestSize = 12;
static_assert(kRawInfoIndexOffset + 4 == kRawInfoRequestSize, "the index ends the request");

struct PacketHeader {
    uint8_t resultOrSelector = 0;  // result (reply) or raw-file selector (request)
    uint8_t type = 0;
    uint16_t length = 0;
    uint16_t requestId = 0;
};

PacketHeader decodeHeader(const uint8_t *data, size_t length);
void encodeHeader(uint8_t *out, const PacketHeader &header);

// AckReply. Returns 8.
size_t buildAck(uint8_t *out, uint16_t requestId, uint8_t type, uint8_t result);
// An AckReply is exactly 8 bytes.
bool isAck(size_t length);

// PKT_ENUMERATE. Returns 8.
size_t buildEnumerateRequest(uint8_t *out, uint16_t requestId, uint8_t selector = 0);
// PKT_RAW_INFO with an index. Returns 12.
size_t buildRawInfoRequest(uint8_t *out, uint16_t requestId, int32_t index);
int32_t decodeRawInfoIndex(const uint8_t *data, size_t length);
// PKT_COMMAND: sub-command at 8, args as u32 from 16. `out` holds at least
// 16 + 4 * argCount bytes. Returns that size.
size_t buildCommandRequest(uint8_t *out, uint16_t requestId, uint32_t subCommand,
                           const uint32_t *args, size_t argCount, uint8_t selector = 0);
// Argument `index` of a PKT_COMMAND (0 past the received bytes).
uint32_t commandArg(const uint8_t *data, size_t length, size_t index);

#endif
