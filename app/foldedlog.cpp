// Folded plain log lines for a stream.
#include "foldedlog.h"

#include "logstamp.h"

#include <algorithm>

FoldedLogWriter::FoldedLogWriter(std::function<void(const QString &)> writeFunction)
    : write(std::move(writeFunction))
{
}

void FoldedLogWriter::add(int source, const QString &plainLine)
{
    // Parsed before the lock is taken, so other threads do not wait on it.
    const LogLine line = splitPlainLogLine(plainLine);
    std::lock_guard<std::mutex> lock(mutex);
    // Out-of-range sources are clamped into a run: -1 shares run 0 and 5 shares run 1.
    LogFold &fold = folds[size_t(std::clamp(source, 0, kSources - 1))];
    const LogFold::Step step = fold.add(line.stamp, line.text);
    // The count line of the run this line ends comes out before the new message; a repeat writes
    // nothing now.
    if (step.endedRun)
        writeLine(*step.endedRun);
    if (!step.repeat)
        writeLine(line);
}

void FoldedLogWriter::flush()
{
    std::lock_guard<std::mutex> lock(mutex);
    for (LogFold &fold : folds) {
        if (const std::optional<LogLine> pending = fold.flush())
            writeLine(*pending);
    }
}

void FoldedLogWriter::writeLine(const LogLine &line)
{
    // Always called with the mutex held, which is why `write` must not call back into the writer.
    write(line.stamp + line.text);
}
