// CMD_OPEN encode and decode.
#include "openrequest.h"

size_t buildOpenCameraRequest(uint8_t *out, uint16_t requestId, uint32_t memoryMb)
{
    // Only the memory argument is sent, so this request is 20 bytes, not kOpenRequestSize. A
    // decoder then reads RawFileNumber past the received bytes.
    const uint32_t args[] = {memoryMb};
    return buildCommandRequest(out, requestId, CMD_OPEN, args, 1);
}

size_t buildOpenRawFileRequest(uint8_t *out, uint16_t requestId, int32_t number)
{
    uint32_t args[OpenArg::Count] = {};
    args[OpenArg::RawFileNumber] = uint32_t(number);
    // MemoryMb stays 0. The number also goes in the header's selector byte, cut to 8 bits: 3 gives
    // 3, 260 gives 4.
    return buildCommandRequest(out, requestId, CMD_OPEN, args, OpenArg::Count, uint8_t(number));
}

OpenRequest decodeOpenRequest(const uint8_t *data, size_t length)
{
    OpenRequest r;
    r.memoryMb = commandArg(data, length, OpenArg::MemoryMb);
    r.rawFileNumber = int32_t(commandArg(data, length, OpenArg::RawFileNumber));
    return r;
}
