// A frame as the screen shows it: 8-bit samples as they are, deeper samples
// (9 to 16-bit gray, RGB 48) through a levels table; and the raw value of
// the pixel under the cursor.
#ifndef ARVEX_VIEWER_DISPLAYIMAGE_H
#define ARVEX_VIEWER_DISPLAYIMAGE_H

#include "frame.h"

#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// True when the frame's samples go through display levels.
bool usesLevels(const Frame &frame);

// An RGB32 image; `table` (frame.sampleMax() + 1 entries, from
// levelsTable) maps deep samples and is not used for 8-bit ones. A null
// image for a frame that holds no valid image. `size`, smaller than the
// frame, gives the image at that size, each pixel the frame's nearest (a
// view zoomed out converts only what it shows); invalid: the frame's size.
// `reuse`, when it is an RGB32 image of that size that nobody else holds,
// is written into instead of a new one (a live view then allocates
// nothing per frame).
QImage displayImage(const Frame &frame, const std::vector<uint8_t> &table, QImage reuse = QImage(),
                    QSize size = QSize());

// For each of `to` pixels, the nearest of `from` (to <= from): centre on centre.
std::vector<uint32_t> nearestSamples(uint32_t from, uint32_t to);

struct PixelValue {
    bool inside = false;
    uint32_t channels = 0;
    std::array<uint32_t, 3> values{};
};

PixelValue pixelValue(const Frame &frame, int x, int y);
// "x 12  y 40  1234", "x 12  y 40  R 1 G 2 B 3"; empty outside the image.
QString pixelText(const Frame &frame, int x, int y);

#endif
