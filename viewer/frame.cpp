// The packed layout of an uncompressed image, as the client library gives it.
#include "frame.h"

arvex::ImageInfo packedLayout(uint32_t width, uint32_t height, uint32_t bits)
{
    arvex::ImageInfo info;
    info.width = width;
    info.height = height;
    info.bits = bits;
    info.channels = bits > 16 ? 3 : 1;
    info.bytesPerSample = (bits > 8 && bits <= 16) || bits > 24 ? 2 : 1;
    info.sampleBits = bits > 16 ? bits / 3 : bits;
    info.rowStride = size_t(width) * info.channels * info.bytesPerSample;
    info.bytes = info.rowStride * height;
    return info;
}
