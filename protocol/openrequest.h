// CMD_OPEN: the camera server takes the memory to allocate (MB); the
// raw-file server takes the raw file's number (which also selects it).
#ifndef ARVEX_PROTOCOL_OPENREQUEST_H
#define ARVEX_PROTOCOL_OPENREQUEST_H

#include "packetheader.h"

#include <cstddef>
#include <cstdint>

namespace OpenArg {
constexpr size_t MemoryMb = 0;
constexpr size_t RawFileNumber = 1;
constexpr size_t Count = 2;
}  // namespace OpenArg
// The larger of the two requests.
constexpr size_t kOpenRequestSize = kCommandArgsOffset + 4 * OpenArg::Count;

// `out` holds kOpenRequestSize bytes. Each returns the bytes written.
size_t buildOpenCameraRequest(uint8_t *out, uint16_t requestId, uint32_t memoryMb);
size_t buildOpenRawFileRequest(uint8_t *out, uint16_t requestId, int32_t number);

struct OpenRequest {
    uint32_t memoryMb = 0;
    int32_t rawFileNumber = 0;
};

OpenRequest decodeOpenRequest(const uint8_t *data, size_t length);

#endif
