// arvex-client's recording commands: the command line they accept, and a
// recording made, watched, stopped, listed and read back through them against
// both real servers of the headless runner on 127.0.0.1 (simulated camera).
#include "clientcli.h"

#include "adapters.h"
#include "drivertable.h"
#include "headless.h"
#include "loopbackservers.h"
#include "testpattern.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Ports of this program: 34000 and up (tests/w2d/CMakeLists.txt).
constexpr quint16 kPortSeed = 34000;

// Result of one in-process client run. exit stays -1 until parsing or runClient sets it, and out
// and err collect what the client wrote.
struct Run {
    int exit = -1;
    QString out;
    QString err;
};

}  // namespace

class TestW2dClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void parse_data();
    void parse();
    void recordWatchStopList();
    void refusals_data();
    void refusals();

private:
    Run client(const QStringList &words);

    QTemporaryDir temp;
    QString root;
    RunOptions options;
    std::unique_ptr<HeadlessServers> servers;
};

void TestW2dClient::initTestCase()
{
    QVERIFY(temp.isValid());
    // The canonical root is used because the recorded file is later checked at root + "/e/...",
    // and the server reports paths below these folders.
    root = QFileInfo(temp.path()).canonicalFilePath();
    options.downloadFolder = root + QStringLiteral("/downloads");
    options.volumes = {{'D', root + QStringLiteral("/d")}, {'E', root + QStringLiteral("/e")}};
    QString error;
    // options is passed by pointer. client() later takes options.portBase from it for every
    // invocation.
    servers = startLoopbackServers(&options, kPortSeed, &error);
    // A machine without a loopback adapter skips the whole test case instead of failing.
    if (!servers && error == QLatin1String(kNoLoopbackAdapter))
        QSKIP(kNoLoopbackAdapter);
    QVERIFY2(servers, qPrintable(error));
    // The simulated camera produces a frame every 1000 µs. The option call must return 0 here.
    QCOMPARE(activeDriver().setDriverOption(nullptr, ARVEX_OPTION_SIM_FRAME_US, 1000, 0), 0u);
}

void TestW2dClient::cleanupTestCase()
{
    // Stops both servers before the temporary folder they write into is removed.
    servers.reset();
}

// Runs arvex-client in this process, with the servers' port base and a 3000 ms timeout put in
// front of the given words. This way each test names only the command and its arguments.
Run TestW2dClient::client(const QStringList &words)
{
    QStringList argv = {QStringLiteral("arvex-client"), QStringLiteral("--port-base"),
                        QString::number(options.portBase), QStringLiteral("--timeout"),
                        QStringLiteral("3000")};
    argv += words;
    Run run;
    ClientInvocation inv;
    QString error;
    // A parse failure becomes ExitUsage with the parser's message in err. The server is not
    // contacted at all.
    if (!parseClientArguments(argv, &inv, &error)) {
        run.exit = ExitUsage;
        run.err = error;
        return run;
    }
    // Loopback-only is set on the parsed invocation rather than passed as a command-line word.
    inv.loopbackOnly = true;
    // Both streams write into run's strings, so the caller sees everything runClient printed.
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.exit = runClient(inv, out, err);
    return run;
}

void TestW2dClient::parse_data()
{
    // error is a fragment that must occur in the parser's message. An empty error means the words
    // must be accepted.
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("error");  // empty: accepted

    const QString a = QStringLiteral("127.0.0.1");
    // The address may come before or after the action. --folder takes its value either as the next
    // word or after "=".
    QTest::newRow("start, action first")
        << QStringList{"w2d", "start", a, "--folder", "Rec\\Take1", "--volumes", "D,E",
                       "--options", "0x10"}
        << "";
    QTest::newRow("start, address first")
        << QStringList{"w2d", a, "start", "--folder=Rec/Take1"} << "";
    QTest::newRow("stop") << QStringList{"w2d", "stop", a} << "";
    QTest::newRow("progress watched") << QStringList{"w2d", "progress", a, "--watch", "3"} << "";
    QTest::newRow("save-raw") << QStringList{"save-raw", a, "E:\\Rec\\x.raw", "--from", "2",
                                             "--count", "5", "--folder-chars", "6"}
                              << "";
    QTest::newRow("start without folder") << QStringList{"w2d", "start", a} << "needs --folder";
    // Five letters are given without commas; "D,E" above shows the comma form. Either way more
    // than four volumes is refused.
    QTest::newRow("five volumes") << QStringList{"w2d", "start", a, "--folder", "x", "--volumes",
                                                 "DEFGH"}
                                  << "one to four";
    QTest::newRow("volume that is no letter")
        << QStringList{"w2d", "start", a, "--folder", "x", "--volumes", "D,1"} << "--volumes";
    QTest::newRow("unknown action") << QStringList{"w2d", "jump", a} << "not start, stop or progress";
    QTest::newRow("no action") << QStringList{"w2d", a} << "start, stop or progress";
    // stop accepts --folder, with which it looks up the recording, whereas progress below refuses
    // it.
    QTest::newRow("stop looks the recording up") << QStringList{"w2d", "stop", a, "--folder", "x"}
                                                 << "";
    QTest::newRow("progress takes no folder")
        << QStringList{"w2d", "progress", a, "--folder", "x"} << "w2d progress takes no --folder";
    QTest::newRow("watch 0") << QStringList{"w2d", "progress", a, "--watch", "0"} << "--watch";
    QTest::newRow("save-raw without path") << QStringList{"save-raw", a} << "needs the path";
    // The folder-chars count must stay below 512. The path itself is limited to 511 characters, as
    // the next row shows with 512.
    QTest::newRow("folder-chars past the field")
        << QStringList{"save-raw", a, "x", "--folder-chars", "512"} << "--folder-chars";
    QTest::newRow("path too long")
        << QStringList{"save-raw", a, QString(512, 'p')} << "at most 511";
    // The euro sign has no Latin-1 code, and the path travels as Latin-1 bytes.
    QTest::newRow("path not Latin-1") << QStringList{"save-raw", a, QString::fromUtf8("Aufnahme\u20ac")}
                                      << "cannot take";
    // w2d options such as --folder belong to w2d and save-raw alone, and --raw is refused on w2d.
    QTest::newRow("other command takes no w2d option")
        << QStringList{"open", a, "--folder", "x"} << "open takes no --folder";
    QTest::newRow("w2d takes no --raw")
        << QStringList{"w2d", "stop", a, "--raw", "1"} << "takes no --raw";
}

void TestW2dClient::parse()
{
    QFETCH(QStringList, words);
    QFETCH(QString, error);
    ClientInvocation inv;
    QString why;
    // Only the program name goes in front, with no port base or timeout, because this checks the
    // parser alone.
    const bool ok = parseClientArguments(QStringList{"arvex-client"} + words, &inv, &why);
    QCOMPARE(ok, error.isEmpty());
    if (!ok)
        QVERIFY2(why.contains(error), qPrintable(why));
    else
        QCOMPARE(inv.address, QStringLiteral("127.0.0.1"));
}

void TestW2dClient::recordWatchStopList()
{
    // The camera is opened with --memory 16 before any setting or recording command.
    Run run = client({"open", "127.0.0.1", "--memory", "16"});
    QVERIFY2(run.exit == ExitOk, qPrintable(run.err));

    // 256 x 256 x 8 bits: 64 KiB a frame, so a second of recording passes 1 MiB
    // even on a slow machine without filling the disk on a fast one.
    for (const char *setting : {"109", "110"}) {
        run = client({"set-setting", "127.0.0.1", setting, "256"});
        QVERIFY2(run.exit == ExitOk, qPrintable(run.err));
    }
    // Only E is asked for. The start output must confirm one volume and name the raw file as
    // Cli/Take.00.raw.
    run = client({"w2d", "start", "127.0.0.1", "--folder", "Cli\\Take", "--volumes", "E"});
    QVERIFY2(run.exit == ExitOk, qPrintable(run.err));
    // As the server resolved it: the folder below the volume, the volumes it
    // used, the file the raw-file server lists.
    QVERIFY2(run.out.contains(QLatin1String("write-to-disk started: folder Cli/Take below each "
                                            "chosen volume")),
             qPrintable(run.out));
    QVERIFY2(run.out.contains(QLatin1String("the server records on 1 volume (asked for E)")),
             qPrintable(run.out));
    // The captured number is the raw file's index. stop, raw-list, open --raw and read all reuse
    // it.
    const QRegularExpression listedAs(QStringLiteral("listed by the raw-file server as raw file "
                                                     "(\\d+) \\(Cli/Take\\.00\\.raw"));
    const QRegularExpressionMatch listed = listedAs.match(run.out);
    QVERIFY2(listed.hasMatch(), qPrintable(run.out));
    const QString number = listed.captured(1);

    // The recording is still running, so the last progress line must end in "recording".
    run = client({"w2d", "progress", "127.0.0.1", "--watch", "1"});
    QVERIFY2(run.exit == ExitOk, qPrintable(run.err));
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 2, qPrintable(run.out));
    QVERIFY(lines.last().contains(QLatin1String("on 1 volume, ")));
    QVERIFY(lines.last().endsWith(QLatin1String("recording")));

    // stop is given the same folder, and its report must name the same raw file number the start
    // announced.
    run = client({"w2d", "stop", "127.0.0.1", "--folder", "Cli\\Take"});
    QVERIFY2(run.exit == ExitOk, qPrintable(run.err));
    QVERIFY2(run.out.contains(QLatin1String("(the driver's last report: stopped)")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("kept: raw file %1 (Cli/Take.00.raw").arg(number)),
             qPrintable(run.out));
    // The file lies below the E volume's folder. It must reach 1 MiB, because recordingServed and
    // smallRecordingRemoved show a recording below 1 MiB is not kept.
    const QString file = root + "/e/Cli/Take.00.raw";
    QVERIFY(QFileInfo(file).size() >= 1048576);

    // --json comes before the command, and the reply is parsed as a JSON object with a rawFiles
    // array.
    run = client({"--json", "raw-list", "127.0.0.1"});
    QVERIFY2(run.exit == ExitOk, qPrintable(run.err));
    const QJsonObject list = QJsonDocument::fromJson(run.out.toUtf8()).object();
    // The number from the start output is used as the index into rawFiles.
    const QJsonObject entry = list.value("rawFiles").toArray().at(number.toInt()).toObject();
    QCOMPARE(entry.value("path").toString(), QStringLiteral("Cli/Take.00.raw"));
    QCOMPARE(entry.value("width").toInt(), 256);
    // Each frame is 256 × 256 = 65,536 bytes, and 16 frames make 1,048,576 bytes, the 1 MiB the
    // file was checked against.
    QVERIFY(entry.value("frames").toInt() >= 16);
    // The camera is closed before the raw file is opened by its number.
    QVERIFY(client({"close", "127.0.0.1"}).exit == ExitOk);

    // The recording's frame 1, served by the raw-file server, to a PNG.
    QVERIFY(client({"open", "127.0.0.1", "--raw", number}).exit == ExitOk);
    const QString png = root + "/frame1.png";
    // Source 2 reads from the raw file given by --raw rather than from the camera, and index 1
    // selects its frame 1.
    run = client({"read", "127.0.0.1", "--raw", number, "--source", "2", "--index", "1", "--out",
                  png});
    QVERIFY2(run.exit == ExitOk, qPrintable(run.err));
    QImage image(png);
    QCOMPARE(image.format(), QImage::Format_Grayscale8);
    QCOMPARE(image.size(), QSize(256, 256));
    std::vector<uint8_t> expected(256 * 256);
    // The expected pixels are the test pattern for frame 1 at 256 × 256 and 8 bits. They are
    // compared row by row through constScanLine, not as one block of the image's memory.
    renderTestPattern(expected.data(), 256, 256, 8, 1);
    for (int y = 0; y < 256; ++y)
        QVERIFY(std::memcmp(image.constScanLine(y), expected.data() + 256 * y, 256) == 0);
    QVERIFY(client({"close", "127.0.0.1", "--raw", number}).exit == ExitOk);
}

void TestW2dClient::refusals_data()
{
    QTest::addColumn<QStringList>("words");
    // These paths pass the client's own parser and reach the server, which must refuse them.
    QTest::newRow("w2d dotdot") << QStringList{"w2d", "start", "127.0.0.1", "--folder", "..\\x"};
    QTest::newRow("w2d other letter")
        << QStringList{"w2d", "start", "127.0.0.1", "--folder", "C:\\Windows\\x"};
    QTest::newRow("save-raw outside") << QStringList{"save-raw", "127.0.0.1", "/etc/x"};
    // The first six characters of "Rec/..a/x" are "Rec/..", so the announced folder ends in a
    // dotdot component.
    QTest::newRow("save-raw announced dotdot")
        << QStringList{"save-raw", "127.0.0.1", "Rec/..a/x", "--folder-chars", "6"};
}

void TestW2dClient::refusals()
{
    QFETCH(QStringList, words);
    // Refused for its path, not for a camera that is not open.
    QVERIFY(client({"open", "127.0.0.1"}).exit == ExitOk);
    const Run run = client(words);
    // A server refusal maps to ExitErrorResult. The message goes to err and nothing to out.
    QCOMPARE(run.exit, int(ExitErrorResult));
    QVERIFY2(run.err.contains(QLatin1String("refused by the server")), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
}

QTEST_GUILESS_MAIN(TestW2dClient)
#include "tst_w2d_client.moc"
