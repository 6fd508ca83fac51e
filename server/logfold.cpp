// Folding runs of identical log messages.
#include "logfold.h"

QString foldedText(const QString &message, uint64_t count)
{
    if (count <= 1)
        return message;
    return QStringLiteral("%1 (%2 times)").arg(message).arg(count);
}

LogFold::Step LogFold::add(const QString &stamp, const QString &text)
{
    Step step;
    // runCount > 0 stops the first message after construction or clear() from matching the empty
    // stored one; a repeat moves only the count and the stamp.
    if (runCount > 0 && text == message) {
        ++runCount;
        lastStamp = stamp;
        step.repeat = true;
        return step;
    }
    step.endedRun = flush();
    message = text;
    lastStamp = stamp;
    runCount = 1;
    writtenCount = 1;
    return step;
}

LogLine LogFold::current() const
{
    return LogLine{lastStamp, foldedText(message, runCount)};
}

std::optional<LogLine> LogFold::flush()
{
    // For example, after three adds of A, runCount is 3 and writtenCount is 1, so flush returns "A
    // (3 times)"; a second flush finds 3 <= 3 and returns nothing.
    if (runCount <= writtenCount)
        return std::nullopt;
    writtenCount = runCount;
    return current();
}

void LogFold::clear()
{
    message.clear();
    lastStamp.clear();
    runCount = 0;
    writtenCount = 0;
}
