// arvex-remote --headless --driver aravis serving Aravis' fake GigE Vision
// camera, driven through the public client API, in a private network
// namespace: discovery, formats read back and the ramp pixel for pixel, the
// memory recording by index, write-to-disk served by the raw-file server, and
// the camera killed mid-session.
#include "aravistestkit.h"

#include "arvex/client.h"
#include "rawfile.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Ports of this test program (inside its own namespace): 28600, 28601.
constexpr quint16 kPortBase = 28600;
constexpr uint32_t kSetDeviceValue = 69;  // CMD_SET_DEVICE_VALUE
constexpr uint32_t kValueFrameRate = 0;
constexpr uint32_t kStatusGrabbing = 0x4;

// Builds read options for one source; index defaults to 0, which the live reads pass, and is the
// frame number for ImageSource::Index.
arvex::ReadOptions source(arvex::ImageSource from, uint32_t index = 0)
{
    arvex::ReadOptions options;
    options.source = from;
    options.index = index;
    return options;
}

// Start of the image's pixel buffer, in the form matchFakeRamp takes it.
const uint8_t *bytes(const arvex::Image &image) { return image.pixels.data(); }

}  // namespace

// Slots run in declaration order against the one fake camera and the one server started in
// initTestCase; each test makes its own session and closes the camera at its end.
class TestAravisEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void discoverOpenAndRamp_data();
    void discoverOpenAndRamp();
    void memoryGrabByIndex();
    void writeToDiskServedAsRawFile();
    void cameraKilledMidSession();

private:
    arvex::Session connect(int timeoutMs = 2000);
    bool setFormat(arvex::Session &session, uint32_t bits, uint32_t width, uint32_t height);

    // Holds server.log, the downloads folder and the folder d that the server serves as volume D;
    // all of it goes when the test object does.
    QTemporaryDir folder;
    FakeCamera fake;
    QProcess server;
};

// Skips instead of failing when the network isn't loopback-only or the fake camera program is
// missing.
void TestAravisEndToEnd::initTestCase()
{
    QString why;
    if (!onlyLoopback(&why))
        QSKIP(qPrintable(why));
    if (FakeCamera::program().isEmpty())
        QSKIP("arv-fake-gv-camera-0.8 is not installed (Debian: aravis-tools)");
    QVERIFY(folder.isValid());
    QString error;
    QVERIFY2(fake.start(&error), qPrintable(error));
    // Both channels go to server.log, so no pipe fills while the test never reads the server's
    // output.
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.setStandardOutputFile(folder.filePath(QStringLiteral("server.log")));
    // "aravis" is found in the build tree beside the program.
    server.start(QStringLiteral(ARVEX_REMOTE_PATH),
                 {QStringLiteral("--headless"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
                  QStringLiteral("--port-base"), QString::number(kPortBase), QStringLiteral("--driver"),
                  QStringLiteral("aravis"), QStringLiteral("--download-folder"),
                  folder.filePath(QStringLiteral("downloads")), QStringLiteral("--volume"),
                  QStringLiteral("D=") + folder.filePath(QStringLiteral("d")), QStringLiteral("--log")});
    QVERIFY(server.waitForStarted(5000));
    arvex::Session session = connect();
    QVERIFY(session.connected());
    QElapsedTimer timer;
    timer.start();
    // Retried for up to 20 s while describeCamera gives no value, and given up early if the server
    // exits; the camera text must then start with the fake camera's name.
    std::optional<arvex::DeviceDescription> camera;
    while (!camera && timer.elapsed() < 20000 && server.state() == QProcess::Running) {
        if (auto described = session.describeCamera())
            camera = *described;
    }
    QVERIFY2(camera, "the camera server never listed the fake camera");
    QVERIFY2(QString::fromStdString(camera->text).startsWith(QLatin1String("Aravis Fake GV01")),
             camera->text.c_str());
}

// The server must end normally with exit code 0 on terminate, so a crash on shutdown fails the
// run; the fake camera is stopped in any case.
void TestAravisEndToEnd::cleanupTestCase()
{
    if (server.state() == QProcess::Running) {
        server.terminate();
        QVERIFY(server.waitForFinished(15000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
    }
    fake.stop();
}

// Returns the session even when connecting fails; callers check connected() or let their first
// request fail. The port base must match the server's --port-base.
arvex::Session TestAravisEndToEnd::connect(int timeoutMs)
{
    arvex::Session session;
    arvex::SessionOptions options;
    options.portBase = kPortBase;
    options.timeoutMs = timeoutMs;
    options.packetSize = 8192;
    options.loopbackOnly = true;
    session.connect("127.0.0.1", options);
    return session;
}

// Applies bits, width and height in that order and returns false at the first one that gets no
// answer or that the camera doesn't take, leaving the later ones unapplied.
bool TestAravisEndToEnd::setFormat(arvex::Session &session, uint32_t bits, uint32_t width,
                                   uint32_t height)
{
    for (const auto &[name, value] : {std::pair<const char *, uint32_t>{"bits", bits},
                                      {"width", width}, {"height", height}}) {
        const auto applied = session.applySetting(name, value);
        if (!applied || !applied->taken())
            return false;
    }
    return true;
}

void TestAravisEndToEnd::discoverOpenAndRamp_data()
{
    QTest::addColumn<uint32_t>("bits");
    QTest::addColumn<uint32_t>("width");
    QTest::addColumn<uint32_t>("height");
    QTest::newRow("Mono8 640x480") << 8u << 640u << 480u;
    QTest::newRow("Mono16 1280x1024") << 16u << 1280u << 1024u;
    // An odd width: 333 pixels of 3 bytes make 999 bytes a row.
    QTest::newRow("RGB8 333x111") << 24u << 333u << 111u;
}

void TestAravisEndToEnd::discoverOpenAndRamp()
{
    QFETCH(uint32_t, bits);
    QFETCH(uint32_t, width);
    QFETCH(uint32_t, height);
    arvex::Session session = connect();
    const auto opened = session.openCamera(64);
    QVERIFY2(opened, opened.error().message.c_str());
    QVERIFY(setFormat(session, bits, width, height));
    // A size past the sensor: the camera keeps a size it can give, read back.
    const auto refused = session.applySetting("width", 5000);
    QVERIFY(refused);
    // The width read back is the one set just before, e.g. 640 in the Mono8 row, not 5000.
    QCOMPARE(refused->value, width);
    // Two live frames in a row, each checked for the set format and for the fake ramp pixel for
    // pixel.
    for (int i = 0; i < 2; ++i) {
        const auto image = session.readImage(source(arvex::ImageSource::Live));
        QVERIFY2(image, image.error().message.c_str());
        QCOMPARE(image->info.width, width);
        QCOMPARE(image->info.height, height);
        QCOMPARE(image->info.bits, bits);
        QString why;
        QVERIFY2(matchFakeRamp(bytes(*image), width, height, bits, &why), qPrintable(why));
    }
    QVERIFY(session.close());
}

void TestAravisEndToEnd::memoryGrabByIndex()
{
    arvex::Session session = connect();
    QVERIFY(session.openCamera(64));
    QVERIFY(setFormat(session, 8, 200, 100));
    // Frame rate 100, so the ten frames take about 0.1 s against the 10 s wait below.
    QVERIFY(session.command(kSetDeviceValue, {kValueFrameRate, 100}));
    QVERIFY(session.startGrab(10, 3));
    // A failed status read counts as still grabbing, so the wait keeps polling instead of ending
    // early.
    auto grabbing = [&] {
        const auto words = session.status();
        return !words || ((*words)[0] & kStatusGrabbing);
    };
    QTRY_VERIFY_WITH_TIMEOUT(!grabbing(), 10000);
    const auto trigger = session.triggerIndex();
    QVERIFY(trigger);
    // Trigger position 3 lies inside the 10 frames, so the trigger frame is frame 3 itself.
    QCOMPARE(trigger->framesRecorded, 10u);
    QCOMPARE(trigger->triggerPosition, 3u);
    QCOMPARE(trigger->triggerFrame, 3u);
    std::optional<uint32_t> previous;
    // matchFakeRamp gives the ramp number a frame matched; two neighbouring indices with the same
    // number fail the test.
    for (uint32_t k = 0; k < 10; ++k) {
        const auto image = session.readImage(source(arvex::ImageSource::Index, k));
        QVERIFY2(image, image.error().message.c_str());
        QString why;
        const auto n = matchFakeRamp(bytes(*image), 200, 100, 8, &why);
        QVERIFY2(n, qPrintable(why));
        QVERIFY(!previous || *n != *previous);
        previous = n;
    }
    // Index 10 is one past the last frame: the read must fail with result 7.
    const auto past = session.readImage(source(arvex::ImageSource::Index, 10));
    QVERIFY(!past);
    QCOMPARE(past.error().result, 7);
    QVERIFY(session.close());
}

void TestAravisEndToEnd::writeToDiskServedAsRawFile()
{
    arvex::Session session = connect();
    QVERIFY(session.openCamera(64));
    // 150 KiB frames: a recording passes the 1 MiB below which a stop removes it.
    QVERIFY(setFormat(session, 16, 320, 240));
    QVERIFY(session.command(kSetDeviceValue, {kValueFrameRate, 100}));
    arvex::DiskRecording recording;
    // The backslash splits folder and name: on volume D, folder d, this becomes
    // d/Take/shot.00.raw, the file read below.
    recording.folder = "Take\\shot";
    recording.volumes = "D";
    const auto started = session.startWriteToDisk(recording);
    QVERIFY2(started, started.error().message.c_str());
    // A failed progress read counts as 0 frames, so the wait keeps polling.
    auto written = [&] {
        const auto progress = session.writeToDiskProgress();
        return progress ? progress->frames() : 0u;
    };
    QTRY_VERIFY_WITH_TIMEOUT(written() >= 12, 10000);
    QVERIFY(session.stopWriteToDisk());
    const auto progress = session.writeToDiskProgress();
    QVERIFY(progress);
    QCOMPARE(progress->state(), 1u);  // stopped
    // Only the camera is closed; the same session then lists and opens raw files.
    QVERIFY(session.close());

    const QString file = folder.filePath(QStringLiteral("d/Take/shot.00.raw"));
    RawFileReader reader;
    QString reason;
    QVERIFY2(reader.open(file, &reason), qPrintable(reason));
    // The file on disk must hold exactly the frame count the server reported after the stop.
    QCOMPARE(reader.header().frameCount, progress->frames());

    const auto listed = session.rawFiles();
    QVERIFY2(listed, listed.error().message.c_str());
    int found = -1;
    // Entries are matched by their text, with forward slashes; the position in the list is the
    // number openRawFile takes.
    for (size_t i = 0; i < listed->size() && found < 0; ++i) {
        if ((*listed)[i].text == "Take/shot.00.raw")
            found = int(i);
    }
    QVERIFY(found >= 0);
    QVERIFY(session.openRawFile(found));
    // First and last frame: each read through the server must equal the bytes stored in the file
    // and still show the ramp.
    for (uint32_t k : {0u, reader.header().frameCount - 1}) {
        const auto image = session.readImage(source(arvex::ImageSource::Index, k));
        QVERIFY2(image, image.error().message.c_str());
        std::vector<uint8_t> stored(reader.header().frameBytes);
        QVERIFY(reader.readFrame(k, stored.data()));
        QVERIFY(image->pixels == stored);
        QVERIFY2(matchFakeRamp(bytes(*image), 320, 240, 16, &reason), qPrintable(reason));
    }
    QVERIFY(session.close());
}

void TestAravisEndToEnd::cameraKilledMidSession()
{
    // Long enough for the server's 5 s wait for a live frame, and for the
    // close of a camera that is gone (Aravis gives up on it in about 5 s).
    arvex::Session session = connect(20000);
    QVERIFY(session.openCamera(64));
    QVERIFY(setFormat(session, 8, 64, 64));
    QVERIFY(session.readImage(source(arvex::ImageSource::Live)));
    fake.kill();
    // Frames that arrived before the kill may still be served; then reads fail.
    std::optional<arvex::Error> failure;
    // The first failing read ends the loop; 100 reads without a failure fail the test.
    for (int i = 0; i < 100 && !failure; ++i) {
        const auto image = session.readImage(source(arvex::ImageSource::Live));
        if (!image)
            failure = image.error();
    }
    QVERIFY(failure);
    // The read is refused, kind Refused with result 7, while the session itself stays usable.
    QCOMPARE(failure->kind, arvex::ErrorKind::Refused);
    QCOMPARE(failure->result, 7);
    // The server lives on and answers.
    QCOMPARE(server.state(), QProcess::Running);
    QVERIFY(session.nop());
    QVERIFY(session.status());
    // Closing a camera that is gone must still succeed, within the 20 s timeout.
    const arvex::Status closed = session.close();
    QVERIFY2(closed, closed.error().message.c_str());

    // The camera comes back: the next open finds it.
    QString error;
    QVERIFY2(fake.start(&error), qPrintable(error));
    // Open is retried for up to 10 s until the restarted camera is found again.
    QTRY_VERIFY_WITH_TIMEOUT(session.openCamera(64).ok(), 10000);
    QVERIFY(setFormat(session, 8, 64, 64));
    const auto image = session.readImage(source(arvex::ImageSource::Live));
    QVERIFY2(image, image.error().message.c_str());
    QVERIFY(matchFakeRamp(bytes(*image), 64, 64, 8, &error));
    QVERIFY(session.close());
}

QTEST_GUILESS_MAIN(TestAravisEndToEnd)
#include "tst_aravis_e2e.moc"
