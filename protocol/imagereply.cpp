// CMD_READ_IMAGE request and reply.
#include "imagereply.h"

#include "wirebytes.h"

#include <algorithm>

size_t buildReadImageRequest(uint8_t *out, uint16_t requestId, const ReadImageRequest &request,
                             uint8_t selector)
{
    // Zero-initialised, so the Unused slot (3) goes out as 0.
    uint32_t args[ReadImageArg::Count] = {};
    args[ReadImageArg::Source] = request.source;
    args[ReadImageArg::Index] = request.index;
    args[ReadImageArg::DataPort] = request.dataPort;
    args[ReadImageArg::PacketSize] = request.packetSize;
    return buildCommandRequest(out, requestId, CMD_READ_IMAGE, args, ReadImageArg::Count,
                               selector);
}

ReadImageRequest decodeReadImageRequest(const uint8_t *data, size_t length)
{
    ReadImageRequest r;
    r.source = commandArg(data, length, ReadImageArg::Source);
    r.index = commandArg(data, length, ReadImageArg::Index);
    // Only the low 16 bits are taken as the port.
    r.dataPort = uint16_t(commandArg(data, length, ReadImageArg::DataPort) & 0xFFFFu);
    r.packetSize = commandArg(data, length, ReadImageArg::PacketSize);
    return r;
}

size_t buildImageReply(uint8_t *out, uint16_t requestId, const ImageDescription &description)
{
    using namespace ImageReplyOffset;
    // Only IMAGE_FORMAT_FAST_JPEG carries a part table.
    const bool parts = description.format == IMAGE_FORMAT_FAST_JPEG;
    // At most 34 sizes fit. Any further ones are dropped, and the value length and PartCount use
    // the capped count.
    const uint32_t count = std::min(uint32_t(description.partSizes.size()), kImageReplyMaxParts);
    // Value length is 20 without parts (offsets 16 to 35). With parts it is 24 plus 4 per part, so
    // three parts give 36.
    initCommandReply(out, requestId, CMD_READ_IMAGE,
                     parts ? kImageReplyPartsValueLength + 4 * count : kImageReplyValueLength);
    writeU32(out, Format, description.format);
    writeU32(out, SendSize, description.sendSize);
    writeU32(out, Width, description.width);
    writeU32(out, Height, description.height);
    writeU32(out, BitsPerPixel, description.bitsPerPixel);
    if (parts) {
        writeU32(out, PartCount, count);
        for (uint32_t i = 0; i < count; ++i)
            writeU32(out, PartSizes + 4 * i, description.partSizes[int(i)]);
    }
    return kCommandReplySize;
}

std::optional<ImageDescription> decodeImageReply(const CommandReply &reply, QString *error)
{
    auto bad = [error](const QString &text) -> std::optional<ImageDescription> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    if (!reply.valid || reply.subCommand != CMD_READ_IMAGE)
        return bad(QStringLiteral("the answer is not an image description"));
    // Words of the value area, counted from offset 16.
    auto word = [&reply](size_t offset) { return reply.value((offset - kCommandValueOffset) / 4); };
    using namespace ImageReplyOffset;
    ImageDescription d;
    d.format = word(Format);
    d.sendSize = word(SendSize);
    d.width = word(Width);
    d.height = word(Height);
    d.bitsPerPixel = word(BitsPerPixel);
    // Any format numbered above IMAGE_FORMAT_JPEG is refused.
    if (d.format > IMAGE_FORMAT_JPEG)
        return bad(QStringLiteral("unknown image format %1").arg(d.format));
    if (d.format == IMAGE_FORMAT_FAST_JPEG) {
        const uint32_t count = word(PartCount);
        // This bound keeps the reads inside the value area: part 33 is index 6 + 33 = 39, the last
        // of the 160 bytes' 40 words.
        if (count > kImageReplyMaxParts)
            return bad(QStringLiteral("%1 JPEG parts, more than a reply can list").arg(count));
        // Summed in 64 bits so that 34 u32 sizes cannot wrap. Example: parts 1000 and 2000 pass
        // only with sendSize 3000.
        uint64_t total = 0;
        for (uint32_t i = 0; i < count; ++i) {
            d.partSizes << word(PartSizes + 4 * i);
            total += d.partSizes.last();
        }
        if (total != d.sendSize)
            return bad(QStringLiteral("the JPEG parts add up to %1 bytes, the transfer to %2")
                           .arg(total)
                           .arg(d.sendSize));
    }
    return d;
}
