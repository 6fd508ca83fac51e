// Little-endian fields of wire records: reads bounded by the received
// length (bytes past it read as zero), writes at a known offset.
#ifndef ARVEX_PROTOCOL_WIREBYTES_H
#define ARVEX_PROTOCOL_WIREBYTES_H

#include <cstddef>
#include <cstdint>

// The u32 at `offset`, or 0 for the bytes past `length`.
uint32_t readU32(const uint8_t *data, size_t length, size_t offset);
uint16_t readU16(const uint8_t *data, size_t length, size_t offset);
uint8_t readU8(const uint8_t *data, size_t length, size_t offset);
void writeU32(uint8_t *data, size_t offset, uint32_t value);
void writeU16(uint8_t *data, size_t offset, uint16_t value);

#endif
