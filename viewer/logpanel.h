// The log panel: what the viewer asked, what came back, every error, with
// the time; a line repeated at once is counted instead of repeated.
#ifndef ARVEX_VIEWER_LOGPANEL_H
#define ARVEX_VIEWER_LOGPANEL_H

#include <QPlainTextEdit>

class LogPanel : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit LogPanel(QWidget *parent = nullptr);

    void addLine(const QString &text, bool error = false);
    QString lastLine() const { return last; }

    static constexpr int kMaxLines = 5000;

private:
    QString last;
    bool lastError = false;
    int repeats = 0;
};

#endif
