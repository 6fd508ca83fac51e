// Frames per second and bytes per second over the last moments, from
// running totals sampled now and then (the reader's counters), so that the
// reader pays nothing per frame for the figures.
#ifndef ARVEX_VIEWER_RATEMETER_H
#define ARVEX_VIEWER_RATEMETER_H

#include <chrono>
#include <cstdint>
#include <deque>

class RateMeter
{
public:
    using Clock = std::chrono::steady_clock;
    explicit RateMeter(Clock::duration window = std::chrono::seconds(2)) : window(window) {}

    // Running totals at `now`; a total that went down (counters reset)
    // starts the measurement again.
    void sample(Clock::time_point now, uint64_t frames, uint64_t bytes);
    void reset() { samples.clear(); }
    // Per second over the samples in the window; 0 until two samples span time.
    double framesPerSecond() const;
    double bytesPerSecond() const;

private:
    struct Sample {
        Clock::time_point at;
        uint64_t frames;
        uint64_t bytes;
    };
    Clock::duration window;
    std::deque<Sample> samples;
    double seconds() const;
};

#endif
