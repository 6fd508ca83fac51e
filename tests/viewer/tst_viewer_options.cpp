// arvex-viewer's command line: what each option sets, and the refusals
// (exit status 2 in the program) with a reason that names the option.
#include "viewoptions.h"

#include <QtTest>

// Registers Outcome so that it can serve as a column type in the test data.
Q_DECLARE_METATYPE(ParsedOptions::Outcome)

class TestViewerOptions : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void TestViewerOptions::parse_data()
{
    using O = ParsedOptions::Outcome;
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<O>("outcome");
    // The row's text only has to appear somewhere in p.text; an empty string matches any text.
    QTest::addColumn<QString>("text");  // in the help, version or error
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("portBase");
    // Compared with rawFile.value_or(-1), so -1 stands for "no --raw given".
    QTest::addColumn<int>("raw");  // -1: none
    QTest::addColumn<bool>("live");
    QTest::addColumn<int>("afterFrames");

    // The defaults: no address, port base 0, no raw file, not live, and afterFrames 1.
    QTest::newRow("nothing: the window alone") << QStringList{} << O::Run << "" << "" << 0 << -1 << false << 1;
    QTest::newRow("address and port base")
        << QStringList{"--address", "127.0.0.1", "--port-base", "2030"} << O::Run << "" << "127.0.0.1" << 2030
        << -1 << false << 1;
    QTest::newRow("live") << QStringList{"--address", "localhost", "--live"} << O::Run << "" << "localhost" << 0
                          << -1 << true << 1;
    QTest::newRow("raw file") << QStringList{"--raw", "3"} << O::Run << "" << "" << 0 << 3 << false << 1;
    QTest::newRow("screenshot after frames")
        << QStringList{"--live", "--screenshot", "/tmp/x.png", "--after-frames", "25"} << O::Run << "" << ""
        << 0 << -1 << true << 25;
    QTest::newRow("help") << QStringList{"--help"} << O::Help << "--after-frames" << "" << 0 << -1 << false << 1;
    QTest::newRow("version") << QStringList{"--version"} << O::Version << "arvex-viewer " << "" << 0 << -1
                             << false << 1;

    QTest::newRow("port base 0") << QStringList{"--port-base", "0"} << O::Error << "--port-base" << "" << 0 << -1
                                 << false << 1;
    // 65535 is refused; going by the row name, no port above it is left for the raw-file server.
    QTest::newRow("port base without room for the raw-file server")
        << QStringList{"--port-base", "65535"} << O::Error << "--port-base" << "" << 0 << -1 << false << 1;
    QTest::newRow("port base not a number") << QStringList{"--port-base", "10x"} << O::Error << "--port-base"
                                            << "" << 0 << -1 << false << 1;
    // Both a sign and 65536 are refused for --raw.
    QTest::newRow("signed raw number") << QStringList{"--raw", "-1"} << O::Error << "--raw" << "" << 0 << -1
                                       << false << 1;
    QTest::newRow("raw number too large") << QStringList{"--raw", "65536"} << O::Error << "--raw" << "" << 0
                                          << -1 << false << 1;
    // An address of whitespace alone counts as empty.
    QTest::newRow("empty address") << QStringList{"--address", " "} << O::Error << "--address" << "" << 0 << -1
                                   << false << 1;
    // A screenshot needs something to show, so it requires --live or --raw.
    QTest::newRow("screenshot with nothing to show")
        << QStringList{"--screenshot", "/tmp/x.png"} << O::Error << "--live or --raw" << "" << 0 << -1 << false
        << 1;
    // --after-frames is refused unless --screenshot is given too.
    QTest::newRow("after-frames without screenshot")
        << QStringList{"--live", "--after-frames", "3"} << O::Error << "--screenshot" << "" << 0 << -1 << false
        << 1;
    QTest::newRow("no frames") << QStringList{"--live", "--screenshot", "x.png", "--after-frames", "0"}
                               << O::Error << "--after-frames" << "" << 0 << -1 << false << 1;
    // The error only has to contain "frames", which the option's name does.
    QTest::newRow("unknown option") << QStringList{"--frames"} << O::Error << "frames" << "" << 0 << -1 << false
                                    << 1;
    QTest::newRow("stray argument") << QStringList{"127.0.0.1"} << O::Error << "127.0.0.1" << "" << 0 << -1
                                    << false << 1;
}

void TestViewerOptions::parse()
{
    QFETCH(QStringList, args);
    QFETCH(ParsedOptions::Outcome, outcome);
    QFETCH(QString, text);
    QFETCH(QString, address);
    QFETCH(int, portBase);
    QFETCH(int, raw);
    QFETCH(bool, live);
    QFETCH(int, afterFrames);

    // The parser expects the program name first, as in argv.
    const ParsedOptions p = parseViewerOptions(QStringList{"arvex-viewer"} + args);
    QCOMPARE(p.outcome, outcome);
    QVERIFY2(p.text.contains(text), qPrintable(p.text));
    // Help, version and error outcomes carry only text, so their options are not checked.
    if (outcome != ParsedOptions::Outcome::Run)
        return;
    QCOMPARE(p.options.address, address);
    QCOMPARE(int(p.options.portBase), portBase);
    QCOMPARE(p.options.rawFile.value_or(-1), raw);
    QCOMPARE(p.options.live, live);
    QCOMPARE(p.options.afterFrames, afterFrames);
}

QTEST_GUILESS_MAIN(TestViewerOptions)
#include "tst_viewer_options.moc"
