// One image as the viewer holds it: the client library's description, the
// pixels as they landed, and where the image came from.
#ifndef ARVEX_VIEWER_FRAME_H
#define ARVEX_VIEWER_FRAME_H

#include <arvex/client.h>

#include <chrono>
#include <cstdint>
#include <vector>

enum class FrameOrigin { Live, Memory };

struct Frame {
    arvex::ImageInfo info;        // width, height, channels, bytesPerSample, sampleBits, rowStride
    std::vector<uint8_t> pixels;  // info.bytes of them; the capacity stays for the next image
    FrameOrigin origin = FrameOrigin::Live;
    uint32_t index = 0;           // Memory: the frame's index; Live: the read's number
    std::chrono::steady_clock::time_point receivedAt;

    uint32_t width() const { return info.width; }
    uint32_t height() const { return info.height; }
    bool valid() const
    {
        return info.width > 0 && info.height > 0 && !info.jpegBytes &&
               (info.channels == 1 || info.channels == 3) &&
               (info.bytesPerSample == 1 || info.bytesPerSample == 2) &&
               pixels.size() >= info.rowStride * info.height &&
               info.rowStride >= size_t(info.width) * info.channels * info.bytesPerSample;
    }
    // The largest value a sample can hold.
    uint32_t sampleMax() const
    {
        const uint32_t bits = info.sampleBits ? info.sampleBits : 8 * info.bytesPerSample;
        return bits >= 16 ? 0xFFFFu : (1u << bits) - 1;
    }
    const uint8_t *row(uint32_t y) const { return pixels.data() + size_t(y) * info.rowStride; }
};

// The layout the client library gives an uncompressed image of `bits` per
// pixel (for frames made by hand: tests, files).
arvex::ImageInfo packedLayout(uint32_t width, uint32_t height, uint32_t bits);

#endif
