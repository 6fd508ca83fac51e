// The newest-frame slot between the thread that reads images and the GUI:
// the reader publishes every frame it receives, the GUI takes the newest
// when it can show one. A frame replaced before anyone took it is dropped
// and counted, so nothing queues up when the GUI falls behind; frames are
// recycled, so a live view keeps a handful of buffers however long it runs.
#ifndef ARVEX_VIEWER_FRAMESLOT_H
#define ARVEX_VIEWER_FRAMESLOT_H

#include "frame.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

using FramePtr = std::shared_ptr<Frame>;

class FrameSlot
{
public:
    struct Counts {
        uint64_t published = 0;  // frames handed in by the reader
        uint64_t taken = 0;      // frames the GUI took
        uint64_t dropped = 0;    // frames replaced before anyone took them
        uint64_t bytes = 0;      // pixel bytes published
    };

    // Reader: a frame to read into, recycled when one is spare.
    FramePtr writable();
    // Reader: makes `frame` the newest. True when the slot was empty, which
    // is when the GUI needs a nudge: while a frame waits, one nudge is
    // already on its way, so at most one is ever pending.
    bool publish(FramePtr frame);
    // GUI: the newest frame, or null when none came since the last take.
    FramePtr take();
    // A frame nobody uses any more: kept for reuse when no one else holds it.
    void recycle(FramePtr frame);
    // Forgets a waiting frame without counting it (the device was closed).
    void clear();
    Counts counts() const;

    static constexpr size_t kSpareFrames = 2;

private:
    mutable std::mutex mutex;  // guards newest, spare and counters
    FramePtr newest;
    std::vector<FramePtr> spare;
    Counts counters;

    void keepSpare(FramePtr frame);  // with mutex held
};

#endif
