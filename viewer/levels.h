// Display levels: the histogram of a frame's samples, the black and white
// points chosen from it (or the full range, or the user's), and the table
// that maps every sample value to a display byte. Levels change only what
// is shown, never the data that is saved.
#ifndef ARVEX_VIEWER_LEVELS_H
#define ARVEX_VIEWER_LEVELS_H

#include "frame.h"

#include <cstdint>
#include <vector>

// Counts of every sample value, the three channels of RGB pooled.
struct Histogram {
    std::vector<uint32_t> counts;  // sampleMax + 1 bins
    uint64_t samples = 0;
    uint32_t lowest = 0;   // smallest value present
    uint32_t highest = 0;  // largest value present
    uint32_t maxValue() const { return counts.empty() ? 0 : uint32_t(counts.size() - 1); }
};

Histogram histogramOf(const Frame &frame);

enum class LevelsMode { Automatic, FullRange, Manual };

struct Levels {
    uint32_t black = 0;
    uint32_t white = 255;
    bool operator==(const Levels &o) const { return black == o.black && white == o.white; }
    bool operator!=(const Levels &o) const { return !(*this == o); }
};

// The fraction of samples that automatic levels let go to full black and
// to full white (each side), so that a few hot pixels do not flatten the
// picture.
constexpr double kAutomaticClip = 0.001;

// Black and white where the histogram's darkest and brightest `clip`
// fractions begin; at least one step apart.
Levels automaticLevels(const Histogram &histogram, double clip = kAutomaticClip);
Levels fullRangeLevels(uint32_t maxValue);
// Inside 0..maxValue, white above black (moved apart when they meet).
Levels clampedLevels(Levels levels, uint32_t maxValue);
// The levels that `mode` gives for this histogram (`manual` for Manual).
Levels levelsFor(LevelsMode mode, const Histogram &histogram, Levels manual);

// maxValue + 1 display bytes: 0 at and below black, 255 at and above
// white, rounded linear between.
std::vector<uint8_t> levelsTable(Levels levels, uint32_t maxValue);

#endif
