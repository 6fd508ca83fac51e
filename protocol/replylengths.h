// Value lengths of the CommandReplies whose length the request fixes.
#ifndef ARVEX_PROTOCOL_REPLYLENGTHS_H
#define ARVEX_PROTOCOL_REPLYLENGTHS_H

#include "arvexdriver.h"

#include <cstdint>

// CMD_GET_PARAMETER of a numeric parameter: two u32.
constexpr uint32_t kNumbersParameterValueLength = 8;
// CMD_GET_STREAMING_GEOMETRY: all 64 bytes are sent, the value length
// announces the first 16.
constexpr uint32_t kGeometryBytes = ARVEX_STREAMING_GEOMETRY_SIZE;
constexpr uint32_t kGeometryValueLength = 16;

// The value length of the reply to `subCommand` with `firstArg` as its first
// argument; 0 when it varies (text parameters, image descriptions) or when
// the answer is an AckReply.
uint32_t fixedReplyValueLength(uint32_t subCommand, uint32_t firstArg);

#endif
