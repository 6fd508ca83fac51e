// The settings, parameter and status commands against the simulated camera
// over a real socket on 127.0.0.1: what a client changes is what the camera
// then reports, and what the camera refuses leaves the settings as they were.
#include "monitorkit.h"
#include "protocol.h"

#include <QtTest>

#include <memory>

namespace {

// Ports of this test program: 29000 and up (see CMakeLists.txt).
constexpr quint16 kPortSeed = 29000;
// What word() gives when the answer was not the reply it expected.
constexpr uint32_t kNoReply = 0xDEADBEEF;

}  // namespace

// Qt Test fixture that shares one monitor, recorder and client across all cases. initTestCase
// starts the server and opens the camera once, and Qt Test runs init before each test function, so
// every case begins from the camera's defaults and does not depend on the order of the other
// cases.
class TestCommandsSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void settingsRoundTrip();
    void refusedSettingsChangeNothing_data();
    void refusedSettingsChangeNothing();
    void flashKeepsSettings();
    void textParameter();
    void liveShowsInStatus();
    void geometryAndProgress();

private:
    // The answer to one command: an AckReply or a CommandReply.
    QByteArray command(uint32_t sub, const QVector<uint32_t> &args = {});
    // True only when decodeAck reports a valid ack whose result is RESULT_OK; any other answer,
    // including a CommandReply, gives false.
    bool acked(uint32_t sub, const QVector<uint32_t> &args = {});
    // The first value word of a CommandReply to `sub`, or kNoReply.
    uint32_t word(uint32_t sub, const QVector<uint32_t> &args = {},
                                 uint32_t valueLength = 4);
    // Reads one setting as a 4-byte value through word(), so a mismatched or missing reply turns
    // into kNoReply and makes the comparison fail instead of passing on an unrelated number.
    uint32_t setting(uint32_t id) { return word(CMD_GET_SETTING, {id}); }

    // The monitor is declared before the recorder and the client, so it is destroyed after both of
    // them; the recorder is built from *monitor.
    std::unique_ptr<QCameraMonitor> monitor;
    std::unique_ptr<MonitorRecorder> recorder;
    std::unique_ptr<TestClient> client;
    // Each command takes the next id, so command() can pick out the reply that carries its own id
    // among leftover datagrams.
    uint16_t nextId = 100;
};

// The recorder is attached before the server starts so that log lines from startup are recorded
// too. Discovery must return exactly kDiscoveryReplySize bytes, and the open command must be acked
// before any case runs, because every case uses this one open session.
void TestCommandsSim::initTestCase()
{
    monitor = std::make_unique<QCameraMonitor>();
    recorder = std::make_unique<MonitorRecorder>(*monitor);
    monitor->setLogEnabled(true);
    QVERIFY(startOnFreePort(*monitor, kPortSeed));
    client = std::make_unique<TestClient>();
    QVERIFY(client->isBound());
    client->send(enumerateRequest(1), monitor->listenPortNumber());
    QCOMPARE(client->receive().size(), int(kDiscoveryReplySize));
    QVERIFY(acked(CMD_OPEN, {16}));
}

// Guarded so that a failure before the monitor was created does not dereference a null pointer.
void TestCommandsSim::cleanupTestCase()
{
    if (monitor)
        monitor->stopServer();
}

void TestCommandsSim::init()
{
    // Every case starts from the camera's defaults.
    QVERIFY(acked(CMD_READ_DEFAULT_SETTINGS));
}

// Sends the request with a fresh id, then reads datagrams until one carries that id as its 16-bit
// field at byte 6, and discards the rest. A null datagram from receive() ends the wait and is
// returned as it is. For example, with id 100 a late reply to id 99 is skipped and the loop keeps
// reading.
QByteArray TestCommandsSim::command(uint32_t sub, const QVector<uint32_t> &args)
{
    const uint16_t id = nextId++;
    client->send(commandRequest(id, sub, args), monitor->listenPortNumber());
    for (;;) {
        const QByteArray datagram = client->receive();
        if (datagram.isNull())
            return datagram;
        // At least 8 bytes are needed so that reading the 16-bit field at offset 6 stays inside
        // the datagram.
        if (datagram.size() >= 8 && readU16(reinterpret_cast<const uint8_t *>(datagram.constData()),
                                            size_t(datagram.size()), 6) == id)
            return datagram;
    }
}

bool TestCommandsSim::acked(uint32_t sub, const QVector<uint32_t> &args)
{
    const Ack ack = decodeAck(command(sub, args));
    return ack.valid && ack.result == RESULT_OK;
}

// Returns kNoReply unless the answer is exactly kCommandReplySize bytes, decodes as valid, has
// result 0, answers the same sub-command and carries exactly valueLength bytes: 4 by default, 24
// for status, 16 for geometry and W2D progress, 12 for calibration progress.
uint32_t TestCommandsSim::word(uint32_t sub, const QVector<uint32_t> &args,
                                              uint32_t valueLength)
{
    const QByteArray got = command(sub, args);
    const CommandReply reply =
        decodeCommandReply(reinterpret_cast<const uint8_t *>(got.constData()), size_t(got.size()));
    if (got.size() != int(kCommandReplySize) || !reply.valid || reply.result != 0 ||
        reply.subCommand != sub || reply.valueLength != valueLength)
        return kNoReply;
    return reply.value(0);
}

// 12 bits per pixel round up to 2 bytes, so the refresh value is width × height × 2; with the
// default height of 1024 that is 640 × 1024 × 2 = 1310720.
void TestCommandsSim::settingsRoundTrip()
{
    QVERIFY(acked(CMD_SET_SETTING, {SettingBitsPerPixel, 12}));
    QVERIFY(acked(CMD_SET_SETTING, {SettingWidth, 640}));
    QCOMPARE(setting(SettingBitsPerPixel), 12u);
    QCOMPARE(setting(SettingWidth), 640u);
    const uint32_t height = setting(SettingHeight);
    // The height is never set here, so it is only bounded; 1024 is the largest height the refused
    // cases accept.
    QVERIFY(height > 0 && height <= 1024);
    QCOMPARE(word(CMD_REFRESH_CAMERA_SETTINGS), 640 * height * 2);
    // Checks that the monitor logged the refresh as well as answering it.
    QVERIFY(recorder->waitForLine(QStringLiteral("Received RefreshCameraSettings.")));
    // Back to the defaults: the size follows.
    QVERIFY(acked(CMD_READ_DEFAULT_SETTINGS));
    // After the defaults are restored, bytes per pixel come from (bits + 7) / 8: 8 bits give 1,
    // and 12 or 16 bits give 2.
    const uint32_t width = setting(SettingWidth);
    QCOMPARE(word(CMD_REFRESH_CAMERA_SETTINGS),
             width * height * ((setting(SettingBitsPerPixel) + 7) / 8));
}

// Each row is one setting change the camera refuses: bit depths of 11 and 32, a width of 1281 (one
// above the 1280 that parameter 14 reports), a width of 0, and a height of 1025.
void TestCommandsSim::refusedSettingsChangeNothing_data()
{
    QTest::addColumn<uint32_t>("id");
    QTest::addColumn<uint32_t>("value");
    QTest::newRow("11 bits per pixel") << uint32_t(SettingBitsPerPixel) << 11u;
    QTest::newRow("32 bits per pixel") << uint32_t(SettingBitsPerPixel) << 32u;
    QTest::newRow("width above the maximum") << uint32_t(SettingWidth) << 1281u;
    QTest::newRow("width 0") << uint32_t(SettingWidth) << 0u;
    QTest::newRow("height above the maximum") << uint32_t(SettingHeight) << 1025u;
}

void TestCommandsSim::refusedSettingsChangeNothing()
{
    QFETCH(uint32_t, id);
    QFETCH(uint32_t, value);
    // Setting a known state that differs from the defaults first means that an unchanged value
    // cannot be mistaken for a fallback to the defaults.
    QVERIFY(acked(CMD_SET_SETTING, {SettingBitsPerPixel, 12}));
    QVERIFY(acked(CMD_SET_SETTING, {SettingWidth, 640}));
    const uint32_t before = word(CMD_REFRESH_CAMERA_SETTINGS);
    // This also pins the default height to 1024, so the later size comparison covers the height
    // row even though the height is not read on its own.
    QCOMPARE(before, 640u * 1024u * 2u);
    // The driver's refusal is not reported: the ack still says 0.
    QVERIFY(acked(CMD_SET_SETTING, {id, value}));
    QCOMPARE(setting(SettingBitsPerPixel), 12u);
    QCOMPARE(setting(SettingWidth), 640u);
    // An unchanged buffer size shows that bits per pixel, width and height all stayed as they
    // were.
    QCOMPARE(word(CMD_REFRESH_CAMERA_SETTINGS), before);
}

// Writes 320 × 16 bits to flash, then restores the defaults. It checks that the width really
// changed, because otherwise reading 320 back would prove nothing about flash. Then it reads the
// flash values back. The log lines are checked at the end, since recorder lines stay available to
// wait for.
void TestCommandsSim::flashKeepsSettings()
{
    QVERIFY(acked(CMD_SET_SETTING, {SettingWidth, 320}));
    QVERIFY(acked(CMD_SET_SETTING, {SettingBitsPerPixel, 16}));
    QVERIFY(acked(CMD_WRITE_SETTINGS_TO_FLASH));
    QVERIFY(acked(CMD_READ_DEFAULT_SETTINGS));
    QVERIFY(setting(SettingWidth) != 320u);
    QVERIFY(acked(CMD_READ_SETTINGS_FROM_FLASH));
    QCOMPARE(setting(SettingWidth), 320u);
    QCOMPARE(setting(SettingBitsPerPixel), 16u);
    QVERIFY(recorder->waitForLine(QStringLiteral("Received WriteSettingsToFlash.")));
    QVERIFY(recorder->waitForLine(QStringLiteral("Received ReadSettingsFromFlash.")));
}

// The text arrives NUL-terminated in the reply's value area; QByteArray stops at the first NUL,
// and valueLength must equal the text length without that terminator.
void TestCommandsSim::textParameter()
{
    const QByteArray got = command(CMD_GET_PARAMETER, {35});
    QCOMPARE(got.size(), int(kCommandReplySize));
    const CommandReply reply =
        decodeCommandReply(reinterpret_cast<const uint8_t *>(got.constData()), size_t(got.size()));
    const QByteArray text(reinterpret_cast<const char *>(reply.values));
    QVERIFY2(text.startsWith("Arvex simulated camera 0"), text.constData());
    QCOMPARE(reply.valueLength, uint32_t(text.size()));
    // A numeric parameter: the maximum width.
    QCOMPARE(word(CMD_GET_PARAMETER, {14}, 8), 1280u);
}

// Waiting for the log line before reading status makes sure the live command was handled. A
// 24-byte status holds six 32-bit words, and only the bit in word 0 is checked.
void TestCommandsSim::liveShowsInStatus()
{
    constexpr uint32_t kLiveBit = 0x2;  // status word 0 of the simulated camera
    QVERIFY(acked(CMD_LIVE, {1}));
    QVERIFY(recorder->waitForLine(QStringLiteral("Received Live(1).")));
    const uint32_t on = word(CMD_GET_STATUS, {}, 24);
    QVERIFY(on != kNoReply);
    QVERIFY(on & kLiveBit);
    QVERIFY(acked(CMD_LIVE, {0}));
    const uint32_t off = word(CMD_GET_STATUS, {}, 24);
    QVERIFY(off != kNoReply);
    QVERIFY(!(off & kLiveBit));
}

void TestCommandsSim::geometryAndProgress()
{
    QVERIFY(word(CMD_GET_STREAMING_GEOMETRY, {}, 16) != kNoReply);
    QVERIFY(recorder->waitForLine(QStringLiteral("Received GetStreamingGeometry.")));
    // The W2D progress's first word is 0 because no write-to-disk run has started in this program.
    QCOMPARE(word(CMD_GET_W2D_PROGRESS, {}, 16), 0u);
    QVERIFY(word(CMD_GET_CALIBRATION_PROGRESS, {}, 12) != kNoReply);
}

QTEST_GUILESS_MAIN(TestCommandsSim)
#include "tst_commands_sim.moc"
