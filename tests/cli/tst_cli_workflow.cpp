// arvex-client as a new user runs it against arvex-remote --headless on
// 127.0.0.1 with the simulated camera: refusals while nothing is open, --json
// objects, sequences and streams written to files whose samples an
// independent reader checks, and a second recording refused.
#include "clirig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Ports of this test program: 30000 and up (see CMakeLists.txt).
constexpr quint16 kPortSeed = 30000;
// Limit for each client run, for the Python check and for the waits on recordings.
constexpr int kProcessWaitMs = 30000;

// The value at a dotted path ("settings.0.value") as text, "true" for true.
QString jsonAt(QJsonValue value, const QString &path)
{
    // A key that parses as a number indexes an array and is looked up as a plain key on an object;
    // a missing step leaves an empty value, so the result is an empty string and the comparison
    // fails.
    for (const QString &key : path.split(QLatin1Char('.'))) {
        bool isIndex = false;
        const int index = key.toInt(&isIndex);
        value = isIndex && value.isArray() ? value.toArray().at(index) : value.toObject().value(key);
    }
    return value.toVariant().toString();
}

// The last line of standard output as a JSON object.
QJsonObject lastJson(const QString &out)
{
    // Only the last line is parsed, after any progress lines; text that isn't a JSON object gives
    // an empty object.
    const QStringList lines = out.trimmed().split(QLatin1Char('\n'));
    return QJsonDocument::fromJson(lines.last().toUtf8()).object();
}

// One line of the image check: format, WxH size, sample depth, the sBIT value (0 without the
// chunk) and the pattern's c.
struct Checked {
    QString format;
    QString size;
    int depth = 0;
    int sbit = 0;
    int offset = 0;  // c of the pattern
};

}  // namespace

// Slots run in declaration order on one server: closedDevice runs before json opens the camera,
// and later tests open it again themselves.
class TestCliWorkflow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void closedDevice_data();
    void closedDevice();
    void json_data();
    void json();
    void sequences_data();
    void sequences();
    void rawFileServedAgain();
    void stream();
    void secondRecordingRefused();

private:
    CliOutcome run(const QStringList &args);
    bool checkImages(int bits, const QStringList &files, QVector<Checked> *out, QString *why);
    bool recordFrames(int frames);

    QTemporaryDir folder;
    QString downloads;
    QProcess server;
    quint16 base = 0;
};

// Every call names the server's port base and a 2 s request timeout before the command's own
// arguments.
CliOutcome TestCliWorkflow::run(const QStringList &args)
{
    return runProgram(QStringLiteral(ARVEX_CLIENT_PATH),
                      QStringList{"--port-base", QString::number(base), "--timeout", "2000"} + args,
                      kProcessWaitMs);
}

// Reads the files with tests/cli/imagecheck.py (Python's standard library):
// the pattern v = (x + 2y + c) mod 2^bits in every sample.
bool TestCliWorkflow::checkImages(int bits, const QStringList &files, QVector<Checked> *out,
                                  QString *why)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(IMAGECHECK_PATH), QString::number(bits)} + files);
    // A run that doesn't finish in time or exits nonzero fails with Python's standard error as the
    // reason.
    if (!python.waitForFinished(kProcessWaitMs) || python.exitCode() != 0) {
        *why = QString::fromLocal8Bit(python.readAllStandardError());
        return false;
    }
    const QStringList lines =
        QString::fromLocal8Bit(python.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    // Each line must have six fields; the first is skipped and the other five fill a Checked.
    // Success needs one line for each file.
    for (const QString &line : lines) {
        const QStringList f = line.split(QLatin1Char(' '));
        if (f.size() != 6) {
            *why = line;
            return false;
        }
        out->append({f[1], f[2], f[3].toInt(), f[4].toInt(), f[5].toInt()});
    }
    return out->size() == files.size();
}

// Records `frames` frames into the camera's memory and waits for them.
bool TestCliWorkflow::recordFrames(int frames)
{
    // Starts a grab of `frames` frames, polls trigger-index every 50 ms until its output starts
    // with frames recorded: N, then stops the grab; a failed start or no match within 30 s gives
    // false.
    if (run({"grab", "start", "127.0.0.1", "--frames", QString::number(frames)}).exitCode != 0)
        return false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kProcessWaitMs) {
        const CliOutcome o = run({"trigger-index", "127.0.0.1"});
        if (o.out.startsWith(QStringLiteral("frames recorded: %1\n").arg(frames)))
            return run({"grab", "stop", "127.0.0.1"}).exitCode == 0;
        QTest::qWait(50);
    }
    return false;
}

void TestCliWorkflow::initTestCase()
{
    QVERIFY(folder.isValid());
    // The server saves and serves raw files in this folder; the port base it got is kept for every
    // run.
    downloads = folder.filePath(QStringLiteral("recordings"));
    QVERIFY(QDir().mkpath(downloads));
    QString why;
    base = startHeadlessServer(server, QStringLiteral(ARVEX_REMOTE_PATH), kPortSeed,
                               {"--download-folder", downloads}, kProcessWaitMs, &why);
    QVERIFY2(base != 0, qPrintable(QStringLiteral("no server started: ") + why));
}

void TestCliWorkflow::cleanupTestCase()
{
    stopHeadlessServer(server, kProcessWaitMs);
}

void TestCliWorkflow::closedDevice_data()
{
    // Rows: every command before any open, then all of them again after an open and close, then
    // the two raw-file rows, 11 x 2 + 2 = 24 in all.
    QTest::addColumn<bool>("opened");  // opened and closed again first
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");
    const QList<QStringList> commands = {
        {"get-param", "127.0.0.1", "35"},
        {"status", "127.0.0.1"},
        {"set-setting", "127.0.0.1", "3", "12"},
        {"set-param", "127.0.0.1", "14", "5"},
        {"set", "127.0.0.1", "bits=12"},
        {"geometry", "127.0.0.1"},
        {"live", "127.0.0.1", "on"},
        {"grab", "start", "127.0.0.1"},
        {"w2d", "start", "127.0.0.1", "--folder", "Rec"},
        {"read", "127.0.0.1", "--out", "x.png"},
        {"stream", "127.0.0.1", "--seconds", "1"},
    };
    // Before any open first: the rows run in order.
    for (const bool opened : {false, true}) {
        // Each command must be refused with exit code 3 and the same message.
        for (const QStringList &args : commands)
            QTest::addRow("%s: %s", opened ? "after close" : "before open",
                          qPrintable(args.join(' ')))
                << opened << args << "(result 9): the camera is not open\n  Open it first";
    }
    QTest::newRow("raw file: status") << false << QStringList{"status", "127.0.0.1", "--raw", "0"}
                                      << "(result 9): raw file 0 is not open";
    QTest::newRow("raw file: read")
        << false << QStringList{"read", "127.0.0.1", "--raw", "0", "--source", "2", "--out", "x.png"}
        << "(result 9): raw file 0 is not open";
}

void TestCliWorkflow::closedDevice()
{
    QFETCH(bool, opened);
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    if (opened) {
        // Open then close, so the camera has been seen but is closed when the command runs.
        QCOMPARE(run({"open", "127.0.0.1"}).exitCode, 0);
        QCOMPARE(run({"close", "127.0.0.1"}).exitCode, 0);
    }
    const CliOutcome o = run(args);
    QVERIFY2(o.exitCode == 3, qPrintable(o.out + o.err));
    QVERIFY2(o.err.contains(err), qPrintable(o.err));
    // Standard output must show no success either.
    QVERIFY2(!o.out.contains(QLatin1String("acknowledged")) && !o.out.contains(QLatin1String("started")),
             qPrintable(o.out));
}

void TestCliWorkflow::json_data()
{
    // The rows depend on each other, run in the order given.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("fields");  // path=value in the JSON object
    // In order: the first row opens the camera.
    QTest::newRow("open") << QStringList{"open", "127.0.0.1"} << 0
                          << QStringList{"ok=true", "target=camera", "camera.model=Vantrel Elm",
                                         "camera.maxWidth=1280"};
    // imageBytes 6144 = 64 x 48 x 2, with each 12-bit sample in two bytes.
    QTest::newRow("set, read back")
        << QStringList{"set", "127.0.0.1", "bits=12", "width=64", "height=48"} << 0
        << QStringList{"taken=true", "settings.0.name=bits", "settings.0.value=12",
                       "settings.1.value=64", "settings.2.value=48", "imageBytes=6144"};
    // Exit code 4 when the value isn't taken: the requested 9 comes back as 12.
    QTest::newRow("a value the camera did not take")
        << QStringList{"set-setting", "127.0.0.1", "3", "9"} << 4
        << QStringList{"ok=false", "taken=false", "requested=9", "value=12"};
    QTest::newRow("status") << QStringList{"status", "127.0.0.1"} << 0
                            << QStringList{"flags.0=open", "temperatureC=35", "words.5=350"};
    // rowBytes 128 = 64 samples of 2 bytes.
    QTest::newRow("geometry") << QStringList{"geometry", "127.0.0.1"} << 0
                              << QStringList{"width=64", "height=48", "bits=12", "rowBytes=128"};
    QTest::newRow("sensor block") << QStringList{"get-param", "127.0.0.1", "1013"} << 0
                                  << QStringList{"maxWidth=1280", "framesPerSecond=100"};
    QTest::newRow("discover") << QStringList{"discover", "127.0.0.1"} << 0
                              << QStringList{"cameraServer.camera.modelCode=52",
                                             "cameraServer.address=127.0.0.1"};
    // Index 99999 of source 1 doesn't exist: exit code 3 with result 7 and kind refused.
    QTest::newRow("no such frame")
        << QStringList{"read", "127.0.0.1", "--source", "1", "--index", "99999", "--out", "x.png"}
        << 3 << QStringList{"ok=false", "error.result=7", "error.kind=refused"};
}

void TestCliWorkflow::json()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, fields);
    // With --json the whole standard output must be one JSON object whose command is the first
    // argument.
    const CliOutcome o = run(args + QStringList{"--json"});
    QVERIFY2(o.exitCode == exitCode, qPrintable(o.out + o.err));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(o.out.toUtf8(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), qPrintable(o.out));
    QCOMPARE(document.object().value(QLatin1String("command")).toString(), args.first());
    for (const QString &field : fields) {
        // Split at the first =, so a value may itself contain one.
        const int at = field.indexOf(QLatin1Char('='));
        QCOMPARE(jsonAt(document.object(), field.left(at)), field.mid(at + 1));
    }
}

void TestCliWorkflow::sequences_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("depth");  // of the file's samples
    QTest::addColumn<int>("sbit");   // 0: no sBIT chunk
    // 12 and 10 bits are stored in 16-bit PNG samples with an sBIT chunk giving the real depth;
    // TIFF keeps the 12-bit values in 16-bit samples without one.
    QTest::newRow("PNG 12 bits scaled, sBIT 12") << 12 << "png" << 16 << 12;
    QTest::newRow("PNG 10 bits scaled, sBIT 10") << 10 << "png" << 16 << 10;
    QTest::newRow("PNG 8 bits as they are") << 8 << "png" << 8 << 0;
    QTest::newRow("PNG 16 bits as they are") << 16 << "png" << 16 << 0;
    QTest::newRow("TIFF 12 bits, raw values") << 12 << "tif" << 16 << 0;
    QTest::newRow("TIFF 8 bits") << 8 << "tiff" << 8 << 0;
}

void TestCliWorkflow::sequences()
{
    QFETCH(int, bits);
    QFETCH(QString, extension);
    QFETCH(int, depth);
    QFETCH(int, sbit);
    // Each row opens, sets its depth and records 6 memory frames again.
    QCOMPARE(run({"open", "127.0.0.1"}).exitCode, 0);
    const CliOutcome set =
        run({"set", "127.0.0.1", QStringLiteral("bits=%1").arg(bits), "width=64", "height=48"});
    QVERIFY2(set.exitCode == 0, qPrintable(set.out + set.err));
    QVERIFY(recordFrames(6));
    // %02d is filled in by the client: seq12_%02d.png gives seq12_02.png to seq12_04.png for
    // frames 2..4.
    const QString pattern = folder.filePath(QStringLiteral("seq%1_%02d.").arg(bits) + extension);
    const CliOutcome read = run({"read", "127.0.0.1", "--frames", "2..4", "--out", pattern});
    QVERIFY2(read.exitCode == 0, qPrintable(read.err));
    QVERIFY2(read.out.contains(QLatin1String("3 frames (2..4 of the memory recording)")),
             qPrintable(read.out));
    // Standard error must hold no carriage return.
    QVERIFY2(!read.err.contains(QLatin1Char('\r')), qPrintable(read.err));
    QStringList files;
    for (int frame = 2; frame <= 4; ++frame)
        files << folder.filePath(QStringLiteral("seq%1_%2.").arg(bits).arg(frame, 2, 10, QLatin1Char('0')) +
                                 extension);
    QVector<Checked> checked;
    QString why;
    QVERIFY2(checkImages(bits, files, &checked, &why), qPrintable(why));
    for (int i = 0; i < checked.size(); ++i) {
        // Both .tif and .tiff are reported as tiff.
        QCOMPARE(checked[i].format, extension.left(3) == QLatin1String("tif") ? QStringLiteral("tiff")
                                                                              : QStringLiteral("png"));
        QCOMPARE(checked[i].size, QStringLiteral("64x48"));
        QCOMPARE(checked[i].depth, depth);
        QCOMPARE(checked[i].sbit, sbit);
        // Memory frame n carries c = 3n.
        QCOMPARE(checked[i].offset, (3 * (2 + i)) % (1 << bits));
    }
}

void TestCliWorkflow::rawFileServedAgain()
{
    QCOMPARE(run({"open", "127.0.0.1"}).exitCode, 0);
    QCOMPARE(run({"set", "127.0.0.1", "bits=12", "width=64", "height=48"}).exitCode, 0);
    // Five memory frames, 0..4; frames 1..4 go into again.raw in the downloads folder.
    QVERIFY(recordFrames(5));
    // Into the raw-file server's folder: it lists and serves the file.
    const CliOutcome read = run({"read", "127.0.0.1", "--frames", "1..4", "--out",
                              QDir(downloads).filePath(QStringLiteral("again.raw"))});
    QVERIFY2(read.exitCode == 0, qPrintable(read.err));
    const CliOutcome list = run({"raw-list", "127.0.0.1", "--json"});
    QVERIFY2(list.exitCode == 0, qPrintable(list.err));
    int number = -1;
    // The matching entry's number is kept, and it must list 4 frames of 12 bits.
    for (const QJsonValue file : lastJson(list.out).value(QLatin1String("rawFiles")).toArray()) {
        if (file.toObject().value(QLatin1String("path")).toString().endsWith(QLatin1String("again.raw"))) {
            number = file.toObject().value(QLatin1String("number")).toInt();
            QCOMPARE(jsonAt(file, QStringLiteral("frames")), QStringLiteral("4"));
            QCOMPARE(jsonAt(file, QStringLiteral("bits")), QStringLiteral("12"));
        }
    }
    QVERIFY2(number >= 0, qPrintable(list.out));
    const QString raw = QString::number(number);
    // Opened by its number with --raw; reads from it use source 2.
    QCOMPARE(run({"open", "127.0.0.1", "--raw", raw}).exitCode, 0);
    const QString back = folder.filePath(QStringLiteral("back.tif"));
    const CliOutcome again =
        run({"read", "127.0.0.1", "--raw", raw, "--source", "2", "--index", "2", "--out", back});
    QVERIFY2(again.exitCode == 0, qPrintable(again.err));
    QCOMPARE(run({"close", "127.0.0.1", "--raw", raw}).exitCode, 0);
    QVector<Checked> checked;
    QString why;
    // Frame 2 of the file is memory frame 1 + 2 = 3, whose c is 3 x 3 = 9.
    QVERIFY2(checkImages(12, {back}, &checked, &why), qPrintable(why));
    // Frame 2 of the file is memory frame 3.
    QCOMPARE(checked[0].offset, 9);
}

void TestCliWorkflow::stream()
{
    QCOMPARE(run({"open", "127.0.0.1"}).exitCode, 0);
    QCOMPARE(run({"set", "127.0.0.1", "bits=10", "width=64", "height=48"}).exitCode, 0);
    const QString pattern = folder.filePath(QStringLiteral("stream%05d.png"));
    // 1.2 s with --json: one object line a second, then the summary object; files are numbered
    // from stream00000.png.
    const CliOutcome o = run({"stream", "127.0.0.1", "--seconds", "1.2", "--out", pattern, "--json"});
    QVERIFY2(o.exitCode == 0, qPrintable(o.err));
    QVERIFY2(!o.err.contains(QLatin1Char('\r')), qPrintable(o.err));
    const QStringList lines = o.out.trimmed().split(QLatin1Char('\n'));
    // One record a second, then the summary.
    QVERIFY2(lines.size() >= 2, qPrintable(o.out));
    // The first line must be a per-second record with a frame rate above 0.
    const QJsonObject second = QJsonDocument::fromJson(lines.first().toUtf8()).object();
    QCOMPARE(second.value(QLatin1String("event")).toString(), QStringLiteral("second"));
    QVERIFY(second.value(QLatin1String("framesPerSecond")).toDouble() > 0);
    const QJsonObject summary = lastJson(o.out);
    QCOMPARE(summary.value(QLatin1String("command")).toString(), QStringLiteral("stream"));
    const int frames = summary.value(QLatin1String("frames")).toInt();
    QVERIFY(frames > 0);
    const QJsonArray files = summary.value(QLatin1String("files")).toArray();
    // One file a frame; the last is numbered frames - 1, e.g. 30 frames end with stream00029.png.
    QCOMPARE(files.size(), frames);
    QVERIFY(QFileInfo::exists(files.first().toString()) && QFileInfo::exists(files.last().toString()));
    QCOMPARE(files.last().toString(), folder.filePath(QStringLiteral("stream%1.png")
                                                          .arg(frames - 1, 5, 10, QLatin1Char('0'))));
    QVector<Checked> checked;
    QString why;
    QVERIFY2(checkImages(10, {files.first().toString(), files.last().toString()}, &checked, &why),
             qPrintable(why));
    // A 10-bit stream written as PNG carries sBIT 10, as the sequence rows do.
    QCOMPARE(checked[0].sbit, 10);
}

void TestCliWorkflow::secondRecordingRefused()
{
    QCOMPARE(run({"open", "127.0.0.1"}).exitCode, 0);
    // Frames of 1.3 MB: the first one keeps the recording past the clean-up.
    QCOMPARE(run({"set", "127.0.0.1", "bits=8", "width=1280", "height=1024"}).exitCode, 0);
    // 1280 x 1024 x 1 byte = 1310720 bytes a frame, above 1 MiB = 1048576.
    const CliOutcome first = run({"w2d", "start", "127.0.0.1", "--folder", "First"});
    QVERIFY2(first.exitCode == 0, qPrintable(first.err));
    // While First runs, a second start is refused with exit code 3, and no Second file may appear.
    const CliOutcome second = run({"w2d", "start", "127.0.0.1", "--folder", "Second"});
    QVERIFY2(second.exitCode == 3, qPrintable(second.out + second.err));
    QVERIFY2(second.err.contains(QLatin1String("A recording is running")), qPrintable(second.err));
    // Waits for at least 3 written frames before stopping.
    QTRY_VERIFY_WITH_TIMEOUT(
        jsonAt(lastJson(run({"w2d", "progress", "127.0.0.1", "--json"}).out), "frames").toInt() >= 3,
        kProcessWaitMs);
    const CliOutcome stop = run({"w2d", "stop", "127.0.0.1"});
    QVERIFY2(stop.exitCode == 0, qPrintable(stop.err));
    QVERIFY(!QFileInfo::exists(QDir(downloads).filePath(QStringLiteral("Second.00.raw"))));
    const CliOutcome list = run({"raw-list", "127.0.0.1"});
    QVERIFY2(list.out.contains(QLatin1String("First.00.raw")), qPrintable(list.out));
    QVERIFY2(!list.out.contains(QLatin1String("Second")), qPrintable(list.out));
    // The first recording reads back.
    const QJsonArray files = lastJson(run({"raw-list", "127.0.0.1", "--json"}).out)
                                 .value(QLatin1String("rawFiles"))
                                 .toArray();
    QString raw;
    // The number comes back as text from jsonAt and is passed on as it is.
    for (const QJsonValue file : files) {
        if (jsonAt(file, QStringLiteral("path")).endsWith(QLatin1String("First.00.raw")))
            raw = jsonAt(file, QStringLiteral("number"));
    }
    QVERIFY(!raw.isEmpty());
    QCOMPARE(run({"open", "127.0.0.1", "--raw", raw}).exitCode, 0);
    // Frame 2 of the first recording must read back through the raw-file server.
    const CliOutcome read = run({"read", "127.0.0.1", "--raw", raw, "--source", "2", "--index", "2",
                              "--out", folder.filePath(QStringLiteral("first.png"))});
    QVERIFY2(read.exitCode == 0, qPrintable(read.err));
    QCOMPARE(run({"close", "127.0.0.1", "--raw", raw}).exitCode, 0);
}

QTEST_GUILESS_MAIN(TestCliWorkflow)
#include "tst_cli_workflow.moc"
