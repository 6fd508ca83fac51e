// Little-endian field access.
#include "wirebytes.h"

#include <QtEndian>

#include <cstring>

uint32_t readU32(const uint8_t *data, size_t length, size_t offset)
{
    if (offset >= length)
        return 0;
    uint8_t bytes[4] = {};
    // A field cut off by `length` copies only the bytes present and the rest of the zeroed buffer
    // stays zero, so a last two bytes 0x01 0x02 read as 0x0201.
    std::memcpy(bytes, data + offset, length - offset < 4 ? length - offset : 4);
    return qFromLittleEndian<uint32_t>(bytes);
}

uint16_t readU16(const uint8_t *data, size_t length, size_t offset)
{
    if (offset >= length)
        return 0;
    uint8_t bytes[2] = {};
    std::memcpy(bytes, data + offset, length - offset < 2 ? length - offset : 2);
    return qFromLittleEndian<uint16_t>(bytes);
}

uint8_t readU8(const uint8_t *data, size_t length, size_t offset)
{
    return offset < length ? data[offset] : 0;
}

// Writes have no length check: the caller must keep offset + 4 inside the buffer, or offset + 2
// for writeU16.
void writeU32(uint8_t *data, size_t offset, uint32_t value)
{
    qToLittleEndian<uint32_t>(value, data + offset);
}

void writeU16(uint8_t *data, size_t offset, uint16_t value)
{
    qToLittleEndian<uint16_t>(value, data + offset);
}
