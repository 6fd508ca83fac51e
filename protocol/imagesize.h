// The size of one image in the devices' pixel formats: what an image reply,
// a driver's read-out and a raw file's frame all agree on.
#ifndef ARVEX_PROTOCOL_IMAGESIZE_H
#define ARVEX_PROTOCOL_IMAGESIZE_H

#include <cstdint>

// Bytes of one image: w*h times 1, 2, 3 or 6 for up to 8, 16, 24 or more bits.
uint32_t imageBytesFor(uint32_t width, uint32_t height, uint32_t bitsPerPixel);
// 3 above 16 bits per pixel, else 1.
uint32_t channelCountFor(uint32_t bitsPerPixel);

#endif
