// The log window: the servers' time-stamped lines, following new ones,
// with clearing and the switch for both servers' logging.
#include "logdialog.h"

#include "logdialogui.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

namespace {

constexpr int kFollowDistancePx = 200;

// One line of the view: stamp in grey, message in white, as rich text in a
// block of its own.
QString lineHtml(const LogLine &line)
{
    return QStringLiteral("<font color=gray>%1</font><font color=white>%2</font>")
        .arg(line.stamp.toHtmlEscaped(), line.text.toHtmlEscaped());
}

}  // namespace

LogDialog::LogDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new LogDialogUi)
{
    ui->setupUi(this);
    // The plain-text view drops its first blocks cheaply; a rich-text view
    // lays the whole document out again for every line it drops.
    ui->logBrowser->document()->setMaximumBlockCount(kMaxLogLines);
    showTimer.setSingleShot(true);
    showTimer.setInterval(0);
    connect(&showTimer, &QTimer::timeout, this, &LogDialog::showPending);
    connect(ui->btnClear, &QPushButton::clicked, this, &LogDialog::clearLog);
    connect(ui->btnEnable, &QCheckBox::clicked, this,
            [this] { emit enableLog(ui->btnEnable->isChecked()); });
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

LogDialog::~LogDialog()
{
    delete ui;
}

void LogDialog::appendLine(const QString &stamp, const QString &message)
{
    const LogFold::Step step = fold.add(stamp, message);
    if (step.repeat) {
        // The run's line is still waiting, or already shown.
        if (!pending.isEmpty())
            pending.last() = fold.current();
        else
            lastShownUpdate = fold.current();
    } else {
        pending.append(LogLine{stamp, message});
        if (pending.size() > kMaxLogLines)
            pending.remove(0, pending.size() - kMaxLogLines);
    }
    if (!showTimer.isActive())
        showTimer.start();
}

void LogDialog::showPending()
{
    QPlainTextEdit *view = ui->logBrowser;
    QScrollBar *bar = view->verticalScrollBar();
    // The bar counts lines: the follow distance in pixels as lines.
    const int followLines = std::max(1, kFollowDistancePx / view->fontMetrics().lineSpacing());
    const bool follow = bar->value() > bar->maximum() - followLines;

    if (lastShownUpdate && !view->document()->isEmpty()) {
        QTextCursor cursor(view->document()->lastBlock());
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertHtml(lineHtml(*lastShownUpdate));
    }
    lastShownUpdate.reset();
    for (const LogLine &line : qAsConst(pending))
        view->appendHtml(lineHtml(line));
    pending.clear();

    if (follow)
        bar->setValue(bar->maximum());
}

void LogDialog::clearLog()
{
    ui->logBrowser->clear();
    fold.clear();
    pending.clear();
    lastShownUpdate.reset();
}

void LogDialog::setLogChecked(bool checked)
{
    ui->btnEnable->setChecked(checked);
}
