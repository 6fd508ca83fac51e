// CMD_READ_IMAGE: one image read out of the current device into imageBuffer,
// JPEG-compressed when the image format asks for it, described to the client
// in a CommandReply and then sent as segments.
#include "qcameramonitor.h"

#include "jpegcompress.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// Passed to captureLiveImage as the longest wait for a live frame, in milliseconds.
constexpr uint32_t kLiveTimeoutMs = 5000;

// The ImageBufferDescriptor the driver fills: buffer address, bytes of one
// image, 1, then zeros.
void buildImageDescriptor(uint8_t *out, const uint8_t *buffer, uint32_t imageBytes)
{
    std::memset(out, 0, ARVEX_IMAGE_DESCRIPTOR_SIZE);
    // Layout: the buffer's address as a 64-bit little-endian value at 0, the image size at 8 and
    // the value 1 at 12.
    qToLittleEndian<uint64_t>(uint64_t(reinterpret_cast<uintptr_t>(buffer)), out);
    writeU32(out, 8, imageBytes);
    writeU32(out, 12, 1);
}

struct ImageShape {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t channels = 1;
    uint32_t bytes = 0;
};

// What went out after compression.
struct CompressedImage {
    uint32_t format = IMAGE_FORMAT_RAW;
    uint32_t sendSize = 0;
    JpegPartTable parts;  // format 1
};

}  // namespace

CommandOutcome QCameraMonitor::handleReadImage(const MonitorRequest &request)
{
    // `index` is not const because readMemoryImage may write the index it read back into it.
    const ReadImageRequest read = decodeReadImageRequest(request.data, request.length);
    uint32_t index = read.index;
    const quint16 requestedPort = read.dataPort;
    const uint32_t requestedPacketSize = read.packetSize;

    // Bounds first, before anything is read: a refused request leaves the
    // previous transfer as it was.
    if (!packetSizeAllowed(requestedPacketSize)) {
        writeLog(QStringLiteral("Read image refused: packet size %1 is outside %2..%3.")
                     .arg(requestedPacketSize)
                     .arg(kMinPacketSize)
                     .arg(kMaxPacketSize));
        sendAck(request, RESULT_REFUSED);
        return CommandOutcome::Handled;
    }
    CameraDevice &device = *currentDevice();
    // Both buffers must exist before anything is read into them.
    if (!imageBuffer || !compressBuffer) {
        writeLog(QStringLiteral("Read image failed: no device is open."));
        sendAck(request, RESULT_READ_FAILED);
        return CommandOutcome::Handled;
    }
    ImageShape shape;
    shape.width = device.imageWidth();
    shape.height = device.imageHeight();
    shape.bitsPerPixel = device.bitsPerPixel();
    shape.channels = channelCountFor(shape.bitsPerPixel);
    // Computed in 64 bits, so a large device report cannot wrap before the capacity check. The
    // pixel size comes from a 1 × 1 image at that depth; e.g. 4096 × 4096 at 2 bytes per pixel is
    // 33554432 bytes.
    const uint64_t bytes = uint64_t(shape.width) * shape.height *
                           (imageBytesFor(1, 1, shape.bitsPerPixel));
    if (bytes > bufferCapacity) {
        writeLog(QStringLiteral("Read image failed: the device reports %1 x %2 at %3 bits, %4 "
                                "bytes, more than the image buffer's %5.")
                     .arg(shape.width)
                     .arg(shape.height)
                     .arg(shape.bitsPerPixel)
                     .arg(bytes)
                     .arg(bufferCapacity.load()));
        sendAck(request, RESULT_READ_FAILED);
        return CommandOutcome::Handled;
    }
    shape.bytes = uint32_t(bytes);
    const SegmentLayout rawLayout = segmentLayout(shape.bytes, requestedPacketSize);
    // A raw image needing more than kMaxSegments segments is refused before the read, leaving the
    // previous transfer usable.
    if (rawLayout.count > kMaxSegments) {
        writeLog(QStringLiteral("Read image refused: %1 bytes at packet size %2 need %3 "
                                "segments, more than %4.")
                     .arg(shape.bytes)
                     .arg(requestedPacketSize)
                     .arg(rawLayout.count)
                     .arg(kMaxSegments));
        sendAck(request, RESULT_REFUSED);
        return CommandOutcome::Handled;
    }

    uint8_t descriptor[ARVEX_IMAGE_DESCRIPTOR_SIZE];
    buildImageDescriptor(descriptor, imageBuffer.get(), shape.bytes);
    uint32_t result = 0;
    // The request's source picks the read. An unknown source sets result 2, which is answered as a
    // failed read.
    switch (read.source) {
    case IMAGE_SOURCE_LIVE:
        result = device.captureLiveImage(descriptor, kLiveTimeoutMs);
        break;
    case IMAGE_SOURCE_MEMORY:
        result = device.readMemoryImage(descriptor, &index);
        break;
    case IMAGE_SOURCE_INDEX:
        // Reading by index writes straight into imageBuffer and takes no descriptor.
        result = device.readImageByIndex(0, 0, index, imageBuffer.get());
        break;
    default:
        result = 2;
        break;
    }
    // A failed read is answered before any transfer state changes, so resends still serve the
    // previous image.
    if (result != 0) {
        sendAck(request, RESULT_READ_FAILED);
        return CommandOutcome::Handled;
    }

    CompressedImage image;
    // Raw size by default; the JPEG branch below replaces it with the compressed size.
    image.sendSize = shape.bytes;
    const int format = imageFormat;
    if (format == int(IMAGE_FORMAT_FAST_JPEG) || format == int(IMAGE_FORMAT_JPEG)) {
        image.format = uint32_t(format);
        // The compressed data must fit the compression buffer and, like a
        // raw image, 65536 segments.
        const size_t capacity =
            size_t(std::min<uint64_t>(bufferCapacity, uint64_t(kMaxSegments) * rawLayout.payload));
        JpegStatus status = JpegStatus::Ok;
        size_t compressed = 0;
        if (image.format == IMAGE_FORMAT_FAST_JPEG) {
            status = FastCompressJPEGData(imageBuffer.get(), int(shape.width), int(shape.height),
                                          int(shape.channels), int(shape.bitsPerPixel),
                                          compressBuffer.get(), capacity, &image.parts);
            // The reply describes at most kImageReplyMaxParts parts.
            if (status == JpegStatus::Ok && image.parts.count > kImageReplyMaxParts)
                status = JpegStatus::EncoderFailed;
            if (status == JpegStatus::Ok)
                compressed = jpegPartsTotal(image.parts);
            else
                image.parts = JpegPartTable{0, {}};
        } else {
            uint8_t *output = compressBuffer.get();
            // `compressed` goes in as the room available and comes back as the bytes written. An
            // output pointer moved away from compressBuffer counts as nothing usable.
            compressed = capacity;
            status = CompressJPEGData(imageBuffer.get(), int(shape.width), int(shape.height),
                                      int(shape.channels), int(shape.bitsPerPixel), &output,
                                      &compressed);
            if (status != JpegStatus::Ok || output != compressBuffer.get())
                compressed = 0;
        }
        // A failed or oversized compression still answers: the format stays JPEG, with a send size
        // of 0 and no segments of data.
        if (status != JpegStatus::Ok || compressed > capacity) {
            writeLog(QStringLiteral("JPEG compression of %1 x %2 at %3 bits failed (%4): no "
                                    "image data is sent.")
                         .arg(shape.width)
                         .arg(shape.height)
                         .arg(shape.bitsPerPixel)
                         .arg(int(status)));
            compressed = 0;
        }
        // Sends and resends always cut from imageBuffer, whatever the format.
        if (compressed)
            std::memcpy(imageBuffer.get(), compressBuffer.get(), compressed);
        // From here on, segments and resends use this size, not the raw size.
        image.sendSize = uint32_t(compressed);
    }

    // The format the data is really in: an unknown setting sends raw pixels.
    ImageDescription description;
    description.format = image.format;
    description.sendSize = image.sendSize;
    description.width = shape.width;
    description.height = shape.height;
    description.bitsPerPixel = shape.bitsPerPixel;
    // Part sizes are listed only for fast JPEG; plain JPEG and raw send none.
    for (uint32_t i = 0; i < image.parts.count && image.format == IMAGE_FORMAT_FAST_JPEG; ++i)
        description.partSizes.append(image.parts.sizes[i]);
    uint8_t reply[kCommandReplySize];
    buildImageReply(reply, request.id, description);
    // Transfer state is replaced only after every check and the read have passed. The resend list
    // is emptied because its indices refer to the previous image.
    transferValid = true;
    sendSize = image.sendSize;
    packetSize = requestedPacketSize;
    dataPort = requestedPort;
    transferClient = request.sender;
    transferClientPort = request.senderPort;
    resendList.clear();
    // Laid out before the image is described, so that once the client has
    // the description the datagrams leave back to back.
    prepareSegmentStream();
    sendReply(request, reply, kCommandReplySize);
    // Segments follow straight after the reply, using the stream laid out above.
    sendImageSegments();
    return CommandOutcome::Handled;
}
