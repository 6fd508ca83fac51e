// The newest-frame slot: publish, take, drop and recycle under one mutex.
#include "frameslot.h"

#include <utility>

// The lock is released before make_shared, so allocating a fresh frame does not hold up publish or
// take on the other thread.
FramePtr FrameSlot::writable()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!spare.empty()) {
            FramePtr frame = std::move(spare.back());
            spare.pop_back();
            return frame;
        }
    }
    return std::make_shared<Frame>();
}

bool FrameSlot::publish(FramePtr frame)
{
    if (!frame)
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    ++counters.published;
    counters.bytes += frame->info.bytes;
    const bool wasEmpty = !newest;
    if (!wasEmpty) {
        ++counters.dropped;
        // The replaced frame never reached the GUI, so it is counted as dropped and offered back
        // as a spare.
        keepSpare(std::move(newest));
    }
    newest = std::move(frame);
    return wasEmpty;
}

FramePtr FrameSlot::take()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (newest)
        ++counters.taken;
    // Moving out leaves newest null, so the next take returns null and the next publish returns
    // true.
    return std::move(newest);
}

void FrameSlot::recycle(FramePtr frame)
{
    if (!frame)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    keepSpare(std::move(frame));
}

void FrameSlot::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    // The waiting frame becomes a spare and is not counted as dropped.
    keepSpare(std::move(newest));
}

FrameSlot::Counts FrameSlot::counts() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return counters;
}

// A use count of 1 means only this pointer holds the frame. With two spares already kept, the
// frame is freed when it goes out of scope.
void FrameSlot::keepSpare(FramePtr frame)
{
    // Shared elsewhere (a save in progress, say): that holder frees it.
    if (frame && frame.use_count() == 1 && spare.size() < kSpareFrames)
        spare.push_back(std::move(frame));
}
