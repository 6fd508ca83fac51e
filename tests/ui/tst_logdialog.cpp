// The log window: following new lines, keeping a reader's place, clearing,
// the logging switch and its own Exit, runs of equal messages folded into
// one line, and the bound on the lines it keeps.
#include "logdialog.h"
#include "logstamp.h"
#include "uitestkit.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

class TestLogDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void widgets();
    void followsOrKeepsView_data();
    void followsOrKeepsView();
    void clearStartsAFreshDocument();
    void foldsRunsOfEqualMessages_data();
    void foldsRunsOfEqualMessages();
    void keepsTheLastLines();
    void enableBoxEmitsItsState();
    void exitRejects();

private:
    // Adds lines "line 0" .. and waits until the window shows the last.
    void fill(int lines);
    // Looked up by object name on each call. It returns null if the dialog has no such child,
    // which widgets() checks first.
    QPlainTextEdit *browser() const { return dialog->findChild<QPlainTextEdit *>("logBrowser"); }
    QStringList shownLines() const
    {
        // SkipEmptyParts drops empty pieces, so an empty document gives an empty list rather than
        // one empty string.
        return browser()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    LogDialog *dialog = nullptr;
};

void TestLogDialog::init()
{
    // Each case gets a fresh dialog of 400x200, so that 200 lines overflow the view and the scroll
    // bar has a range. cleanup deletes it again.
    dialog = new LogDialog;
    dialog->resize(400, 200);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
}

void TestLogDialog::cleanup()
{
    delete dialog;
    dialog = nullptr;
}

// Worked example: 61001 ms formats as "00:01:01:001", which clearStartsAFreshDocument expects to
// see.
QString stampAt(int ms)
{
    return formatLogStamp(std::chrono::milliseconds(ms));
}

void TestLogDialog::fill(int lines)
{
    for (int i = 0; i < lines; ++i)
        dialog->appendLine(stampAt(i), QStringLiteral("line %1").arg(i));
    const QString last = QStringLiteral("line %1").arg(lines - 1);
    // appendLine returns before the lines reach the browser, so this waits with QTRY. The last
    // line being shown means all earlier ones have arrived.
    QTRY_VERIFY(browser()->toPlainText().endsWith(last));
}

void TestLogDialog::widgets()
{
    QCOMPARE(dialog->objectName(), QStringLiteral("LogDialog"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Log Window"));
    QVERIFY(browser());
    QCOMPARE(dialog->findChild<QPushButton *>("btnClear")->text(), QStringLiteral("Clear Log"));
    QCOMPARE(dialog->findChild<QPushButton *>("btnClose")->text(), QStringLiteral("Exit"));
    auto *box = dialog->findChild<QCheckBox *>("btnEnable");
    QCOMPARE(box->text(), QStringLiteral("Enable Log."));
    QVERIFY(!box->isChecked());
}

void TestLogDialog::followsOrKeepsView_data()
{
    // scrolledUp is how far above the bottom the reader has scrolled, with -1 meaning the top. The
    // window keeps following at 150 px but not at 300 px.
    QTest::addColumn<int>("scrolledUp");
    QTest::addColumn<bool>("follows");
    QTest::newRow("at the bottom") << 0 << true;
    QTest::newRow("150 px up") << 150 << true;
    QTest::newRow("300 px up") << 300 << false;
    QTest::newRow("at the top") << -1 << false;
}

void TestLogDialog::followsOrKeepsView()
{
    QFETCH(int, scrolledUp);
    QFETCH(bool, follows);
    fill(200);
    QScrollBar *bar = browser()->verticalScrollBar();
    QVERIFY(bar->maximum() > 100);
    QCOMPARE(bar->value(), bar->maximum());  // it followed while filling

    // The bar counts lines.
    const int lines = scrolledUp / browser()->fontMetrics().lineSpacing();
    // A negative scrolledUp sends the bar to 0, the top of the document.
    const int place = scrolledUp < 0 ? 0 : bar->maximum() - lines;
    bar->setValue(place);
    const int oldMaximum = bar->maximum();
    fill(5);
    // A larger maximum proves the five new lines added range. The bar must then sit either at the
    // new maximum (followed) or at the old place (kept).
    QVERIFY(bar->maximum() > oldMaximum);
    if (follows)
        QCOMPARE(bar->value(), bar->maximum());
    else
        QCOMPARE(bar->value(), place);
    QVERIFY(browser()->toPlainText().endsWith(QStringLiteral("line 4")));
}

void TestLogDialog::clearStartsAFreshDocument()
{
    fill(3);
    QVERIFY(browser()->toPlainText().contains(QStringLiteral("line 2")));
    // A run that straddles the clearing starts afresh.
    dialog->appendLine(stampAt(5), QStringLiteral("line 2"));
    QTest::mouseClick(dialog->findChild<QPushButton *>("btnClear"), Qt::LeftButton);
    QVERIFY(browser()->toPlainText().isEmpty());
    dialog->appendLine(stampAt(61001), QStringLiteral("line 2"));
    QTRY_COMPARE(browser()->toPlainText(), QStringLiteral("00:01:01:001 line 2"));
}

void TestLogDialog::foldsRunsOfEqualMessages_data()
{
    // Messages in order, stamped 0, 1, 2 ... ms; "|" lets the window show
    // what it has so far, so that a run grows on a line already shown.
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("shown");
    // The three b's are stamped 1, 2 and 3 ms. They fold into one line carrying the last stamp,
    // 003, and "(3 times)", and c keeps index 4 as its stamp.
    QTest::newRow("a flood in one batch")
        << QStringList{"a", "b", "b", "b", "c"}
        << QStringList{"00:00:00:000 a", "00:00:00:003 b (3 times)", "00:00:00:004 c"};
    // Each "|" uses up an index but appends nothing, so the a's are at 0, 2, 3 and 5. The folded
    // line shows 005 and 4 times, and b is at 6.
    QTest::newRow("a run growing on a shown line")
        << QStringList{"a", "|", "a", "a", "|", "a", "b"}
        << QStringList{"00:00:00:005 a (4 times)", "00:00:00:006 b"};
    // The a at 0 is shown first, then the a at 2 grows it to 2 times. The b's at 3 and 4 fold into
    // one line stamped 004.
    QTest::newRow("shown, then a new line before the count")
        << QStringList{"a", "|", "a", "b", "b"}
        << QStringList{"00:00:00:002 a (2 times)", "00:00:00:004 b (2 times)"};
    QTest::newRow("equal but not adjacent")
        << QStringList{"a", "b", "a"}
        << QStringList{"00:00:00:000 a", "00:00:00:001 b", "00:00:00:002 a"};
    // The browser holds plain text, so tags and the ampersand stay as typed. The folded line takes
    // the stamp of the second message, 001.
    QTest::newRow("markup shows as written")
        << QStringList{"<b>x</b> & y", "<b>x</b> & y"}
        << QStringList{"00:00:00:001 <b>x</b> & y (2 times)"};
}

void TestLogDialog::foldsRunsOfEqualMessages()
{
    QFETCH(QStringList, messages);
    QFETCH(QStringList, shown);
    for (int i = 0; i < messages.size(); ++i) {
        if (messages[i] == QLatin1String("|")) {
            // The count is taken before waiting, and a change means the messages appended before
            // this marker have reached the document.
            const int before = browser()->document()->characterCount();
            QTRY_VERIFY(browser()->document()->characterCount() != before);
            continue;
        }
        dialog->appendLine(stampAt(i), messages[i]);
    }
    QTRY_COMPARE(shownLines(), shown);
}

void TestLogDialog::keepsTheLastLines()
{
    const int total = LogDialog::kMaxLogLines + 700;
    fill(total);
    QCOMPARE(browser()->document()->blockCount(), LogDialog::kMaxLogLines);
    const QStringList lines = shownLines();
    QVERIFY(lines.first().endsWith(QStringLiteral(" line 700")));
    QVERIFY(lines.last().endsWith(QStringLiteral(" line %1").arg(total - 1)));
}

void TestLogDialog::enableBoxEmitsItsState()
{
    // Two user clicks tick and then untick the box, which must emit enableLog(true) and then
    // enableLog(false), one signal per click.
    QSignalSpy spy(dialog, &LogDialog::enableLog);
    auto *box = dialog->findChild<QCheckBox *>("btnEnable");
    box->click();
    box->click();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
    // Ticked from the program (--log): the box shows it, nothing is emitted.
    dialog->setLogChecked(true);
    QVERIFY(box->isChecked());
    // The count is still two after setLogChecked.
    QCOMPARE(spy.count(), 2);
}

void TestLogDialog::exitRejects()
{
    // The dialog's Exit must reject it once and leave it hidden.
    QSignalSpy rejected(dialog, &QDialog::rejected);
    QTest::mouseClick(dialog->findChild<QPushButton *>("btnClose"), Qt::LeftButton);
    QCOMPARE(rejected.count(), 1);
    QVERIFY(!dialog->isVisible());
}

ARVEX_UI_TEST_MAIN(TestLogDialog)
#include "tst_logdialog.moc"
