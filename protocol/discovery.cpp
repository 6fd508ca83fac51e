// Discovery records from DeviceInfo, and their decoding.
#include "discovery.h"

#include "codes.h"
#include "deviceinfo.h"
#include "packetheader.h"
#include "wirebytes.h"

#include <cstring>

namespace {

// The record the raw-file server describes when no camera was enumerated.
constexpr uint32_t kNoCameraModelCode = 48;
// Used by buildRawEnumReply in place of a camera's word 12 and serial when cameraInfo is null.
constexpr uint32_t kNoCameraWord12 = 1;
constexpr uint32_t kNoCameraSerial = 0xCAB74B51u;

void writeIdentity(uint8_t *out, const ServerIdentity &identity)
{
    using namespace DiscoveryOffset;
    // The high word goes through int32_t so that -1 (unknown) goes out as 0xFFFFFFFF in both
    // words, and decodeDiscoveryReply can sign-extend it back. Example: 0x001B213A4F5C gives high
    // 0x0000001B and low 0x213A4F5C.
    writeU32(out, MacHigh, uint32_t(int32_t(identity.macAddress >> 32)));
    writeU32(out, MacLow, uint32_t(identity.macAddress & 0xFFFFFFFFu));
    writeU32(out, Address, identity.address);
    writeU32(out, Mask, identity.mask);
    // The MTU goes out as its bit pattern and decodes back through int32_t.
    writeU32(out, Mtu, uint32_t(identity.mtu));
}

void startDiscoveryReply(uint8_t *out, uint16_t requestId, uint8_t type)
{
    // The whole 216-byte record is cleared, so any field a builder leaves out is sent as 0.
    // Examples are RawCount in a camera reply, and the versions and text in a raw-file count.
    std::memset(out, 0, kDiscoveryReplySize);
    // The header carries RESULT_OK and the record's length, 216.
    encodeHeader(out, PacketHeader{RESULT_OK, type, uint16_t(kDiscoveryReplySize), requestId});
}

// Fields that the camera and raw-file descriptions share.
void writeDeviceFields(uint8_t *out, const uint8_t *info, int wordAt32)
{
    namespace In = DeviceInfoOffset;
    namespace Out = DiscoveryOffset;
    writeU32(out, Out::ModelCode, deviceInfoU32(info, In::ModelCode));
    writeU32(out, Out::Word12, deviceInfoU32(info, In::Word12));
    writeU32(out, Out::SerialNumber, deviceInfoU32(info, In::SerialNumber));
    writeU32(out, Out::MicroblazeVersion, deviceInfoU32(info, In::MicroblazeVersion));
    writeU32(out, Out::FirmwareVersion, deviceInfoU32(info, In::FirmwareVersion));
    // The camera reply passes Word24 and the raw-info reply passes Word28; either one lands in the
    // same output slot at 32.
    writeU32(out, Out::Word32, deviceInfoU32(info, wordAt32));
    writeU32(out, Out::Word52, 0);
    // The input and output offsets differ from here on (52 to 56, 76 to 64). Each pairing has to
    // stay as listed.
    writeU32(out, Out::Word56, deviceInfoU32(info, In::Word52));
    writeU32(out, Out::Word60, deviceInfoU32(info, In::Word60));
    writeU32(out, Out::Word64, deviceInfoU32(info, In::Word76));
    writeU32(out, Out::Word68, deviceInfoU32(info, In::Word68));
    // The text with its NUL, bounded by the record's 128 bytes.
    static_assert(size_t(In::TextSize) == Out::TextSize, "the text fields are equal");
    const size_t textLength = deviceInfoTextLength(info);
    // A text shorter than 128 bytes is copied with its NUL, so 10 characters copy 11 bytes. A
    // longer one copies 128 bytes, and the next line overwrites byte 127 with NUL, keeping 127
    // characters.
    std::memcpy(out + Out::Text, info + In::Text,
                textLength < Out::TextSize ? textLength + 1 : Out::TextSize);
    if (textLength >= Out::TextSize)
        out[Out::Text + Out::TextSize - 1] = 0;
}

}  // namespace

size_t buildCameraEnumReply(uint8_t *out, uint16_t requestId, const uint8_t *deviceInfo,
                            const ServerIdentity &identity)
{
    // Steps run in this order: clearing, then the DeviceInfo fields, then the identity. `out` must
    // hold kDiscoveryReplySize bytes.
    startDiscoveryReply(out, requestId, PKT_ENUMERATE);
    writeDeviceFields(out, deviceInfo, DeviceInfoOffset::Word24);
    writeIdentity(out, identity);
    return kDiscoveryReplySize;
}

size_t buildRawEnumReply(uint8_t *out, uint16_t requestId, const uint8_t *cameraInfo,
                         int32_t rawCount, const ServerIdentity &identity)
{
    using namespace DiscoveryOffset;
    startDiscoveryReply(out, requestId, PKT_ENUMERATE);
    // Only model, word 12 and serial come from the camera. Versions and text stay zero from the
    // clear.
    if (cameraInfo) {
        writeU32(out, ModelCode, deviceInfoU32(cameraInfo, DeviceInfoOffset::ModelCode));
        writeU32(out, Word12, deviceInfoU32(cameraInfo, DeviceInfoOffset::Word12));
        writeU32(out, SerialNumber, deviceInfoU32(cameraInfo, DeviceInfoOffset::SerialNumber));
    } else {
        writeU32(out, ModelCode, kNoCameraModelCode);
        writeU32(out, Word12, kNoCameraWord12);
        writeU32(out, SerialNumber, kNoCameraSerial);
    }
    writeIdentity(out, identity);
    // The count goes out as its bit pattern; decodeDiscoveryReply casts it back to int32_t.
    writeU32(out, RawCount, uint32_t(rawCount));
    return kDiscoveryReplySize;
}

size_t buildRawInfoReply(uint8_t *out, uint16_t requestId, const uint8_t *rawInfo,
                         const ServerIdentity &identity)
{
    // Same type byte as the request, PKT_RAW_INFO, so a client can tell this record from an
    // enumeration answer.
    startDiscoveryReply(out, requestId, PKT_RAW_INFO);
    writeDeviceFields(out, rawInfo, DeviceInfoOffset::Word28);
    writeIdentity(out, identity);
    // The two extra words swap order: DeviceInfo Word104 goes to 208 and Word100 goes to 212.
    writeU32(out, DiscoveryOffset::Word208, deviceInfoU32(rawInfo, DeviceInfoOffset::Word104));
    writeU32(out, DiscoveryOffset::Word212, deviceInfoU32(rawInfo, DeviceInfoOffset::Word100));
    return kDiscoveryReplySize;
}

DiscoveryReply decodeDiscoveryReply(const uint8_t *data, size_t length)
{
    using namespace DiscoveryOffset;
    DiscoveryReply r;
    const PacketHeader h = decodeHeader(data, length);
    // Validity depends only on length; the type and result are copied for the caller to check.
    // Every read is given `length`, so a short datagram still yields the fields it holds.
    r.valid = length >= kDiscoveryReplySize;
    r.result = h.resultOrSelector;
    r.type = h.type;
    r.requestId = h.requestId;
    r.modelCode = readU32(data, length, ModelCode);
    r.word12 = readU32(data, length, Word12);
    r.serialNumber = readU32(data, length, SerialNumber);
    r.microblazeVersion = readU32(data, length, MicroblazeVersion);
    r.firmwareVersion = readU32(data, length, FirmwareVersion);
    r.word32 = readU32(data, length, Word32);
    // The high word is sign-extended before it is shifted up. Example: 0xFFFFFFFF and 0xFFFFFFFF
    // give -1 * 4294967296 + 4294967295 = -1, the unknown marker again.
    r.identity.macAddress = (int64_t(int32_t(readU32(data, length, MacHigh))) * 4294967296LL)
                            + int64_t(readU32(data, length, MacLow));
    r.identity.address = readU32(data, length, Address);
    r.identity.mask = readU32(data, length, Mask);
    r.identity.mtu = int32_t(readU32(data, length, Mtu));
    r.word56 = readU32(data, length, Word56);
    r.word60 = readU32(data, length, Word60);
    r.word64 = readU32(data, length, Word64);
    r.word68 = readU32(data, length, Word68);
    // Copying stops at a NUL, at 128 bytes or at the datagram's end. `text` has 129 zeroed bytes,
    // so a NUL always follows.
    for (size_t i = 0; i < TextSize && Text + i < length; ++i) {
        r.text[i] = char(data[Text + i]);
        if (!r.text[i])
            break;
    }
    r.rawCount = int32_t(readU32(data, length, RawCount));
    r.word208 = readU32(data, length, Word208);
    r.word212 = readU32(data, length, Word212);
    return r;
}
