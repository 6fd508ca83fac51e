// The log window: the servers' time-stamped lines, following new ones,
// with clearing and the switch for both servers' logging. It keeps the last
// kMaxLogLines lines, and a run of identical messages is one line with a
// count.
#ifndef ARVEX_UI_LOGDIALOG_H
#define ARVEX_UI_LOGDIALOG_H

#include "logfold.h"

#include <QDialog>
#include <QTimer>
#include <QVector>

#include <optional>

struct LogDialogUi;

class LogDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kMaxLogLines = 10000;

    explicit LogDialog(QWidget *parent = nullptr);
    ~LogDialog() override;

    // Adds one line: its stamp (formatLogStamp's) and message. A message
    // equal to the one before it adds no line; that line shows the count.
    // Lines show once the event loop has run (a flood is shown in batches,
    // never more than the window keeps). The view follows only when it was
    // within 200 pixels of the bottom, so a reader who scrolled up keeps his
    // place.
    void appendLine(const QString &stamp, const QString &message);
    // Ticks the box without emitting enableLog (logging chosen at start).
    void setLogChecked(bool checked);

signals:
    void enableLog(bool enabled);

private:
    void showPending();
    void clearLog();

    LogDialogUi *ui;
    LogFold fold;
    // Lines not shown yet, at most kMaxLogLines (older ones would be gone
    // from the view at once anyway).
    QVector<LogLine> pending;
    // The shown last line's new text, when its run grew after it was shown.
    std::optional<LogLine> lastShownUpdate;
    QTimer showTimer;
};

#endif
