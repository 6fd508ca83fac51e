// The log stamp, the HTML log line, a plain line split back into stamp and
// message, and runs of equal messages folded as a stream writes them.
#include "logfold.h"
#include "logstamp.h"

#include <QtTest>

using namespace std::chrono;

class TestLogStamp : public QObject
{
    Q_OBJECT

private slots:
    void stamp_data();
    void stamp();
    void htmlLine_data();
    void htmlLine();
    void splitPlain_data();
    void splitPlain();
    void foldForAStream_data();
    void foldForAStream();
};

void TestLogStamp::stamp_data()
{
    QTest::addColumn<qint64>("nanoseconds");
    QTest::addColumn<QString>("expected");
    // The stamp rounds to the nearest millisecond: 400000 ns is 0.4 ms and rounds down, while
    // 500000 ns rounds up to 001.
    QTest::newRow("0.4 ms rounds down") << qint64(400000) << "00:00:00:000  ";
    QTest::newRow("0.5 ms rounds up") << qint64(500000) << "00:00:00:001  ";
    // 999.6 ms rounds to 1000 ms, which has to carry into the seconds field rather than print 1000
    // milliseconds.
    QTest::newRow("999.6 ms carries into seconds") << qint64(999600000) << "00:00:01:000  ";
    // 3723456 ms is 1 h (3600000 ms), 2 min (120000 ms), 3 s and 456 ms.
    QTest::newRow("every field") << (qint64(3723456) * 1000000) << "01:02:03:456  ";
    QTest::newRow("59:59.999") << (qint64(3599999) * 1000000) << "00:59:59:999  ";
    // The hours field widens past two digits instead of wrapping.
    QTest::newRow("100 hours, not wrapped") << (qint64(360000000) * 1000000) << "100:00:00:000  ";
    // Past 2^32 ms (49.7 days) the hours keep counting.
    QTest::newRow("1200 hours") << (qint64(1200) * 3600000 * 1000000) << "1200:00:00:000  ";
    // A negative duration is printed as zero.
    QTest::newRow("clock before start") << qint64(-5) << "00:00:00:000  ";
}

void TestLogStamp::stamp()
{
    QFETCH(qint64, nanoseconds);
    QFETCH(QString, expected);
    QCOMPARE(formatLogStamp(std::chrono::nanoseconds(nanoseconds)), expected);
}

void TestLogStamp::htmlLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Open camera OK."
                           << "<p><font color=gray>00:00:00:000  </font><font color=white>"
                              "Open camera OK.</font><br/></p>";
    // Client text is escaped, so tags and ampersands show as literal characters rather than as
    // markup.
    QTest::newRow("markup from a client shows as text")
        << "Folder: <b>x</b> & y"
        << "<p><font color=gray>00:00:00:000  </font><font color=white>"
           "Folder: &lt;b&gt;x&lt;/b&gt; &amp; y</font><br/></p>";
    // The text is inserted literally; "%1" would be replaced if it went through QString::arg, so
    // it must stay as written.
    QTest::newRow("percent signs stay") << "%1 %2"
                                        << "<p><font color=gray>00:00:00:000  </font><font "
                                           "color=white>%1 %2</font><br/></p>";
}

void TestLogStamp::htmlLine()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // A fixed stamp keeps the expected HTML independent of the clock.
    QCOMPARE(htmlLogLine(QStringLiteral("00:00:00:000  "), text), expected);
}

void TestLogStamp::splitPlain_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QString>("text");
    QTest::newRow("stamped") << "00:00:01:000  Open camera OK." << "00:00:01:000  "
                             << "Open camera OK.";
    // Only the stamp and the two spaces after it are split off; spaces inside or at the end of the
    // message stay.
    QTest::newRow("spaces inside the message stay")
        << "100:00:00:000  a  b " << "100:00:00:000  " << "a  b ";
    QTest::newRow("empty message") << "00:00:00:001  " << "00:00:00:001  " << "";
    // A line that does not begin with a stamp gives an empty stamp and keeps the whole line as
    // text.
    QTest::newRow("no stamp") << "no stamp  here" << "" << "no stamp  here";
    QTest::newRow("leading spaces") << "  x" << "" << "  x";
    QTest::newRow("nothing") << "" << "" << "";
}

void TestLogStamp::splitPlain()
{
    QFETCH(QString, line);
    QFETCH(QString, stamp);
    QFETCH(QString, text);
    const LogLine split = splitPlainLogLine(line);
    QCOMPARE(split.stamp, stamp);
    QCOMPARE(split.text, text);
}

void TestLogStamp::foldForAStream_data()
{
    // Messages stamped "0 ", "1 ", ...; "!" is a flush. The stream writes a
    // run's first line at once and its count when the run ends or is flushed.
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("no repeats") << QStringList{"a", "b", "a"}
                                << QStringList{"0 a", "1 b", "2 a"};
    // The first a is written at once. When b ends the run, the run is written with the stamp of
    // its last repeat (2) and a count of 3, and then b is written.
    QTest::newRow("a run ended by another message")
        << QStringList{"a", "a", "a", "b"} << QStringList{"0 a", "2 a (3 times)", "3 b"};
    // The first flush writes "1 a (2 times)" without ending the run, so the a at index 3 still
    // counts as a repeat. The next flush writes the running total of 3. The following flush and
    // b's arrival write nothing for the run, because nothing was added since the last flush.
    QTest::newRow("a run that lasts, flushed on the way")
        << QStringList{"a", "a", "!", "a", "!", "!", "b"}
        << QStringList{"0 a", "1 a (2 times)", "3 a (3 times)", "6 b"};
    QTest::newRow("flush without repeats writes nothing") << QStringList{"a", "!", "b", "!"}
                                                          << QStringList{"0 a", "2 b"};
    QTest::newRow("an open run has written its first line only") << QStringList{"x", "x"}
                                                                << QStringList{"0 x"};
}

void TestLogStamp::foldForAStream()
{
    QFETCH(QStringList, input);
    QFETCH(QStringList, written);
    LogFold fold;
    QStringList out;
    // The stamps carry their own trailing space, so stamp and text are simply joined.
    auto write = [&out](const LogLine &line) { out << line.stamp + line.text; };
    for (int i = 0; i < input.size(); ++i) {
        if (input[i] == QLatin1String("!")) {
            if (const auto pending = fold.flush())
                write(*pending);
            continue;
        }
        // The stamp is the input index, so flushes use up indices too; that is why b is stamped 6
        // in the flushed-run row.
        const QString stamp = QStringLiteral("%1 ").arg(i);
        // The order mirrors a stream: first the run that b-style input ended, then the new line,
        // unless it only repeats the open run.
        const LogFold::Step step = fold.add(stamp, input[i]);
        if (step.endedRun)
            write(*step.endedRun);
        if (!step.repeat)
            write(LogLine{stamp, input[i]});
        // What a window shows for the run at every moment.
        QCOMPARE(fold.current().text, foldedText(input[i], fold.count()));
    }
    QCOMPARE(out, written);
}

QTEST_APPLESS_MAIN(TestLogStamp)
#include "tst_logstamp.moc"
