// arvex-client's named parameter, settings and status commands as programs:
// the real arvex-client against arvex-remote --headless on 127.0.0.1 with
// the simulated camera, their output and exit statuses.
#include "clirig.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Ports of this test program: 29400 and up (see CMakeLists.txt).
constexpr quint16 kPortSeed = 29400;
// The wait limit for each client run and for starting or stopping the server.
constexpr int kProcessWaitMs = 15000;

}  // namespace

class TestCommandsCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void settingsRoundTrip();
    void commands_data();
    void commands();
    void noServer();

private:
    // Runs the client with the given arguments and collects its exit code and both output streams.
    CliOutcome run(const QStringList &args, quint16 portBase = 0);

    // Passed to the server as its download folder, so the server writes into a temporary
    // directory.
    QTemporaryDir folder;
    QProcess server;
    // The port base the server actually started on. It stays 0 until initTestCase succeeds, and
    // run uses it whenever no other base is given.
    quint16 base = 0;
};

// Prepends --port-base and a 500 ms --timeout to the arguments. A portBase of 0 selects the
// server's own base.
CliOutcome TestCommandsCli::run(const QStringList &args, quint16 portBase)
{
    return runProgram(QStringLiteral(ARVEX_CLIENT_PATH),
                      QStringList{"--port-base", QString::number(portBase ? portBase : base),
                                  "--timeout", "500"} +
                          args,
                      kProcessWaitMs);
}

// One server serves every test function, and the camera is opened once here. Qt runs the test
// slots in declaration order, so commands sees the settings that settingsRoundTrip left behind.
void TestCommandsCli::initTestCase()
{
    QVERIFY(folder.isValid());
    QString why;
    base = startHeadlessServer(server, QStringLiteral(ARVEX_REMOTE_PATH), kPortSeed,
                               {"--download-folder", folder.path()}, kProcessWaitMs, &why);
    // startHeadlessServer returns 0 when it fails, and "why" carries its reason into the failure
    // message.
    QVERIFY2(base != 0, qPrintable(QStringLiteral("no server started: ") + why));
    const CliOutcome o = run({"open", "127.0.0.1", "--memory", "16"});
    QVERIFY2(o.exitCode == 0, qPrintable(o.err));
}

void TestCommandsCli::cleanupTestCase()
{
    stopHeadlessServer(server, kProcessWaitMs);
}

void TestCommandsCli::settingsRoundTrip()
{
    struct Step {
        QStringList args;
        int exitCode;
        QString out;
    };
    // Each step depends on the state the previous steps left. Width 640 with height 1024 gives 640
    // * 1024 * 2 = 1310720 image bytes. Flash keeps 640 and 12 bits across the default reset to
    // 1280 and 8 bits, and the read from flash brings them back.
    const QList<Step> steps = {
        {{"set-setting", "127.0.0.1", "3", "12"}, 0, "setting 3 (bits): 12\n"},
        {{"set-setting", "127.0.0.1", "109", "640"}, 0, "setting 109 (width): 640\n"},
        {{"get-setting", "127.0.0.1", "109"}, 0, "setting 109 (width): 640\n"},
        {{"get-setting", "127.0.0.1", "110"}, 0, "setting 110 (height): 1024\n"},
        {{"refresh-settings", "127.0.0.1"}, 0, "image bytes: 1310720\n"},
        // Refused by the camera: read back, the camera's value printed, exit 4.
        {{"set-setting", "127.0.0.1", "3", "11"}, 4, "(asked for 11; the camera kept 12)"},
        {{"get-setting", "127.0.0.1", "3"}, 0, "setting 3 (bits): 12\n"},
        {{"flash", "127.0.0.1", "write"}, 0, "settings written to the camera's flash"},
        {{"command", "127.0.0.1", "read-default-settings"}, 0, "acknowledged, result 0"},
        {{"get-setting", "127.0.0.1", "109"}, 0, "setting 109 (width): 1280\n"},
        {{"get-setting", "127.0.0.1", "3"}, 0, "setting 3 (bits): 8\n"},
        {{"flash", "127.0.0.1", "read"}, 0,
         "settings read from the camera's flash; format now: 640 x 1024 at 12 bits"},
        {{"get-setting", "127.0.0.1", "109"}, 0, "setting 109 (width): 640\n"},
    };
    for (const Step &step : steps) {
        const CliOutcome o = run(step.args);
        // The expected text is matched with contains, so a fragment without a newline matches
        // anywhere in the output.
        QVERIFY2(o.exitCode == step.exitCode, qPrintable(step.args.join(' ') + ": " + o.err));
        QVERIFY2(o.out.contains(step.out), qPrintable(step.args.join(' ') + ": " + o.out));
    }
}

void TestCommandsCli::commands_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // expected in standard output
    QTest::addColumn<QString>("err");  // expected in standard error

    QTest::newRow("text parameter") << QStringList{"get-param", "127.0.0.1", "35"} << 0
                                    << "parameter 35: \"Arvex simulated camera 0" << "";
    // The id may be given in hex: 0xe is printed as 14.
    QTest::newRow("numeric parameter") << QStringList{"get-param", "127.0.0.1", "0xe"} << 0
                                       << "parameter 14: 1280 (second value 0)\n" << "";
    // -1 is accepted and printed as 4294967295.
    QTest::newRow("set parameter") << QStringList{"set-param", "127.0.0.1", "500", "-1"} << 0
                                   << "parameter 500: 4294967295\n" << "";
    QTest::newRow("status") << QStringList{"status", "127.0.0.1"} << 0
                            << "state: open\nframes in memory: 0" << "";
    QTest::newRow("live on") << QStringList{"live", "127.0.0.1", "on"} << 0
                             << "live mode: on\n" << "";
    QTest::newRow("live off") << QStringList{"live", "127.0.0.1", "off"} << 0
                              << "live mode: off\n" << "";
    QTest::newRow("geometry") << QStringList{"geometry", "127.0.0.1"} << 0
                              << "streaming geometry: " << "";
    QTest::newRow("calibration progress") << QStringList{"calib-progress", "127.0.0.1"} << 0
                                          << "calibration: no progress reported\n" << "";
    QTest::newRow("reset") << QStringList{"reset", "127.0.0.1"} << 0
                           << "the camera reset: live mode off, memory emptied\n"
                           << "";
    // No raw file is open: the server refuses both (9).
    QTest::newRow("geometry of no raw file") << QStringList{"geometry", "127.0.0.1", "--raw", "0"}
                                             << 3 << "" << "(result 9): raw file 0 is not open\n  Open it first: arvex-client open";
    QTest::newRow("status of no raw file") << QStringList{"status", "127.0.0.1", "--raw", "0"} << 3
                                           << "" << "(result 9): raw file 0 is not open";
    // Rows with exit code 2 fail the client's own argument checks. Their empty expected output
    // matches any output, because every string contains the empty string.
    QTest::newRow("live without a word") << QStringList{"live", "127.0.0.1"} << 2 << ""
                                         << "usage: live ADDRESS on|off";
    QTest::newRow("live maybe") << QStringList{"live", "127.0.0.1", "maybe"} << 2 << ""
                                << "\"maybe\" is neither on nor off";
    QTest::newRow("flash with a number") << QStringList{"flash", "127.0.0.1", "1"} << 2 << ""
                                         << "neither read nor write";
    QTest::newRow("get-param without an id") << QStringList{"get-param", "127.0.0.1"} << 2 << ""
                                             << "needs 1 number";
    QTest::newRow("set-setting with junk") << QStringList{"set-setting", "127.0.0.1", "3", "12x"}
                                           << 2 << "" << "\"12x\" is not a 32-bit number";
    QTest::newRow("status with an argument") << QStringList{"status", "127.0.0.1", "1"} << 2 << ""
                                             << "takes no arguments";
}

void TestCommandsCli::commands()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const CliOutcome o = run(args);
    QVERIFY2(o.exitCode == exitCode, qPrintable(o.out + o.err));
    QVERIFY2(o.out.contains(out), qPrintable(o.out));
    QVERIFY2(o.err.contains(err), qPrintable(o.err));
}

void TestCommandsCli::noServer()
{
    quint16 silent = 0;
    // Searches from the seed plus 200 to below the seed plus 300 in steps of 2, for a port p with
    // p + 1 also free. With no server on that pair, the client can only time out.
    for (quint16 p = quint16(kPortSeed + 200); p < kPortSeed + 300 && !silent; p += 2) {
        if (udpPortIsFree(p) && udpPortIsFree(quint16(p + 1)))
            silent = p;
    }
    QVERIFY(silent != 0);
    const CliOutcome o = run({"status", "127.0.0.1"}, silent);
    // Exit code 1 with "no reply" and empty standard output is how the client reports a server
    // that never answers.
    QCOMPARE(o.exitCode, 1);
    QVERIFY2(o.err.contains(QLatin1String("no reply")), qPrintable(o.err));
    QVERIFY(o.out.isEmpty());
}

QTEST_GUILESS_MAIN(TestCommandsCli)
#include "tst_commands_cli.moc"
