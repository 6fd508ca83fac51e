// The progress bar of long reads.
#include "progressbar.h"

namespace {

constexpr int kBarWidth = 40;
constexpr int kIntervalMs = 100;

}  // namespace

ProgressBar::ProgressBar(QTextStream &stream, bool on, const QString &what, uint64_t least)
    : err(stream), enabled(on), unit(what), minimum(least)
{
}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(uint64_t done, uint64_t total, const QString &suffix)
{
    // A disabled bar, a zero total (a divisor below) or a total under the minimum draws nothing
    // and leaves `shown` false, so finish adds no newline.
    if (!enabled || total == 0 || total < minimum)
        return;
    // After the first draw, redraws wait kIntervalMs, but the last one (done == total) always gets
    // past this check so the bar ends full.
    if (shown && done < total && clock.elapsed() < kIntervalMs)
        return;
    clock.start();
    shown = true;
    // 250 of 1000 fills 10 of the 40 cells and shows 25%.
    const int filled = int(done * kBarWidth / total);
    err << "\r[" << QString(filled, QLatin1Char('#'))
        << QString(kBarWidth - filled, QLatin1Char('.')) << "] " << int(done * 100 / total) << "% "
        << done << "/" << total << " " << unit;
    if (!suffix.isEmpty())
        err << ", " << suffix;
    err << "\x1b[K";
    err.flush();
}

void ProgressBar::finish()
{
    if (shown)
        err << "\n";
    err.flush();
    shown = false;
}
