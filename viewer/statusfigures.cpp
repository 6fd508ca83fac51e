// The status line's text.
#include "statusfigures.h"

// Rates print with one decimal, and bytes per second become decimal megabytes, so 258300000 shows
// as 258.3 MB/s. The counters, size and depth appear only once a frame has been shown; the dropped
// count always ends the line.
QString statusText(const StatusFigures &f)
{
    QString text = QStringLiteral("%1 fps (%2 shown), %3 MB/s")
                       .arg(f.receivedFps, 0, 'f', 1)
                       .arg(f.shownFps, 0, 'f', 1)
                       .arg(f.bytesPerSecond / 1e6, 0, 'f', 1);
    if (f.haveFrame)
        text += QStringLiteral("  |  segments %1, missing %2, resend requests %3, resent %4  |  %5 x %6, %7 bits")
                    .arg(f.counters.received)
                    .arg(f.counters.missing)
                    .arg(f.counters.resendRequests)
                    .arg(f.counters.resent)
                    .arg(f.width)
                    .arg(f.height)
                    .arg(f.bits);
    text += QStringLiteral("  |  dropped %1").arg(f.dropped);
    return text;
}
