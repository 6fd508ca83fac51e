// The GenICam pixel formats the Aravis driver serves: which format gives a
// client depth, and how a received frame becomes the program's layout (mono
// samples of 9 to 16 bits as two bytes little-endian, packed formats
// unpacked, RGB as three bytes R, G, B). Pure functions, no Aravis.
#ifndef ARVEX_DRIVERS_ARAVIS_PIXELFORMAT_H
#define ARVEX_DRIVERS_ARAVIS_PIXELFORMAT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace aravis {

// PixelFormat values (GenICam PFNC and the GigE Vision legacy codes).
namespace Pfnc {
constexpr uint32_t Mono8 = 0x01080001;
constexpr uint32_t Mono10 = 0x01100003;
constexpr uint32_t Mono10Packed = 0x010C0004;  // GigE Vision: 2 pixels in 3 bytes
constexpr uint32_t Mono10p = 0x010A0046;       // LSB-first bit stream
constexpr uint32_t Mono12 = 0x01100005;
constexpr uint32_t Mono12Packed = 0x010C0006;  // GigE Vision: 2 pixels in 3 bytes
constexpr uint32_t Mono12p = 0x010C0047;       // LSB-first bit stream
constexpr uint32_t Mono14 = 0x01100025;
constexpr uint32_t Mono16 = 0x01100007;
constexpr uint32_t RGB8 = 0x02180014;
}  // namespace Pfnc

enum class Packing {
    None,         // samples of 1, 2 or 3 bytes as the program stores them
    GigE,         // Mono10Packed / Mono12Packed: 2 pixels in 3 bytes, MSBs in bytes 0 and 2
    LsbBitStream  // Mono10p / Mono12p: samples back to back, least significant bit first
};

struct PixelLayout {
    uint32_t code = 0;
    uint32_t bitsPerPixel = 0;  // the depth clients see
    Packing packing = Packing::None;
};

// The layout of a PixelFormat value, or nothing when the driver does not serve it.
std::optional<PixelLayout> pixelLayout(uint32_t code);

// The formats that give `bitsPerPixel`, in the order the driver prefers them
// (unpacked first). Empty for a depth the driver does not serve.
std::vector<uint32_t> pixelFormatsForDepth(uint32_t bitsPerPixel);

// The first preferred format for `bitsPerPixel` among those the camera offers.
std::optional<uint32_t> choosePixelFormat(uint32_t bitsPerPixel, const std::vector<int64_t> &offered);

// The depths the camera can give, ascending, from the formats it offers.
std::vector<uint32_t> servedDepths(const std::vector<int64_t> &offered);

// Bytes of one image in the program's layout (width x height x 1, 2 or 3).
uint64_t programFrameBytes(uint32_t width, uint32_t height, uint32_t bitsPerPixel);

// Bytes one row takes on the wire without padding (packed formats: whole
// bytes for the row's bits).
uint64_t wireRowBytes(const PixelLayout &layout, uint32_t width);

// Bytes a whole image takes on the wire: without line padding the rows
// follow one another (packed formats as one stream of samples), with it each
// row takes wireRowBytes + padding.
uint64_t wireFrameBytes(const PixelLayout &layout, uint32_t width, uint32_t height,
                        uint32_t rowPadding);

// Converts one received image to the program's layout in `out`
// (programFrameBytes). False, with `out` untouched, when `in` holds fewer
// than wireFrameBytes.
bool convertFrame(const PixelLayout &layout, uint32_t width, uint32_t height, uint32_t rowPadding,
                  const uint8_t *in, size_t inSize, uint8_t *out);

}  // namespace aravis

#endif
