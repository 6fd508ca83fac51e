// Rates from sampled running totals over a sliding window.
#include "ratemeter.h"

void RateMeter::sample(Clock::time_point now, uint64_t frames, uint64_t bytes)
{
    if (!samples.empty() && (frames < samples.back().frames || bytes < samples.back().bytes ||
                             now < samples.back().at))
        samples.clear();
    samples.push_back({now, frames, bytes});
    // Keep one sample at or before the window's start, so the window is full.
    while (samples.size() > 2 && now - samples[1].at >= window)
        samples.pop_front();
}

double RateMeter::seconds() const
{
    if (samples.size() < 2)
        return 0;
    return std::chrono::duration<double>(samples.back().at - samples.front().at).count();
}

double RateMeter::framesPerSecond() const
{
    const double s = seconds();
    return s > 0 ? double(samples.back().frames - samples.front().frames) / s : 0;
}

double RateMeter::bytesPerSecond() const
{
    const double s = seconds();
    return s > 0 ? double(samples.back().bytes - samples.front().bytes) / s : 0;
}
