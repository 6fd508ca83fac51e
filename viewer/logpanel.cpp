// Log lines with time stamps; repeats counted on the last line.
#include "logpanel.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTime>

LogPanel::LogPanel(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    // Beyond kMaxLines blocks, the widget drops the oldest lines.
    setMaximumBlockCount(kMaxLines);
    setObjectName(QStringLiteral("logPanel"));
}

void LogPanel::addLine(const QString &text, bool error)
{
    QScrollBar *bar = verticalScrollBar();
    // Being within four steps of the bottom counts as following. Only then is the view moved to
    // the new line, so reading older lines is not disturbed.
    const bool following = bar->value() >= bar->maximum() - 4;
    const QString stamp = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    const QString colour = error ? QStringLiteral("#FF7A5C") : QStringLiteral("silver");
    // A repeat needs the same text and the same error flag. The last block is replaced by one with
    // the new time and the count; the third identical line reads "(3 times)" because repeats is
    // then 2.
    if (text == last && error == lastError) {
        ++repeats;
        QTextCursor cursor(document()->lastBlock());
        // Selecting the block under the cursor takes its separator too, so removing it leaves no
        // blank line before appendHtml.
        cursor.select(QTextCursor::BlockUnderCursor);
        cursor.removeSelectedText();
        appendHtml(QStringLiteral("<span style=\"color:%1\">%2  %3 (%4 times)</span>")
                       .arg(colour, stamp, text.toHtmlEscaped())
                       .arg(repeats + 1));
    } else {
        repeats = 0;
        appendHtml(QStringLiteral("<span style=\"color:%1\">%2  %3</span>").arg(colour, stamp, text.toHtmlEscaped()));
    }
    last = text;
    lastError = error;
    if (following)
        bar->setValue(bar->maximum());
}
