// CMD_READ_IMAGE: the request (source, index, data port, datagram size) and
// the CommandReply that describes the image before its segments (format,
// bytes sent, geometry, the JPEG part table of format 1).
#ifndef ARVEX_PROTOCOL_IMAGEREPLY_H
#define ARVEX_PROTOCOL_IMAGEREPLY_H

#include "commandreply.h"

#include <QString>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <optional>

// Request arguments (u32 from offset 16).
namespace ReadImageArg {
constexpr size_t Source = 0;
constexpr size_t Index = 1;
constexpr size_t DataPort = 2;  // low 16 bits
constexpr size_t Unused = 3;
constexpr size_t PacketSize = 4;
constexpr size_t Count = 5;
}  // namespace ReadImageArg
constexpr size_t kReadImageRequestSize = kCommandArgsOffset + 4 * ReadImageArg::Count;

struct ReadImageRequest {
    uint32_t source = IMAGE_SOURCE_LIVE;
    uint32_t index = 0;
    uint16_t dataPort = 0;
    uint32_t packetSize = 0;
};

// `out` holds kReadImageRequestSize bytes. Returns that size.
size_t buildReadImageRequest(uint8_t *out, uint16_t requestId, const ReadImageRequest &request,
                             uint8_t selector = 0);
ReadImageRequest decodeReadImageRequest(const uint8_t *data, size_t length);

// Reply values (offsets in the CommandReply).
namespace ImageReplyOffset {
constexpr size_t Format = 16;
constexpr size_t SendSize = 20;
constexpr size_t Width = 24;
constexpr size_t Height = 28;
constexpr size_t BitsPerPixel = 32;
constexpr size_t PartCount = 36;  // format 1
constexpr size_t PartSizes = 40;  // format 1: u32 each
}  // namespace ImageReplyOffset
// Value bytes of a reply without parts, and of one with the count before them.
constexpr uint32_t kImageReplyValueLength = uint32_t(ImageReplyOffset::PartCount - kCommandValueOffset);
constexpr uint32_t kImageReplyPartsValueLength = uint32_t(ImageReplyOffset::PartSizes - kCommandValueOffset);
// JPEG part sizes the reply has room for.
constexpr uint32_t kImageReplyMaxParts = uint32_t((kCommandReplySize - ImageReplyOffset::PartSizes) / 4);
static_assert(kImageReplyMaxParts == 34, "34 part sizes fit the value area");

struct ImageDescription {
    uint32_t format = IMAGE_FORMAT_RAW;  // what the data is really in
    uint32_t sendSize = 0;               // bytes sent as segments
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;  // the device's depth, also when compressed
    QVector<uint32_t> partSizes;  // format 1: the strip JPEGs, one after another
};

// Writes the CommandReply (kCommandReplySize bytes) for `description`; the
// parts beyond kImageReplyMaxParts are not written. Returns kCommandReplySize.
size_t buildImageReply(uint8_t *out, uint16_t requestId, const ImageDescription &description);

// The description in a CMD_READ_IMAGE reply, or an explanation in `error`
// when the reply does not hold together.
std::optional<ImageDescription> decodeImageReply(const CommandReply &reply, QString *error);

#endif
