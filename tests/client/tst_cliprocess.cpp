// The real programs: arvex-remote --headless on 127.0.0.1 and arvex-client,
// their output, exit statuses, and a clean stop on SIGTERM.
#include "clirig.h"
#include "rawfile.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <vector>

namespace {

// Ports of this test program: 27400 and up (see CMakeLists.txt).
constexpr quint16 kPortSeed = 27400;
// Upper bound in milliseconds for each program run and for each wait on a server to finish.
constexpr int kProcessWaitMs = 15000;

using Outcome = CliOutcome;

// ARVEX_CLIENT_PATH and ARVEX_REMOTE_PATH name the built programs; runProgram returns the exit
// code and both output streams.
Outcome runClient(const QStringList &args)
{
    return runProgram(QStringLiteral(ARVEX_CLIENT_PATH), args, kProcessWaitMs);
}

Outcome runRemote(const QStringList &args)
{
    return runProgram(QStringLiteral(ARVEX_REMOTE_PATH), args, kProcessWaitMs);
}

}  // namespace

// Most slots talk to the one server initTestCase starts on base; QtTest runs slots in the order
// declared, so stopsCleanlyOnSigterm, which ends that server, is declared last.
class TestCliProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void client_data();
    void client();
    // Declared after client, so the client rows see an empty download folder.
    void rawFilesListed();
    void logLinesOnStandardError();
    void remoteRefuses_data();
    void remoteRefuses();
    void secondServerOnTakenPorts();
    void loadedDriver();
    void stopsCleanlyOnSigterm();

private:
    // arvex-remote --headless --log on the first free base from `seed`; the
    // first server's start-up lines go to serverErr.
    quint16 startServer(QProcess &process, quint16 seed, QString *why,
                        const QStringList &extra = {});
    // Appends what the shared server writes to standard error into serverErr and is true once the
    // text appears there, including text that arrived before the call.
    bool waitForServerText(const QString &text, int ms);

    // The download folder handed to every server started here; raw files placed in it are what the
    // server lists.
    QTemporaryDir folder;
    QProcess server;
    // Standard error of the shared server from its start-up lines on; later reads append to it, so
    // earlier lines stay searchable.
    QString serverErr;
    // Port base of the shared server; 0 means none was started.
    quint16 base = 0;
};

quint16 TestCliProcess::startServer(QProcess &process, quint16 seed, QString *why,
                                    const QStringList &extra)
{
    // Only the shared server's start-up lines are kept, in serverErr; for any other process the
    // pointer is null, so its output stays out of the shared log. The chosen base is returned, or
    // 0 with the reason in why.
    return startHeadlessServer(process, QStringLiteral(ARVEX_REMOTE_PATH), seed,
                               QStringList{"--log", "--download-folder", folder.path()} + extra,
                               kProcessWaitMs, why, &process == &server ? &serverErr : nullptr);
}

bool TestCliProcess::waitForServerText(const QString &text, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        serverErr += QString::fromLocal8Bit(server.readAllStandardError());
        if (serverErr.contains(text))
            return true;
        // Waits at most 50 ms for more output, so the clock is checked often and the call returns
        // within about ms.
        server.waitForReadyRead(50);
    }
    return false;
}

void TestCliProcess::initTestCase()
{
    // The temporary folder must exist before the server is pointed at it.
    QVERIFY(folder.isValid());
    QString why;
    base = startServer(server, kPortSeed, &why);
    QVERIFY2(base != 0, qPrintable(QStringLiteral("no server started: ") + why));
}

void TestCliProcess::cleanupTestCase()
{
    // stopsCleanlyOnSigterm normally stops the server already; kill() is needed only if an earlier
    // failure left it running.
    if (server.state() != QProcess::NotRunning) {
        server.kill();
        server.waitForFinished(kProcessWaitMs);
    }
}

void TestCliProcess::client_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // expected in standard output
    QTest::addColumn<QString>("err");  // expected in standard error

    // Each row runs against the shared server's simulated camera; an empty expected string always
    // matches, since every string contains the empty one.
    QTest::newRow("discover") << QStringList{"discover", "127.0.0.1"} << 0
                              << "camera: Arvex simulated camera 0\n  model: Vantrel Elm (code 52)"
                              << "";
    QTest::newRow("discover reports the missing raw files")
        << QStringList{"discover", "127.0.0.1"} << 0 << "no raw files (no reply from" << "";
    QTest::newRow("open") << QStringList{"open", "127.0.0.1", "--memory", "16"} << 0
                          << "camera memory: 16 MB asked" << "";
    QTest::newRow("nop") << QStringList{"nop", "127.0.0.1"} << 0 << "nop acknowledged" << "";
    QTest::newRow("generic nop") << QStringList{"command", "127.0.0.1", "nop"} << 0
                                 << "31 (nop): acknowledged, result 0" << "";
    QTest::newRow("unknown sub-command is not answered")
        << QStringList{"command", "127.0.0.1", "200"} << 1 << ""
        << "sub-command 200 is not one of the protocol's";
    QTest::newRow("close") << QStringList{"close", "127.0.0.1"} << 0 << "closed the camera" << "";
    // These rows run before rawFilesListed adds take.raw, so the folder is empty and raw-file
    // requests get no answer within the 300 ms time-out.
    QTest::newRow("raw-list without raw files") << QStringList{"raw-list", "127.0.0.1"} << 1 << ""
                                                << "stays silent when it has no raw files";
    QTest::newRow("raw-info without raw files") << QStringList{"raw-info", "127.0.0.1", "0"} << 1
                                                << "" << "no reply from 127.0.0.1 port";
    QTest::newRow("open of an absent raw file") << QStringList{"open", "127.0.0.1", "--raw", "4"}
                                                << 1 << "" << "no reply";
    QTest::newRow("bad option value") << QStringList{"--timeout", "soon", "nop", "127.0.0.1"} << 2
                                      << "" << "--timeout";
    QTest::newRow("unknown command") << QStringList{"scan", "127.0.0.1"} << 2 << "" << "scan";
    // Refused before any socket exists: nothing is sent.
    QTest::newRow("outside 127.0.0.0/8 in a test run") << QStringList{"nop", "192.0.2.1"} << 5
                                                       << "" << "refusing to send to 192.0.2.1";
}

void TestCliProcess::client()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // The port base points the client at the shared server, and the 300 ms time-out keeps the rows
    // that expect silence short.
    const Outcome o = runClient(QStringList{"--port-base", QString::number(base), "--timeout",
                                            "300"} +
                                args);
    QVERIFY2(o.exitCode == exitCode, qPrintable(o.out + o.err));
    QVERIFY2(o.out.contains(out), qPrintable(o.out));
    QVERIFY2(o.err.contains(err), qPrintable(o.err));
}

void TestCliProcess::rawFilesListed()
{
    RawFileWriter writer;
    QString error;
    // One frame of 40 x 30 at 8 bits, filled with 1s, is enough for the listing to show size,
    // depth and frame count.
    const RawFileHeader header = makeRawFileHeader(40, 30, 8);
    QVERIFY(writer.create(folder.path() + "/take.raw", header, &error));
    std::vector<uint8_t> frame(header.frameBytes, 1);
    QVERIFY(writer.appendFrame(frame.data(), &error));
    writer.close();

    const QStringList common{"--port-base", QString::number(base), "--timeout", "500"};
    Outcome o = runClient(common + QStringList{"raw-list", "127.0.0.1"});
    QVERIFY2(o.exitCode == 0, qPrintable(o.err));
    // The raw-file count is reported for port base + 1, the port raw-file requests go to.
    QVERIFY2(o.out.contains(QStringLiteral("port %1: 1\n").arg(base + 1)), qPrintable(o.out));
    QVERIFY2(o.out.contains(QLatin1String("raw file 0: take.raw, 1 frame, 40 x 30 at 8 bits")),
             qPrintable(o.out));

    o = runClient(common + QStringList{"raw-info", "127.0.0.1", "1"});
    // Index 1 is past the single file, which the client reports with exit status 3.
    QCOMPARE(o.exitCode, 3);
    QVERIFY2(o.err.contains(QLatin1String("no raw file with index 1")), qPrintable(o.err));

    o = runClient(common + QStringList{"open", "127.0.0.1", "--raw", "0"});
    QVERIFY2(o.exitCode == 0, qPrintable(o.err));
    o = runClient(common + QStringList{"close", "127.0.0.1", "--raw", "0"});
    QVERIFY2(o.exitCode == 0, qPrintable(o.err));
    QVERIFY(o.out.contains(QLatin1String("closed raw file 0")));
    // Removed so the folder is empty again for the slots that follow.
    QFile::remove(folder.path() + "/take.raw");
}

void TestCliProcess::logLinesOnStandardError()
{
    // Both runs give the server something to log; discover makes it log the camera enumeration
    // line looked for below, which may lag the client's exit by up to 5 s.
    QCOMPARE(runClient({"--port-base", QString::number(base), "nop", "127.0.0.1"}).exitCode, 0);
    QVERIFY(runClient({"--port-base", QString::number(base), "discover", "127.0.0.1"}).exitCode ==
            0);
    QVERIFY(waitForServerText(QStringLiteral("Received cam enum command from add [127.0.0.1]"),
                              5000));
    // Plain text: the stamp with its two spaces, then the message; no HTML.
    static const QRegularExpression line(
        QStringLiteral("^\\d{2,}:\\d{2}:\\d{2}:\\d{3}  Received cam enum command from add "
                       "\\[127\\.0\\.0\\.1\\], port \\d+\\.$"),
        QRegularExpression::MultilineOption);
    // With MultilineOption, ^ and $ match at each line of the collected log, so one exact line
    // among the others is enough; the stamp's hours take two or more digits.
    QVERIFY2(line.match(serverErr).hasMatch(), qPrintable(serverErr));
    QVERIFY(!serverErr.contains(QLatin1String("<font")));
}

void TestCliProcess::remoteRefuses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");

    // In remoteRefuses every "DL" becomes the temporary folder's path before the run; each row
    // must end with exit status 2 and name the offending value on standard error.
    QTest::newRow("no adapter has the address")
        << QStringList{"--headless", "--listen", "203.0.113.7", "--port-base", "27398",
                       "--download-folder", "DL"}
        << 2 << "no network adapter has the address 203.0.113.7";
    QTest::newRow("bad option value") << QStringList{"--headless", "--sim-cameras", "9"} << 2
                                      << "--sim-cameras";
    QTest::newRow("unknown option") << QStringList{"--headles"} << 2 << "--headles";
    QTest::newRow("driver that does not load")
        << QStringList{"--headless", "--listen", "127.0.0.1", "--driver", "/nonexistent/drv.so",
                       "--download-folder", "DL"}
        << 2 << "/nonexistent/drv.so";
    QTest::newRow("driver without an operation")
        << QStringList{"--headless", "--listen", "127.0.0.1", "--driver",
                       ARVEX_TEST_DRIVER_MISSING_OP_PATH, "--download-folder", "DL"}
        << 2 << "getStatus";
}

void TestCliProcess::remoteRefuses()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    // replaceInStrings substitutes inside every argument, so no other argument of these rows may
    // contain "DL".
    args.replaceInStrings(QStringLiteral("DL"), folder.path());
    const Outcome o = runRemote(args);
    QCOMPARE(o.exitCode, exitCode);
    QVERIFY2(o.err.contains(err), qPrintable(o.err));

    // Every row also checks that --help and --version exit 0 and print to standard output.
    const Outcome help = runRemote({"--help"});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.contains(QLatin1String("--listen ADDRESS")));
    const Outcome version = runRemote({"--version"});
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.out.startsWith(QLatin1String("arvex-remote 1.00.06")));
}

void TestCliProcess::secondServerOnTakenPorts()
{
    // A second server asked for the shared server's own base must fail with exit status 1 and name
    // that port.
    const Outcome o = runRemote({"--headless", "--listen", "127.0.0.1", "--port-base",
                                 QString::number(base), "--download-folder", folder.path()});
    QCOMPARE(o.exitCode, 1);
    QVERIFY2(o.err.contains(QStringLiteral("port %1").arg(base)), qPrintable(o.err));
    // The first server still answers.
    QCOMPARE(runClient({"--port-base", QString::number(base), "nop", "127.0.0.1"}).exitCode, 0);
}

void TestCliProcess::loadedDriver()
{
    // The camera server then serves the library's camera, not the simulator's.
    QProcess other;
    QString why;
    // Started from seed + 100 so it looks for ports away from the shared server's.
    const quint16 otherBase =
        startServer(other, quint16(kPortSeed + 100), &why, {"--driver", ARVEX_TEST_DRIVER_PATH});
    QVERIFY2(otherBase != 0, qPrintable(why));
    const Outcome o = runClient({"--port-base", QString::number(otherBase), "discover",
                                 "127.0.0.1"});
    QCOMPARE(o.exitCode, 0);
    QVERIFY2(o.out.contains(QLatin1String("camera: Arvex test camera")), qPrintable(o.out));
    ::kill(pid_t(other.processId()), SIGTERM);
    // After SIGTERM the driver-backed server must finish in time and exit with status 0; its
    // standard error is read only for the failure message.
    QVERIFY(other.waitForFinished(kProcessWaitMs));
    const QString otherErr = QString::fromLocal8Bit(other.readAllStandardError());
    QVERIFY2(other.exitCode() == 0, qPrintable(otherErr));
}

void TestCliProcess::stopsCleanlyOnSigterm()
{
    // Opened first, so that the stop has a device to close.
    QCOMPARE(runClient({"--port-base", QString::number(base), "open", "127.0.0.1"}).exitCode, 0);
    ::kill(pid_t(server.processId()), SIGTERM);
    QVERIFY(server.waitForFinished(kProcessWaitMs));
    // The server must stop on SIGTERM by itself rather than be killed: a normal exit with status
    // 0, and "arvex-remote: stopped" on standard error.
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);
    serverErr += QString::fromLocal8Bit(server.readAllStandardError());
    QVERIFY2(serverErr.contains(QLatin1String("arvex-remote: stopped")), qPrintable(serverErr));

    // The ports are free again, and nothing answers there any more.
    QVERIFY(udpPortIsFree(base));
    // With the server gone a nop must time out: exit status 1, and the message names port base
    // itself, where camera-channel requests go, and the 200 ms.
    const Outcome o = runClient({"--port-base", QString::number(base), "--timeout", "200", "nop",
                                 "127.0.0.1"});
    QCOMPARE(o.exitCode, 1);
    QVERIFY2(o.err.contains(QStringLiteral("no reply from 127.0.0.1 port %1 within 200 ms")
                                .arg(base)),
             qPrintable(o.err));
}

QTEST_GUILESS_MAIN(TestCliProcess)
#include "tst_cliprocess.moc"
