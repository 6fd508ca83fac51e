// Image read-out and compression for a transfer.
#include "imagereadout.h"

#include "cameradevice.h"
#include "jpegcompress.h"

#include <QtEndian>

#include <cstring>

namespace {

// A live capture waits up to this many milliseconds for an image.
constexpr uint32_t kLiveTimeoutMs = 5000;

// The ImageBufferDescriptor the driver fills: buffer address, bytes of one
// image, 1, then zeros.
void buildImageDescriptor(uint8_t *out, const uint8_t *buffer, uint32_t imageBytes)
{
    // The memset leaves every byte after the three fields zero; the address goes in as a
    // little-endian 64-bit value at offset 0, the image size at 8 and the count 1 at 12.
    std::memset(out, 0, ARVEX_IMAGE_DESCRIPTOR_SIZE);
    qToLittleEndian<uint64_t>(uint64_t(reinterpret_cast<uintptr_t>(buffer)), out);
    writeU32(out, 8, imageBytes);
    writeU32(out, 12, 1);
}

// Fast JPEG: strips one after another in `scratch`; their sizes describe them.
JpegStatus fastJpeg(const ImageShape &shape, const uint8_t *image, uint8_t *scratch,
                    size_t capacity, ImageDescription *out, size_t *compressed)
{
    JpegPartTable parts;
    JpegStatus status = FastCompressJPEGData(image, int(shape.width), int(shape.height),
                                             int(shape.channels), int(shape.bitsPerPixel),
                                             scratch, capacity, &parts);
    // The reply describes at most kImageReplyMaxParts parts.
    if (status == JpegStatus::Ok && parts.count > kImageReplyMaxParts)
        status = JpegStatus::EncoderFailed;
    if (status != JpegStatus::Ok)
        return status;
    // The strip sizes are copied in encoder order; the client can only find each strip's bounds
    // from these sizes.
    for (uint32_t i = 0; i < parts.count; ++i)
        out->partSizes.append(parts.sizes[i]);
    *compressed = jpegPartsTotal(parts);
    return status;
}

// One JPEG of the whole image in `scratch`.
JpegStatus wholeJpeg(const ImageShape &shape, const uint8_t *image, uint8_t *scratch,
                     size_t capacity, size_t *compressed)
{
    // CompressJPEGData gets the capacity in *compressed and a pointer to the output pointer; if
    // that pointer comes back moved off scratch, the data is not where the caller copies from, so
    // the size is reported as 0.
    uint8_t *output = scratch;
    *compressed = capacity;
    const JpegStatus status =
        CompressJPEGData(image, int(shape.width), int(shape.height), int(shape.channels),
                         int(shape.bitsPerPixel), &output, compressed);
    if (status != JpegStatus::Ok || output != scratch)
        *compressed = 0;
    return status;
}

}  // namespace

ImageShape deviceImageShape(CameraDevice &device)
{
    ImageShape shape;
    shape.width = device.imageWidth();
    shape.height = device.imageHeight();
    shape.bitsPerPixel = device.bitsPerPixel();
    shape.channels = channelCountFor(shape.bitsPerPixel);
    // Computed in 64 bits so that large images do not wrap; with imageBytesFor(1, 1, ...) giving b
    // bytes per pixel, 1920 x 1080 gives 2,073,600 * b bytes.
    shape.bytes = uint64_t(shape.width) * shape.height * imageBytesFor(1, 1, shape.bitsPerPixel);
    return shape;
}

uint32_t readDeviceImage(CameraDevice &device, uint32_t source, uint32_t index, uint8_t *buffer,
                         const ImageShape &shape)
{
    uint8_t descriptor[ARVEX_IMAGE_DESCRIPTOR_SIZE];
    buildImageDescriptor(descriptor, buffer, uint32_t(shape.bytes));
    switch (source) {
    case IMAGE_SOURCE_LIVE:
        return device.captureLiveImage(descriptor, kLiveTimeoutMs);
    case IMAGE_SOURCE_MEMORY:
        return device.readMemoryImage(descriptor, &index);
    case IMAGE_SOURCE_INDEX:
        // The read by index passes the buffer directly rather than the descriptor.
        return device.readImageByIndex(0, 0, index, buffer);
    default:
        // An unknown source returns without touching the device or the buffer.
        return 2;
    }
}

ImageDescription compressForTransfer(const ImageShape &shape, int format, uint8_t *image,
                                     uint8_t *scratch, size_t capacity, QString *failure)
{
    ImageDescription d;
    d.width = shape.width;
    d.height = shape.height;
    d.bitsPerPixel = shape.bitsPerPixel;
    // Until a compression succeeds, sendSize is the raw image size, which is what a non-JPEG
    // format sends.
    d.sendSize = uint32_t(shape.bytes);
    // The format the data is really in: an unknown setting sends raw pixels.
    if (format != int(IMAGE_FORMAT_FAST_JPEG) && format != int(IMAGE_FORMAT_JPEG))
        return d;
    // format is set only for the two JPEG formats; for any other it keeps ImageDescription's
    // default.
    d.format = uint32_t(format);
    size_t compressed = 0;
    const JpegStatus status = d.format == IMAGE_FORMAT_FAST_JPEG
                                  ? fastJpeg(shape, image, scratch, capacity, &d, &compressed)
                                  : wholeJpeg(shape, image, scratch, capacity, &compressed);
    // A size above capacity is treated as a failure, before memcpy could read past what the
    // scratch buffer was given.
    if (status != JpegStatus::Ok || compressed > capacity) {
        *failure = QStringLiteral("JPEG compression of %1 x %2 at %3 bits failed (%4): no image "
                                  "data is sent.")
                       .arg(shape.width)
                       .arg(shape.height)
                       .arg(shape.bitsPerPixel)
                       .arg(int(status));
        // A failure leaves no parts and no size, so the client gets a description with nothing to
        // fetch rather than partial data.
        d.partSizes.clear();
        compressed = 0;
    }
    // The result is copied back over the start of image, which the header requires so sends and
    // resends cut from one buffer; compressed is at most capacity here.
    if (compressed)
        std::memcpy(image, scratch, compressed);
    // For the JPEG formats sendSize becomes the compressed length, 0 after a failure.
    d.sendSize = uint32_t(compressed);
    return d;
}
