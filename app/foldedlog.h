// Plain log lines written to a stream (headless standard error) with runs of
// identical messages folded: the first line of a run at once, then the run's
// line with its count when the run ends or at flush(). One run per source, so
// that the two servers' floods do not break each other's runs.
//
// Threads: add() and flush() from any thread (the servers' workers call add).
#ifndef ARVEX_APP_FOLDEDLOG_H
#define ARVEX_APP_FOLDEDLOG_H

#include "logfold.h"

#include <QString>

#include <array>
#include <functional>
#include <mutex>

class FoldedLogWriter
{
public:
    static constexpr int kSources = 2;  // the camera and the raw-file server

    // `write` takes one whole line (no newline) and must not call back.
    explicit FoldedLogWriter(std::function<void(const QString &line)> write);

    // One plain log line (stamp, then message) of `source` (0 .. kSources - 1).
    void add(int source, const QString &plainLine);
    // Writes every run's count that is not written yet (a timer, the stop).
    void flush();

private:
    void writeLine(const LogLine &line);

    std::function<void(const QString &)> write;
    std::mutex mutex;  // guards the folds and keeps lines whole and in order
    std::array<LogFold, kSources> folds;
};

#endif
