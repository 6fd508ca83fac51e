// Runs of identical log messages folded into one line with a count, so that
// a flood (the same "Unknown Command" thousands of times) costs one line.
// The log window rewrites the run's line in place; a stream (headless
// standard error), which cannot rewrite, writes the first line at once and
// the run's line with its count when the run ends or is flushed.
#ifndef ARVEX_SERVER_LOGFOLD_H
#define ARVEX_SERVER_LOGFOLD_H

#include <QString>

#include <cstdint>
#include <optional>

struct LogLine {
    QString stamp;  // as formatLogStamp writes it, trailing spaces included
    QString text;
};

// "Unknown Command: 77 (1234 times)"; the message alone for a count of 1.
QString foldedText(const QString &message, uint64_t count);

class LogFold
{
public:
    struct Step {
        // The message repeats the current run: no line of its own; current()
        // is the run's line now.
        bool repeat = false;
        // The run this line ended, when repeats came since the run's line
        // was last written out (streams write it before the new line).
        std::optional<LogLine> endedRun;
    };

    Step add(const QString &stamp, const QString &message);
    // The current run's line: its latest stamp and its text with the count.
    LogLine current() const;
    uint64_t count() const { return runCount; }
    // The current run's line when repeats came since it was last written,
    // which it now counts as written; nothing otherwise.
    std::optional<LogLine> flush();
    // Forgets the run (the window's Clear).
    void clear();

private:
    QString message;
    QString lastStamp;
    uint64_t runCount = 0;
    uint64_t writtenCount = 0;
};

#endif
