// arvex-remote --headless --driver aravis serving Aravis' fake GigE Vision
// camera, driven by the client library, in a private network namespace:
// discovery, formats read back and the ramp pixel for pixel, the memory
// recording by index, write-to-disk served by the raw-file server, and the
// camera killed mid-session.
#include "aravistestkit.h"

#include "clientsession.h"
#include "imagereader.h"
#include "rawfile.h"
#include "w2drequests.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Ports of this test program (inside its own namespace): 28600, 28601.
constexpr quint16 kPortBase = 28600;
constexpr uint32_t kSettingBits = 3, kSettingWidth = 109, kSettingHeight = 110;
constexpr uint32_t kStatusGrabbing = 0x4;

}  // namespace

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
    std::unique_ptr<ClientSession> connect(int timeoutMs = 2000);
    bool setSetting(ClientSession &session, uint32_t id, uint32_t value);
    std::optional<uint32_t> value(ClientSession &session, uint32_t command,
                                  const QVector<uint32_t> &args, int index = 0);
    bool setFormat(ClientSession &session, uint32_t bits, uint32_t width, uint32_t height);
    std::optional<ReceivedImage> read(ClientSession &session, uint32_t source, uint32_t index,
                                      Channel channel = Channel::Camera, uint8_t selector = 0);

    QTemporaryDir folder;
    FakeCamera fake;
    QProcess server;
    ClientError readError;  // of the last read()
};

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
    auto session = connect();
    QVERIFY(session);
    QElapsedTimer timer;
    timer.start();
    std::optional<DiscoveryReply> camera;
    while (!camera && timer.elapsed() < 20000 && server.state() == QProcess::Running)
        camera = session->enumerateCameras();
    QVERIFY2(camera, "the camera server never listed the fake camera");
    QVERIFY2(QByteArray(camera->text).startsWith("Aravis Fake GV01"), camera->text);
}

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

std::unique_ptr<ClientSession> TestAravisEndToEnd::connect(int timeoutMs)
{
    auto session = std::make_unique<ClientSession>();
    SessionOptions options;
    options.server = QHostAddress(QHostAddress::LocalHost);
    options.portBase = kPortBase;
    options.timeoutMs = timeoutMs;
    options.loopbackOnly = true;
    if (!session->start(options))
        return nullptr;
    return session;
}

std::optional<uint32_t> TestAravisEndToEnd::value(ClientSession &session, uint32_t command,
                                                  const QVector<uint32_t> &args, int index)
{
    const auto reply = session.command(Channel::Camera, command, args);
    if (!reply || reply->isAck())
        return std::nullopt;
    const CommandReply words = reply->command();
    return words.valid && words.result == 0 ? std::optional<uint32_t>(words.value(size_t(index)))
                                            : std::nullopt;
}

bool TestAravisEndToEnd::setSetting(ClientSession &session, uint32_t id, uint32_t v)
{
    const auto reply = session.command(Channel::Camera, CMD_SET_SETTING, {id, v});
    return reply && value(session, CMD_GET_SETTING, {id}) == v;
}

bool TestAravisEndToEnd::setFormat(ClientSession &session, uint32_t bits, uint32_t width, uint32_t height)
{
    return setSetting(session, kSettingBits, bits) && setSetting(session, kSettingWidth, width)
           && setSetting(session, kSettingHeight, height);
}

std::optional<ReceivedImage> TestAravisEndToEnd::read(ClientSession &session, uint32_t source,
                                                      uint32_t index, Channel channel, uint8_t selector)
{
    ImageReader reader(session);
    ImageReadOptions options;
    options.channel = channel;
    options.selector = selector;
    options.source = source;
    options.index = index;
    options.packetSize = 8192;
    auto image = reader.read(options);
    readError = reader.lastError();
    return image;
}

void TestAravisEndToEnd::discoverOpenAndRamp_data()
{
    QTest::addColumn<uint32_t>("bits");
    QTest::addColumn<uint32_t>("width");
    QTest::addColumn<uint32_t>("height");
    QTest::newRow("Mono8 640x480") << 8u << 640u << 480u;
    QTest::newRow("Mono16 1280x1024") << 16u << 1280u << 1024u;
    QTest::newRow("RGB8 333x111") << 24u << 333u << 111u;
}

void TestAravisEndToEnd::discoverOpenAndRamp()
{
    QFETCH(uint32_t, bits);
    QFETCH(uint32_t, width);
    QFETCH(uint32_t, height);
    auto session = connect();
    QVERIFY(session);
    QVERIFY(session->enumerateCameras());
    QVERIFY2(session->openCamera(64), qPrintable(session->lastError().message));
    QVERIFY(setFormat(*session, bits, width, height));
    // A size past the sensor: the camera keeps a size it can give, read back.
    QVERIFY(session->command(Channel::Camera, CMD_SET_SETTING, {kSettingWidth, 5000}));
    QCOMPARE(value(*session, CMD_GET_SETTING, {kSettingWidth}), std::optional<uint32_t>(width));
    for (int i = 0; i < 2; ++i) {
        const auto image = read(*session, 0, 0);
        QVERIFY2(image, qPrintable(readError.message));
        QCOMPARE(image->description.width, width);
        QCOMPARE(image->description.height, height);
        QCOMPARE(image->description.bitsPerPixel, bits);
        QString why;
        QVERIFY2(matchFakeRamp(reinterpret_cast<const uint8_t *>(image->data.constData()), width,
                               height, bits, &why),
                 qPrintable(why));
    }
    QVERIFY(session->close(Channel::Camera));
}

void TestAravisEndToEnd::memoryGrabByIndex()
{
    auto session = connect();
    QVERIFY(session);
    QVERIFY(session->enumerateCameras());
    QVERIFY(session->openCamera(64));
    QVERIFY(setFormat(*session, 8, 200, 100));
    QVERIFY(session->command(Channel::Camera, CMD_SET_DEVICE_VALUE, {0, 100}));  // 100 fps
    QVERIFY(session->command(Channel::Camera, CMD_MEMORY_START_GRAB, {10, 3}));
    QTRY_VERIFY_WITH_TIMEOUT(!(value(*session, CMD_GET_STATUS, {}).value_or(kStatusGrabbing)
                               & kStatusGrabbing),
                             10000);
    QCOMPARE(value(*session, CMD_GET_TRIGGER_INDEX, {}, 0), std::optional<uint32_t>(10));
    QCOMPARE(value(*session, CMD_GET_TRIGGER_INDEX, {}, 1), std::optional<uint32_t>(3));
    QCOMPARE(value(*session, CMD_GET_TRIGGER_INDEX, {}, 2), std::optional<uint32_t>(3));
    std::optional<uint32_t> previous;
    for (uint32_t k = 0; k < 10; ++k) {
        const auto image = read(*session, 2, k);
        QVERIFY2(image, qPrintable(readError.message));
        QString why;
        const auto n = matchFakeRamp(reinterpret_cast<const uint8_t *>(image->data.constData()),
                                     200, 100, 8, &why);
        QVERIFY2(n, qPrintable(why));
        QVERIFY(!previous || *n != *previous);
        previous = n;
    }
    QVERIFY(!read(*session, 2, 10));  // past the recording
    QCOMPARE(int(readError.result), 7);
    QVERIFY(session->close(Channel::Camera));
}

void TestAravisEndToEnd::writeToDiskServedAsRawFile()
{
    auto session = connect();
    QVERIFY(session);
    QVERIFY(session->enumerateCameras());
    QVERIFY(session->openCamera(64));
    // 150 KiB frames: a recording passes the 1 MiB below which a stop removes it.
    QVERIFY(setFormat(*session, 16, 320, 240));
    QVERIFY(session->command(Channel::Camera, CMD_SET_DEVICE_VALUE, {0, 100}));
    ClientError error;
    W2dStart start;
    start.folder = QStringLiteral("Take\\shot");
    start.volumes = QStringLiteral("D");
    QVERIFY2(startWriteToDisk(*session, start, &error), qPrintable(error.message));
    QTRY_VERIFY_WITH_TIMEOUT(readW2dProgress(*session, &error).value_or(std::array<uint32_t, 4>{})[0] >= 12,
                             10000);
    QVERIFY2(stopWriteToDisk(*session, &error), qPrintable(error.message));
    const auto progress = readW2dProgress(*session, &error);
    QVERIFY(progress);
    QCOMPARE((*progress)[3], 1u);  // stopped
    QVERIFY(session->close(Channel::Camera));

    const QString file = folder.filePath(QStringLiteral("d/Take/shot.00.raw"));
    RawFileReader reader;
    QString reason;
    QVERIFY2(reader.open(file, &reason), qPrintable(reason));
    QCOMPARE(reader.header().frameCount, (*progress)[0]);

    const auto count = session->enumerateRawFiles();
    QVERIFY(count && *count >= 1);
    int found = -1;
    for (int32_t i = 0; i < *count && found < 0; ++i) {
        const auto info = session->rawInfo(i);
        if (info && QByteArray(info->text) == "Take/shot.00.raw")
            found = i;
    }
    QVERIFY(found >= 0);
    QVERIFY(session->openRawFile(found));
    for (uint32_t k : {0u, reader.header().frameCount - 1}) {
        const auto image = read(*session, 2, k, Channel::RawFile, uint8_t(found));
        QVERIFY2(image, qPrintable(readError.message));
        QByteArray stored(int(reader.header().frameBytes), '\0');
        QVERIFY(reader.readFrame(k, reinterpret_cast<uint8_t *>(stored.data())));
        QCOMPARE(image->data, stored);
        QVERIFY2(matchFakeRamp(reinterpret_cast<const uint8_t *>(image->data.constData()), 320, 240,
                               16, &reason),
                 qPrintable(reason));
    }
    QVERIFY(session->close(Channel::RawFile, uint8_t(found)));
}

void TestAravisEndToEnd::cameraKilledMidSession()
{
    // Long enough for the server's 5 s wait for a live frame.
    auto session = connect(9000);
    QVERIFY(session);
    QVERIFY(session->enumerateCameras());
    QVERIFY(session->openCamera(64));
    QVERIFY(setFormat(*session, 8, 64, 64));
    QVERIFY(read(*session, 0, 0));
    fake.kill();
    // Frames that arrived before the kill may still be served; then reads fail.
    bool served = true;
    for (int i = 0; i < 100 && served; ++i)
        served = read(*session, 0, 0).has_value();
    QVERIFY(!served);
    QCOMPARE(int(readError.result), 7);
    QVERIFY(!session->command(Channel::Camera, CMD_MEMORY_START_GRAB, {5, 0}) ||
            !read(*session, 2, 0));
    // The server lives on and answers.
    QCOMPARE(server.state(), QProcess::Running);
    QVERIFY(session->nop(Channel::Camera));
    QVERIFY(value(*session, CMD_GET_STATUS, {}));
    QVERIFY(session->close(Channel::Camera));

    // The camera comes back: the next open finds it.
    QString error;
    QVERIFY2(fake.start(&error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(session->enumerateCameras().has_value(), 10000);
    QVERIFY(session->openCamera(64));
    QVERIFY(setFormat(*session, 8, 64, 64));
    const auto image = read(*session, 0, 0);
    QVERIFY2(image, qPrintable(readError.message));
    QVERIFY(matchFakeRamp(reinterpret_cast<const uint8_t *>(image->data.constData()), 64, 64, 8, &error));
    QVERIFY(session->close(Channel::Camera));
}

QTEST_GUILESS_MAIN(TestAravisEndToEnd)
#include "tst_aravis_e2e.moc"
