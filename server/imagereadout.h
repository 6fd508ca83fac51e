// Reading one image of a device for CMD_READ_IMAGE: its shape, the read-out
// from the source the client names, and the JPEG compression the image
// format asks for.
#ifndef ARVEX_SERVER_IMAGEREADOUT_H
#define ARVEX_SERVER_IMAGEREADOUT_H

#include "protocol.h"

#include <QString>

#include <cstddef>
#include <cstdint>

class CameraDevice;

// What the device's current format makes of one image.
struct ImageShape {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t channels = 1;
    uint64_t bytes = 0;
};

ImageShape deviceImageShape(CameraDevice &device);

// Reads one image of `shape.bytes` into `buffer`: live, memory frame or
// frame by index. Returns the driver's status (non-zero for an unknown
// source as well).
uint32_t readDeviceImage(CameraDevice &device, uint32_t source, uint32_t index, uint8_t *buffer,
                         const ImageShape &shape);

// Compresses the raw image at `image` as `format` asks (fast JPEG or JPEG;
// any other format: the raw pixels as they are). The encoders write into
// `scratch`; what they made is copied back over the start of `image`, so
// that sends and resends always cut from one buffer. At most `capacity`
// bytes come out. A failed compression sends no data and says why in
// `failure`.
ImageDescription compressForTransfer(const ImageShape &shape, int format, uint8_t *image,
                                     uint8_t *scratch, size_t capacity, QString *failure);

#endif
