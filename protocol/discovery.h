// The three 216-byte discovery records: the camera description answering
// PKT_ENUMERATE on the camera server, the raw-file count answering it on the
// raw-file server, and one raw file's description answering PKT_RAW_INFO.
// Built from the driver's DeviceInfo records.
#ifndef ARVEX_PROTOCOL_DISCOVERY_H
#define ARVEX_PROTOCOL_DISCOVERY_H

#include <cstddef>
#include <cstdint>

namespace DiscoveryOffset {
constexpr size_t ModelCode = 8;
constexpr size_t Word12 = 12;
constexpr size_t SerialNumber = 16;
constexpr size_t MicroblazeVersion = 20;
constexpr size_t FirmwareVersion = 24;
constexpr size_t Word32 = 32;
constexpr size_t MacHigh = 36;
constexpr size_t MacLow = 40;
constexpr size_t Address = 44;
constexpr size_t Mask = 48;
constexpr size_t Word52 = 52;
constexpr size_t Word56 = 56;
constexpr size_t Word60 = 60;
constexpr size_t Word64 = 64;
constexpr size_t Word68 = 68;
constexpr size_t Mtu = 72;
constexpr size_t Text = 76;
constexpr size_t TextSize = 128;
constexpr size_t RawCount = 204;
constexpr size_t Word208 = 208;
constexpr size_t Word212 = 212;
}  // namespace DiscoveryOffset
constexpr size_t kDiscoveryReplySize = 216;
static_assert(DiscoveryOffset::Text + DiscoveryOffset::TextSize == DiscoveryOffset::RawCount,
              "the text lies between the MTU and the raw-file count");
static_assert(DiscoveryOffset::Word212 + 4 == kDiscoveryReplySize, "word 212 ends the record");

// The server's network identity, carried by all three replies.
struct ServerIdentity {
    int64_t macAddress = 0;  // 48 bits, first octet high; -1 when unknown
    uint32_t address = 0;    // first octet in the top byte
    uint32_t mask = 0;
    int32_t mtu = 0;
};

// From a 356-byte DeviceInfo record.
size_t buildCameraEnumReply(uint8_t *out, uint16_t requestId, const uint8_t *deviceInfo,
                            const ServerIdentity &identity);
// cameraInfo may be null (no camera enumerated).
size_t buildRawEnumReply(uint8_t *out, uint16_t requestId, const uint8_t *cameraInfo,
                         int32_t rawCount, const ServerIdentity &identity);
size_t buildRawInfoReply(uint8_t *out, uint16_t requestId, const uint8_t *rawInfo,
                         const ServerIdentity &identity);

struct DiscoveryReply {
    bool valid = false;  // 216 bytes
    uint8_t result = 0;
    uint8_t type = 0;
    uint16_t requestId = 0;
    uint32_t modelCode = 0;
    uint32_t word12 = 0;
    uint32_t serialNumber = 0;
    uint32_t microblazeVersion = 0;
    uint32_t firmwareVersion = 0;
    uint32_t word32 = 0;
    ServerIdentity identity;
    uint32_t word56 = 0, word60 = 0, word64 = 0, word68 = 0;
    char text[DiscoveryOffset::TextSize + 1] = {};  // always NUL-terminated
    int32_t rawCount = 0;  // RawEnumReply
    uint32_t word208 = 0, word212 = 0;  // RawInfoReply
};

DiscoveryReply decodeDiscoveryReply(const uint8_t *data, size_t length);

#endif
