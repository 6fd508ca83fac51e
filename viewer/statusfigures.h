// The figures of the status line: rates, the last image's transfer
// counters, its size and depth, frames the display dropped.
#ifndef ARVEX_VIEWER_STATUSFIGURES_H
#define ARVEX_VIEWER_STATUSFIGURES_H

#include <arvex/client.h>

#include <QString>

#include <cstdint>

struct StatusFigures {
    double receivedFps = 0;
    double shownFps = 0;
    double bytesPerSecond = 0;
    bool haveFrame = false;
    arvex::TransferCounters counters;  // of the last image shown
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits = 0;
    uint64_t dropped = 0;
};

// "98.7 fps (60.0 shown), 258.3 MB/s | segments 1784, missing 0, resend
// requests 0, resent 0 | 1280 x 1024, 16 bits | dropped 1234"
QString statusText(const StatusFigures &f);

#endif
