// Histogram, black and white points, and the table from sample to display byte.
#include "levels.h"

#include <algorithm>
#include <cmath>

namespace {

// Sample is uint8_t or uint16_t according to bytesPerSample. Only width*channels samples are read
// from each row, so any stride padding is skipped.
template <typename Sample>
void countSamples(const Frame &frame, std::vector<uint32_t> &counts, uint32_t mask)
{
    const size_t perRow = size_t(frame.info.width) * frame.info.channels;
    for (uint32_t y = 0; y < frame.info.height; ++y) {
        const auto *s = reinterpret_cast<const Sample *>(frame.row(y));
        for (size_t i = 0; i < perRow; ++i)
            ++counts[s[i] & mask];
    }
}

}  // namespace

Histogram histogramOf(const Frame &frame)
{
    Histogram h;
    if (!frame.valid())
        return h;
    const uint32_t maxValue = frame.sampleMax();
    h.counts.assign(size_t(maxValue) + 1, 0);
    // Bits above the sample's depth cannot come from the camera; masking
    // them keeps a corrupt sample inside the table.
    if (frame.info.bytesPerSample == 1)
        countSamples<uint8_t>(frame, h.counts, maxValue);
    else
        countSamples<uint16_t>(frame, h.counts, maxValue);
    // The RGB channels are pooled, so a 640x480 RGB frame counts 921600 samples.
    h.samples = uint64_t(frame.info.width) * frame.info.height * frame.info.channels;
    const auto first = std::find_if(h.counts.begin(), h.counts.end(), [](uint32_t c) { return c; });
    const auto last = std::find_if(h.counts.rbegin(), h.counts.rend(), [](uint32_t c) { return c; });
    h.lowest = uint32_t(first - h.counts.begin());
    // Through the reverse iterator, a last nonzero bin at index 200 of 256 gives rend - last =
    // 201, hence 200.
    h.highest = last == h.counts.rend() ? 0 : uint32_t(h.counts.rend() - last - 1);
    return h;
}

// White is at least 1, so it lies above black even when maxValue is 0.
Levels fullRangeLevels(uint32_t maxValue) { return {0, std::max(maxValue, 1u)}; }

Levels clampedLevels(Levels levels, uint32_t maxValue)
{
    maxValue = std::max(maxValue, 1u);
    levels.white = std::min(levels.white, maxValue);
    levels.black = std::min(levels.black, maxValue);
    // With maxValue 255, black 255 and white 255 become black 254. Black 100 and white 50 become
    // white 101.
    if (levels.white <= levels.black) {
        if (levels.black < maxValue)
            levels.white = levels.black + 1;
        else
            levels.black = maxValue - 1;
    }
    return levels;
}

Levels automaticLevels(const Histogram &histogram, double clip)
{
    const uint32_t maxValue = histogram.maxValue();
    if (histogram.samples == 0)
        return fullRangeLevels(maxValue);
    // The clip is held to 0..0.49 so the two cut-offs stay below the whole sample count. For
    // 1,000,000 samples, cut is 1000, and black is the first value at which the running count
    // exceeds it.
    const uint64_t cut = uint64_t(std::floor(double(histogram.samples) * std::clamp(clip, 0.0, 0.49)));
    Levels l;
    uint64_t seen = 0;
    uint32_t v = 0;
    for (; v < maxValue; ++v) {
        seen += histogram.counts[v];
        if (seen > cut)
            break;
    }
    l.black = v;
    seen = 0;
    // This walks down from the top and stops at 0 at the latest. If black and white meet,
    // clampedLevels moves them apart.
    for (v = maxValue; v > 0; --v) {
        seen += histogram.counts[v];
        if (seen > cut)
            break;
    }
    l.white = v;
    return clampedLevels(l, maxValue);
}

Levels levelsFor(LevelsMode mode, const Histogram &histogram, Levels manual)
{
    switch (mode) {
    case LevelsMode::Automatic:
        return automaticLevels(histogram);
    case LevelsMode::FullRange:
        return fullRangeLevels(histogram.maxValue());
    case LevelsMode::Manual:
        break;
    }
    // Manual levels are only clamped to this histogram's range.
    return clampedLevels(manual, histogram.maxValue());
}

std::vector<uint8_t> levelsTable(Levels levels, uint32_t maxValue)
{
    // Clamping first guarantees span >= 1, so the division below never divides by zero.
    levels = clampedLevels(levels, maxValue);
    std::vector<uint8_t> table(size_t(std::max(maxValue, 1u)) + 1);
    // Rounded to nearest in integers: the table is made again whenever
    // automatic levels move, which may be every frame.
    const uint64_t span = levels.white - levels.black;
    for (size_t v = 0; v < table.size(); ++v) {
        if (v <= levels.black)
            table[v] = 0;
        else if (v >= levels.white)
            table[v] = 255;
        else
            table[v] = uint8_t(((v - levels.black) * 510 + span) / (2 * span));
    }
    return table;
}
