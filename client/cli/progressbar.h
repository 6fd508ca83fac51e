// A progress bar on stderr, redrawn at most ten times a second, and only
// when stderr is a terminal: a pipe or a file gets no carriage returns.
#ifndef ARVEX_CLIENT_CLI_PROGRESSBAR_H
#define ARVEX_CLIENT_CLI_PROGRESSBAR_H

#include <QElapsedTimer>
#include <QString>
#include <QTextStream>

#include <cstdint>

class ProgressBar
{
public:
    // `unit` names what is counted ("segments", "frames"); `minimum`: totals
    // below it finish before a bar would tell anything and show none.
    ProgressBar(QTextStream &err, bool enabled, const QString &unit, uint64_t minimum = 0);
    ~ProgressBar();
    // `suffix` follows the count ("12.3 frames/s").
    void update(uint64_t done, uint64_t total, const QString &suffix = QString());
    // Ends the bar's line (when one was drawn).
    void finish();

private:
    QTextStream &err;
    bool enabled;
    QString unit;
    uint64_t minimum;
    QElapsedTimer clock;
    bool shown = false;
};

#endif
