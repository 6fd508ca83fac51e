// Headless log lines: runs of equal messages folded per server, counts
// written when a run ends or at a flush, whole lines from two threads.
#include "foldedlog.h"

#include <QtTest>

#include <thread>

// Feeds FoldedLogWriter a callback that collects its lines, so each test sees exactly what is
// written and in what order.
class TestFoldedLog : public QObject
{
    Q_OBJECT

private slots:
    void runsPerSource_data();
    void runsPerSource();
    void twoThreads();
};

void TestFoldedLog::runsPerSource_data()
{
    // Input "source:message" stamped by position, "!" a flush.
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("written");
    // The first Unknown Command is written at once with stamp 001. The two repeats are held until
    // close ends the run, which writes the last repeat's stamp, 003, with the count 3.
    QTest::newRow("a flood between two lines")
        << QStringList{"0:open", "0:Unknown Command: 77", "0:Unknown Command: 77",
                       "0:Unknown Command: 77", "0:close"}
        << QStringList{"00:00:00:000  open", "00:00:00:001  Unknown Command: 77",
                       "00:00:00:003  Unknown Command: 77 (3 times)", "00:00:00:004  close"};
    // Runs are kept per source. x at 0, 2 and 4 and y at 1 and 3 each stay one run. The flush
    // writes x's run before y's, although y's last stamp is older.
    QTest::newRow("the other server does not break a run")
        << QStringList{"0:x", "1:y", "0:x", "1:y", "0:x", "!"}
        << QStringList{"00:00:00:000  x", "00:00:00:001  y", "00:00:00:004  x (3 times)",
                       "00:00:00:003  y (2 times)"};
    // A flush writes the count so far (2, stamp 001) but keeps the run open. The next z adds to
    // it, and the second flush writes the whole count, 3, with stamp 003.
    QTest::newRow("a flush on the way, then the run goes on")
        << QStringList{"1:z", "1:z", "!", "1:z", "!"}
        << QStringList{"00:00:00:000  z", "00:00:00:001  z (2 times)", "00:00:00:003  z (3 times)"};
    // A line with no stamp is written as given.
    QTest::newRow("a line without a stamp passes")
        << QStringList{"0:plain"} << QStringList{"plain"};
}

void TestFoldedLog::runsPerSource()
{
    QFETCH(QStringList, input);
    QFETCH(QStringList, written);
    QStringList out;
    FoldedLogWriter writer([&out](const QString &line) { out << line; });
    for (int i = 0; i < input.size(); ++i) {
        if (input[i] == QLatin1String("!")) {
            writer.flush();
            continue;
        }
        // Each entry is one digit, a colon and the message. The digit is the source index.
        const int source = input[i].at(0).digitValue();
        const QString message = input[i].mid(2);
        // The stamp is the entry's position in the list, flush markers included, padded to three
        // digits. This is why the expected stamps skip the positions of the "!" entries.
        const QString stamp = message == QLatin1String("plain")
            ? QString()
            : QStringLiteral("00:00:00:%1  ").arg(i, 3, 10, QLatin1Char('0'));
        writer.add(source, stamp + message);
    }
    QCOMPARE(out, written);
}

void TestFoldedLog::twoThreads()
{
    // Both servers' workers write at once: every line whole, every run
    // counted in full.
    QStringList out;
    FoldedLogWriter writer([&out](const QString &line) { out << line; });
    // Each thread adds 20000 identical stamped lines from its own source. Four lines are expected
    // in all: a first line and a counted line for each source. That holds only if no add is lost
    // or split between runs.
    auto flood = [&writer](int source, const QString &message) {
        for (int i = 0; i < 20000; ++i)
            writer.add(source, QStringLiteral("00:00:01:000  ") + message);
    };
    std::thread camera(flood, 0, QStringLiteral("Unknown Command: 5"));
    std::thread raw(flood, 1, QStringLiteral("Unknown Command: 6"));
    camera.join();
    raw.join();
    // Writes the counts of both open runs. Before this call, only the two first lines are out.
    writer.flush();
    QCOMPARE(out.size(), 4);
    QVERIFY(out.contains(QStringLiteral("00:00:01:000  Unknown Command: 5 (20000 times)")));
    QVERIFY(out.contains(QStringLiteral("00:00:01:000  Unknown Command: 6 (20000 times)")));
}

QTEST_APPLESS_MAIN(TestFoldedLog)
#include "tst_foldedlog.moc"
