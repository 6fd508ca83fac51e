// Pixel formats of the Aravis driver and the unpacking of received frames.
#include "pixelformat.h"

#include <algorithm>
#include <cstring>

namespace aravis {

namespace {

// wireBits can differ from layout.bitsPerPixel. Mono10 carries 10-bit samples in 16 wire bits, and
// Mono10Packed carries them in 12.
struct Known {
    PixelLayout layout;
    uint32_t wireBits;  // bits per pixel on the wire
};

// In the order of preference within each depth.
constexpr Known kKnown[] = {
    {{Pfnc::Mono8, 8, Packing::None}, 8},
    {{Pfnc::Mono10, 10, Packing::None}, 16},
    {{Pfnc::Mono10p, 10, Packing::LsbBitStream}, 10},
    {{Pfnc::Mono10Packed, 10, Packing::GigE}, 12},
    {{Pfnc::Mono12, 12, Packing::None}, 16},
    {{Pfnc::Mono12p, 12, Packing::LsbBitStream}, 12},
    {{Pfnc::Mono12Packed, 12, Packing::GigE}, 12},
    {{Pfnc::Mono14, 14, Packing::None}, 16},
    {{Pfnc::Mono16, 16, Packing::None}, 16},
    {{Pfnc::RGB8, 24, Packing::None}, 24},
};

// A linear search of kKnown; nullptr marks a format the driver does not serve.
const Known *find(uint32_t code)
{
    for (const Known &known : kKnown) {
        if (known.layout.code == code)
            return &known;
    }
    return nullptr;
}

// 8 bits map to 1 byte, 9 to 16 bits to 2 bytes, and RGB8's 24 bits to 3 bytes.
uint32_t programBytesPerPixel(uint32_t bits) { return bits <= 8 ? 1 : bits <= 16 ? 2 : 3; }

// Each sample is stored little-endian, at index `pixel` of a two-byte array.
void put16(uint8_t *out, uint64_t pixel, uint32_t value)
{
    out[2 * pixel] = uint8_t(value);
    out[2 * pixel + 1] = uint8_t(value >> 8);
}

// `count` samples of `bits` bits, least significant bit first.
void unpackLsb(const uint8_t *in, uint32_t bits, uint64_t count, uint8_t *out, uint64_t first)
{
    const uint32_t mask = (1u << bits) - 1;
    uint64_t bit = 0;
    // Example for Mono10p sample 1: bit 10 gives byte 1 and shift 2. Since 2 + 10 > 8, byte 2 is
    // joined, and (word >> 2) & 0x3FF is the sample.
    for (uint64_t i = 0; i < count; ++i, bit += bits) {
        const uint64_t byte = bit >> 3;
        const uint32_t shift = uint32_t(bit & 7);
        // A sample of up to 12 bits spans at most three bytes; only those
        // that hold its bits are read.
        uint32_t word = in[byte];
        if (shift + bits > 8)
            word |= uint32_t(in[byte + 1]) << 8;
        if (shift + bits > 16)
            word |= uint32_t(in[byte + 2]) << 16;
        put16(out, first + i, (word >> shift) & mask);
    }
}

// GigE Vision packing: pixel pair in 3 bytes; byte 0 and 2 hold the most
// significant bits, byte 1 the low bits of both (first pixel in bits 0..3).
void unpackGigE(const uint8_t *in, uint32_t bits, uint64_t count, uint8_t *out, uint64_t first)
{
    // Example for Mono12Packed (low is 4): pixel 0 is pair[0] << 4 | (pair[1] & 0xF), and pixel 1
    // is pair[2] << 4 | (pair[1] >> 4).
    const uint32_t low = bits - 8;  // 2 or 4 low bits
    const uint32_t lowMask = (1u << low) - 1;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t *pair = in + (i / 2) * 3;
        const bool second = i % 2;
        const uint32_t high = second ? pair[2] : pair[0];
        const uint32_t lowBits = second ? (pair[1] >> 4) & lowMask : pair[1] & lowMask;
        put16(out, first + i, (high << low) | lowBits);
    }
}

// The bit count is rounded up to whole bytes: 5 samples of 12 bits are 60 bits, which take 8
// bytes.
uint64_t packedBytes(uint32_t wireBits, uint64_t pixels) { return (pixels * wireBits + 7) / 8; }

}  // namespace

std::optional<PixelLayout> pixelLayout(uint32_t code)
{
    if (const Known *known = find(code))
        return known->layout;
    return std::nullopt;
}

std::vector<uint32_t> pixelFormatsForDepth(uint32_t bitsPerPixel)
{
    std::vector<uint32_t> codes;
    for (const Known &known : kKnown) {
        if (known.layout.bitsPerPixel == bitsPerPixel)
            codes.push_back(known.layout.code);
    }
    return codes;
}

std::optional<uint32_t> choosePixelFormat(uint32_t bitsPerPixel, const std::vector<int64_t> &offered)
{
    for (uint32_t code : pixelFormatsForDepth(bitsPerPixel)) {
        // Formats are tried in table order, so an unpacked format wins over packed ones whenever
        // the camera offers it.
        if (std::find(offered.begin(), offered.end(), int64_t(code)) != offered.end())
            return code;
    }
    return std::nullopt;
}

std::vector<uint32_t> servedDepths(const std::vector<int64_t> &offered)
{
    std::vector<uint32_t> depths;
    for (int64_t code : offered) {
        // Codes outside the uint32_t range and codes not in the table are skipped. Each depth is
        // listed once. Offering Mono12Packed, Mono8 and Mono12 gives {8, 12}.
        const Known *known = code >= 0 && code <= int64_t(UINT32_MAX) ? find(uint32_t(code)) : nullptr;
        if (known
            && std::find(depths.begin(), depths.end(), known->layout.bitsPerPixel) == depths.end())
            depths.push_back(known->layout.bitsPerPixel);
    }
    std::sort(depths.begin(), depths.end());
    return depths;
}

uint64_t programFrameBytes(uint32_t width, uint32_t height, uint32_t bitsPerPixel)
{
    // Example: 640 x 480 at 12 bits is 640 * 480 * 2 = 614400 bytes.
    return uint64_t(width) * height * programBytesPerPixel(bitsPerPixel);
}

uint64_t wireRowBytes(const PixelLayout &layout, uint32_t width)
{
    const Known *known = find(layout.code);
    return known ? packedBytes(known->wireBits, width) : 0;
}

uint64_t wireFrameBytes(const PixelLayout &layout, uint32_t width, uint32_t height,
                        uint32_t rowPadding)
{
    const Known *known = find(layout.code);
    if (!known)
        return 0;
    // Without padding the frame is one stream, so rows of a packed format may end inside a byte.
    // Two rows of width 5 in Mono12p take 15 bytes; with 4 bytes of padding they take (8 + 4) * 2
    // = 24.
    if (rowPadding == 0)
        return packedBytes(known->wireBits, uint64_t(width) * height);
    return (wireRowBytes(layout, width) + rowPadding) * height;
}

bool convertFrame(const PixelLayout &layout, uint32_t width, uint32_t height, uint32_t rowPadding,
                  const uint8_t *in, size_t inSize, uint8_t *out)
{
    const uint64_t needed = wireFrameBytes(layout, width, height, rowPadding);
    // A zero size covers both an unknown format and a zero width or height.
    if (needed == 0 || !in || inSize < needed)
        return false;
    const uint64_t pixels = uint64_t(width) * height;
    if (layout.packing == Packing::None) {
        // For unpacked formats the wire row equals the program row, since each wireBits is the
        // program's byte count times 8.
        const uint64_t rowBytes = uint64_t(width) * programBytesPerPixel(layout.bitsPerPixel);
        if (rowPadding == 0) {
            std::memcpy(out, in, size_t(rowBytes * height));
        } else {
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(out + y * rowBytes, in + y * (rowBytes + rowPadding), size_t(rowBytes));
        }
        return true;
    }
    auto unpack = layout.packing == Packing::GigE ? unpackGigE : unpackLsb;
    if (rowPadding == 0) {
        unpack(in, layout.bitsPerPixel, pixels, out, 0);
        return true;
    }
    const uint64_t stride = wireRowBytes(layout, width) + rowPadding;
    // With padding, each packed row is unpacked from its own stride. Its samples land at y *
    // width, and a GigE row with an odd width starts a fresh pair.
    for (uint32_t y = 0; y < height; ++y)
        unpack(in + y * stride, layout.bitsPerPixel, width, out, uint64_t(y) * width);
    return true;
}

}  // namespace aravis
