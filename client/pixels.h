// The pixels of a transferred image in a buffer the caller owns: the layout
// a description gives them (raw as sent, JPEG decoded to 8-bit gray or RGB),
// raw rows copied to another row stride, JPEG parts decoded with TurboJPEG.
// Pure: no socket.
#ifndef ARVEX_CLIENT_PIXELS_H
#define ARVEX_CLIENT_PIXELS_H

#include "imagereader.h"

#include <QString>

#include <cstddef>
#include <cstdint>

struct PixelLayout {
    uint32_t channels = 0;        // 1 gray, 3 RGB
    uint32_t bytesPerSample = 0;  // 1 or 2
    uint32_t sampleBits = 0;      // significant bits of a sample
    size_t packedRow = 0;         // bytes of one row without padding
    uint64_t packedBytes = 0;     // packedRow x height
};

// Raw pixels: up to 8 bits one byte, up to 16 two bytes little-endian, up to
// 24 three bytes R, G, B, above three 16-bit samples. Decoded JPEG: 8-bit
// gray up to 16 bits, else RGB.
PixelLayout pixelLayout(const ImageDescription &description, bool decodedJpeg);

// Whether `size` bytes of raw data are what the description announces.
bool rawSizeMatches(const ImageDescription &description, uint64_t size);

// Raw data (packed, as sent) to rows `stride` apart at `out`; `out` may be
// `data` itself when the stride is the packed one. Samples end in host order.
void placeRawRows(const uint8_t *data, const ImageDescription &description, uint8_t *out,
                  size_t stride);
// Two-byte samples of packed rows from little-endian to host order, in place
// (nothing to do on a little-endian host).
void rawToHostOrder(uint8_t *rows, const ImageDescription &description, size_t stride);

// JPEG data (format 1: the parts top to bottom; format 2: one JPEG) decoded
// to rows `stride` apart at `out`. False with `error` set when the data does
// not decode to the described image.
bool decodeJpegInto(const uint8_t *data, size_t size, const ImageDescription &description,
                    uint8_t *out, size_t stride, QString *error);

#endif
