// The parameter, settings and status commands through the monitor's datagram
// seam on the recording driver: answers byte by byte, log lines, and the
// driver calls with their arguments, in the order they happen.
#include "commanddriver.h"
#include "fakedriver.h"
#include "monitorkit.h"
#include "protocol.h"
#include "replysink.h"

#include <QtTest>

#include <memory>

namespace {

// The address and port every test datagram claims to come from; onlyAnswer only accepts an answer
// sent back to exactly this pair.
const QHostAddress kSender(QStringLiteral("127.0.0.9"));
constexpr quint16 kSenderPort = 4567;
constexpr uint32_t kCameraId = 17;
// Echoed in every ack and reply; the tests compare both ack.id and header.requestId against it.
constexpr uint16_t kRequestId = 0x1234;
// A marker for the answer column rather than a result code, since the ack results used by the rows
// are 0 and 2. Rows carrying it expect a full command reply instead of an ack.
constexpr int kAnswerIsReply = -1;

// Packs each value as four little-endian bytes in order. For example, words({640 * 480 * 2}) is
// 614400, which is 0x96000, and packs to 00 60 09 00.
QByteArray words(std::initializer_list<uint32_t> values)
{
    QByteArray out;
    for (const uint32_t v : values) {
        char bytes[4];
        qToLittleEndian<uint32_t>(v, bytes);
        out.append(bytes, 4);
    }
    return out;
}

// What a driver writes into the text area: the bytes, then a NUL if asked.
QByteArray text(const QByteArray &bytes, bool nul = true)
{
    return nul ? bytes + QByteArray(1, '\0') : bytes;
}

// Fills the bytes with start, start + 1, and so on, each cut to a char. pattern(28, 1) gives 0x01
// through 0x1C, so a misplaced or dropped byte shows up in a hex comparison.
QByteArray pattern(int size, int start)
{
    QByteArray out(size, 0);
    for (int i = 0; i < size; ++i)
        out[i] = char(start + i);
    return out;
}

// One monitor on the recording driver, its log lines noted among the calls.
struct Fixture {
    // Resets the fake driver's recorded state before building the monitor, then offers one camera
    // (id 17) and two raw files (0x90000 and 0x90001). The log hook is connected before
    // startOffline, and everything noted while opening is later dropped by settle.
    explicit Fixture(MonitorMode mode = CameraMode)
    {
        cmdfake::reset();
        fake::setCameras({fake::Device(kCameraId, 64, 32)});
        fake::setRawFiles({fake::Device(0x90000, 64, 32), fake::Device(0x90001, 32, 16)});
        monitor = std::make_unique<QCameraMonitor>(cmdfake::table());
        monitor->setMode(mode);
        monitor->setReplySink(&sink);
        monitor->setLogEnabled(true);
        // Emitted on this thread, so the line lands between the calls it
        // was written between.
        QObject::connect(monitor.get(), &QCameraMonitor::plainLog, [](const QString &line) {
            // Keeps the text after the first double space. For example, "xyz  Received Reset
            // command." becomes "log Received Reset command.". A line with no double space gives
            // indexOf -1, so only its first character is dropped.
            const int split = line.indexOf(QLatin1String("  "));
            cmdfake::note(QStringLiteral("log ") + line.mid(split + 2));
        });
        monitor->startOffline(kLoopback, kLoopbackMask, kTestMac, kTestMtu, 4, 0);
    }

    // Hands the bytes over as if received from kSender:kSenderPort. The tests read the sink and
    // the events right after this call, so answers and driver calls are expected to be recorded by
    // the time it returns.
    void feed(const QByteArray &datagram)
    {
        monitor->handleDatagram(reinterpret_cast<const uint8_t *>(datagram.constData()),
                                size_t(datagram.size()), kSender, kSenderPort);
    }

    bool openCamera()
    {
        // Enumeration comes first in both open helpers, before any open request.
        feed(enumerateRequest(1));
        feed(commandRequest(2, CMD_OPEN, {16}));
        return settle();
    }

    // Opens the two raw files with second arguments 0 and 1. The selector in later requests picks
    // between them: 1 reaches 0x90001 (589825) and 0 reaches 0x90000 (589824).
    bool openRawFiles()
    {
        feed(enumerateRequest(1));
        feed(commandRequest(2, CMD_OPEN, {0, 0}));
        feed(commandRequest(3, CMD_OPEN, {0, 1}));
        return settle();
    }

    // Forgets what opening said and did.
    bool settle()
    {
        // Success is judged only from the last datagram being a valid ack, whatever its result
        // value. Earlier answers, such as the one to enumeration, are not examined.
        const bool opened = !sink.datagrams.isEmpty() &&
                            decodeAck(sink.datagrams.last().bytes).valid;
        // Both the sink and the event list are emptied, so each test compares only what its own
        // request caused.
        sink.datagrams.clear();
        cmdfake::clearEvents();
        return opened;
    }

    // The one datagram the last request was answered with.
    QByteArray onlyAnswer()
    {
        // No answer, or more than one, gives an empty array, which fails every later comparison
        // with an expected answer.
        if (sink.datagrams.size() != 1)
            return QByteArray();
        const auto &d = sink.datagrams.first();
        // An answer addressed anywhere else returns readable text, so the failing comparison says
        // why.
        if (d.address != kSender || d.port != kSenderPort)
            return QByteArray("sent elsewhere");
        return d.bytes;
    }

    RecordingReplySink sink;
    std::unique_ptr<QCameraMonitor> monitor;
};

}  // namespace

// Required so a Behaviour can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(cmdfake::Behaviour)

class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void pivConfigFromRequest();
    void liveFlagFollowsRequest_data();
    void liveFlagFollowsRequest();
    void calibrationProgress_data();
    void calibrationProgress();
    void rawFileSelectorPicksDevice();
    void withoutOpenDevice_data();
    void withoutOpenDevice();
};

void TestCommands::answers_data()
{
    QTest::addColumn<uint32_t>("sub");
    QTest::addColumn<QVector<uint32_t>>("args");
    QTest::addColumn<cmdfake::Behaviour>("driver");
    QTest::addColumn<int>("answer");            // ack result, or kAnswerIsReply
    QTest::addColumn<uint32_t>("valueLength");  // of a reply
    QTest::addColumn<QByteArray>("value");      // reply bytes from 16; zeros after
    QTest::addColumn<QStringList>("events");    // driver calls and log lines, in order

    // "none" is a default Behaviour, a driver with nothing configured. "with" returns a default
    // Behaviour after applying the given change to it.
    const cmdfake::Behaviour none;
    auto with = [](auto change) {
        cmdfake::Behaviour b;
        change(b);
        return b;
    };
    // The camera id as the driver call lines print it: "17".
    const QString dev = QString::number(kCameraId);
    const QString rec = QStringLiteral(" 1024");  // the device's own settings record

    // Parameters.
    QTest::newRow("numeric parameter")
        << CMD_GET_PARAMETER << QVector<uint32_t>{77}
        << with([](cmdfake::Behaviour &b) { b.parameters[77] = {11, 4000000000u}; })
        << kAnswerIsReply << 8u << words({11, 4000000000u})
        << QStringList{"getParameter " + dev + " 77 out2"};
    // A refused read still gets a reply of length 8, but with an all-zero value area. The recorded
    // call line is the same as for a successful read.
    QTest::newRow("numeric parameter the driver refuses: zeros, length 8")
        << CMD_GET_PARAMETER << QVector<uint32_t>{78} << none << kAnswerIsReply << 8u
        << QByteArray() << QStringList{"getParameter " + dev + " 78 out2"};
    // The driver writes "Camera 0" plus a NUL. The length is 8, the characters only, and the NUL
    // falls among the zeros of the value area.
    QTest::newRow("text parameter 35")
        << CMD_GET_PARAMETER << QVector<uint32_t>{35}
        << with([](cmdfake::Behaviour &b) { b.parameterBytes[35] = text("Camera 0"); })
        << kAnswerIsReply << 8u << QByteArray("Camera 0")
        << QStringList{"getParameter " + dev + " 35 null"};
    // Only the NUL is written, so the length is 0 and the value is all zeros.
    QTest::newRow("empty text: length 0")
        << CMD_GET_PARAMETER << QVector<uint32_t>{35}
        << with([](cmdfake::Behaviour &b) { b.parameterBytes[35] = text(""); })
        << kAnswerIsReply << 0u << QByteArray()
        << QStringList{"getParameter " + dev + " 35 null"};
    // The length stops at the first NUL ("v1" gives 2), yet the bytes after it ("tail") are still
    // copied into the value area.
    QTest::newRow("text up to the first NUL")
        << CMD_GET_PARAMETER << QVector<uint32_t>{1016}
        << with([](cmdfake::Behaviour &b) { b.parameterBytes[1016] = text("v1") + "tail"; })
        << kAnswerIsReply << 2u << text("v1") + "tail"
        << QStringList{"getParameter " + dev + " 1016 null"};
    // With no NUL in the 160 bytes, the length is the full 160.
    QTest::newRow("text filling the area without a NUL: 160")
        << CMD_GET_PARAMETER << QVector<uint32_t>{1016}
        << with([](cmdfake::Behaviour &b) { b.parameterBytes[1016] = QByteArray(160, 'x'); })
        << kAnswerIsReply << 160u << QByteArray(160, 'x')
        << QStringList{"getParameter " + dev + " 1016 null"};
    // Parameter 1013 is copied as raw bytes with a length of 28.
    QTest::newRow("1013 written: 28")
        << CMD_GET_PARAMETER << QVector<uint32_t>{1013}
        << with([](cmdfake::Behaviour &b) { b.parameterBytes[1013] = pattern(28, 1); })
        << kAnswerIsReply << 28u << pattern(28, 1)
        << QStringList{"getParameter " + dev + " 1013 null"};
    // The length stays 28 even when the driver writes nothing, and the value is then all zeros.
    QTest::newRow("1013 not written: still 28")
        << CMD_GET_PARAMETER << QVector<uint32_t>{1013} << none << kAnswerIsReply << 28u
        << QByteArray() << QStringList{"getParameter " + dev + " 1013 null"};
    // The call line shows the single argument 7 passed to the driver twice. The answer is an ack
    // with result 0.
    QTest::newRow("set parameter: the value twice")
        << CMD_SET_PARAMETER << QVector<uint32_t>{5, 7} << none << 0 << 0u << QByteArray()
        << QStringList{"setParameter " + dev + " 5 7 7"};

    // The settings record.
    QTest::newRow("read default settings")
        << CMD_READ_DEFAULT_SETTINGS << QVector<uint32_t>{} << none << 0 << 0u << QByteArray()
        << QStringList{"log Received ReadDefaultSettings.", "readDefaultSettings " + dev + rec};
    QTest::newRow("read camera settings")
        << CMD_READ_CAMERA_SETTINGS << QVector<uint32_t>{} << none << 0 << 0u << QByteArray()
        << QStringList{"log Received ReadCameraSettings.", "readCameraSettings " + dev + rec};
    // The settings give width 640, height 480 and setting 3 equal to 12. The expected value is 640
    // * 480 * 2 = 614400, in one four-byte word.
    QTest::newRow("refresh: log, driver, image bytes")
        << CMD_REFRESH_CAMERA_SETTINGS << QVector<uint32_t>{}
        << with([](cmdfake::Behaviour &b) { b.settings = {{3, 12}, {109, 640}, {110, 480}}; })
        << kAnswerIsReply << 4u << words({640 * 480 * 2})
        << QStringList{"log Received RefreshCameraSettings.", "refreshCameraSettings " + dev + rec};
    QTest::newRow("validate")
        << CMD_VALIDATE_CAMERA_SETTINGS << QVector<uint32_t>{} << none << 0 << 0u << QByteArray()
        << QStringList{"log Received ValidateCameraSettings.",
                       "validateCameraSettings " + dev + rec};
    // Both arguments follow the record in the call line, and the driver's query result is returned
    // as one word.
    QTest::newRow("query setting")
        << CMD_QUERY_SETTING << QVector<uint32_t>{111, 1}
        << with([](cmdfake::Behaviour &b) { b.queryValue = 1000000; }) << kAnswerIsReply << 4u
        << words({1000000}) << QStringList{"querySetting " + dev + rec + " 111 1"};
    QTest::newRow("get setting")
        << CMD_GET_SETTING << QVector<uint32_t>{111}
        << with([](cmdfake::Behaviour &b) { b.settings[111] = 5000; }) << kAnswerIsReply << 4u
        << words({5000}) << QStringList{"getSetting " + dev + rec + " 111"};
    // An unknown setting still gets a four-byte reply, with value 0.
    QTest::newRow("get setting the driver refuses: 0")
        << CMD_GET_SETTING << QVector<uint32_t>{999} << none << kAnswerIsReply << 4u
        << QByteArray() << QStringList{"getSetting " + dev + rec + " 999"};
    QTest::newRow("set setting")
        << CMD_SET_SETTING << QVector<uint32_t>{109, 640} << none << 0 << 0u << QByteArray()
        << QStringList{"setSetting " + dev + rec + " 109 640"};
    QTest::newRow("read settings from flash")
        << CMD_READ_SETTINGS_FROM_FLASH << QVector<uint32_t>{} << none << 0 << 0u << QByteArray()
        << QStringList{"log Received ReadSettingsFromFlash.", "readSettingsFromFlash " + dev + rec};
    QTest::newRow("write settings to flash")
        << CMD_WRITE_SETTINGS_TO_FLASH << QVector<uint32_t>{} << none << 0 << 0u << QByteArray()
        << QStringList{"log Received WriteSettingsToFlash.", "writeSettingsToFlash " + dev + rec};

    // Actions and values.
    QTest::newRow("action 20") << CMD_ACTION_20 << QVector<uint32_t>{} << none << 0 << 0u
                               << QByteArray() << QStringList{"deviceAction25 " + dev};
    QTest::newRow("action 40") << CMD_ACTION_40 << QVector<uint32_t>{} << none << 0 << 0u
                               << QByteArray() << QStringList{"deviceAction47 " + dev};
    // The full 32-bit value reaches the driver unchanged and prints unsigned.
    QTest::newRow("value 24") << CMD_VALUE_24 << QVector<uint32_t>{4294967295u} << none << 0 << 0u
                              << QByteArray() << QStringList{"deviceValue30 " + dev + " 4294967295"};
    // Here the driver call comes before the log line, the reverse of the settings commands above.
    QTest::newRow("reset: driver, then log")
        << CMD_RESET << QVector<uint32_t>{} << none << 0 << 0u << QByteArray()
        << QStringList{"resetDevice " + dev, "log Received Reset command."};
    QTest::newRow("get device value")
        << CMD_GET_DEVICE_VALUE << QVector<uint32_t>{0x100}
        << with([](cmdfake::Behaviour &b) { b.deviceValues[0x100] = 77; }) << kAnswerIsReply << 4u
        << words({77}) << QStringList{"getDeviceValue " + dev + " 256"};
    QTest::newRow("set device value")
        << CMD_SET_DEVICE_VALUE << QVector<uint32_t>{9, 8} << none << 0 << 0u << QByteArray()
        << QStringList{"setDeviceValue " + dev + " 9 8"};
    // Each of the three ignores its arguments. It makes no driver call and writes no log line, and
    // is answered with an ack of result 0.
    for (const uint32_t nop : {CMD_NOP, CMD_NOP_2, CMD_NOP_3}) {
        QTest::addRow("nop %u: nothing but the ack", nop)
            << nop << QVector<uint32_t>{1, 2} << none << 0 << 0u << QByteArray() << QStringList{};
    }

    // Status and progress.
    QTest::newRow("status: six words, three logged unsigned")
        << CMD_GET_STATUS << QVector<uint32_t>{}
        << with([](cmdfake::Behaviour &b) {
               // All six words come back (24 bytes). Only the first three appear in the log,
               // joined by dots, with the first one printed unsigned.
               const uint32_t s[6] = {4294967295u, 0, 30, 4, 5, 6};
               std::copy(s, s + 6, b.status);
           })
        << kAnswerIsReply << 24u << words({4294967295u, 0, 30, 4, 5, 6})
        << QStringList{"getStatus " + dev, "log Received GetStatus = 4294967295.0.30."};
    // The log line comes before the call here, and the argument 2 passes through unchanged.
    QTest::newRow("live 2: log, then driver")
        << CMD_LIVE << QVector<uint32_t>{2} << none << 0 << 0u << QByteArray()
        << QStringList{"log Received Live(2).", "setLive " + dev + " 2"};
    QTest::newRow("live off") << CMD_LIVE << QVector<uint32_t>{0} << none << 0 << 0u << QByteArray()
                              << QStringList{"log Received Live(0).", "setLive " + dev + " 0"};
    // All 64 bytes the driver wrote are copied into the value area, while the length field says
    // 16. The call comes before the log line.
    QTest::newRow("geometry: 64 bytes, length 16")
        << CMD_GET_STREAMING_GEOMETRY << QVector<uint32_t>{}
        << with([](cmdfake::Behaviour &b) { b.geometry = pattern(64, 0x40); }) << kAnswerIsReply
        << 16u << pattern(64, 0x40)
        << QStringList{"getStreamingGeometry " + dev, "log Received GetStreamingGeometry."};
    // A failing driver gives an ack with result 2 instead of a reply, and no log line. The bytes
    // it wrote are not sent.
    QTest::newRow("geometry failure: Ack 2 alone")
        << CMD_GET_STREAMING_GEOMETRY << QVector<uint32_t>{}
        << with([](cmdfake::Behaviour &b) {
               b.geometryFails = true;
               b.geometry = pattern(64, 1);
           })
        << 2 << 0u << QByteArray() << QStringList{"getStreamingGeometry " + dev};
    // Before any write to disk has started, the reply is 16 zero bytes and the driver is not
    // called.
    QTest::newRow("write-to-disk progress before any") << CMD_GET_W2D_PROGRESS << QVector<uint32_t>{}
                                                       << none << kAnswerIsReply << 16u
                                                       << QByteArray() << QStringList{};
    // Likewise, calibration progress before any calibration is 12 zero bytes, with no driver call.
    QTest::newRow("calibration progress before any")
        << CMD_GET_CALIBRATION_PROGRESS << QVector<uint32_t>{} << none << kAnswerIsReply << 12u
        << QByteArray() << QStringList{};
}

void TestCommands::answers()
{
    QFETCH(uint32_t, sub);
    QFETCH(QVector<uint32_t>, args);
    QFETCH(cmdfake::Behaviour, driver);
    QFETCH(int, answer);
    QFETCH(uint32_t, valueLength);
    QFETCH(QByteArray, value);
    QFETCH(QStringList, events);

    // Each row gets its own fixture. The row's Behaviour is installed only after opening, so
    // opening runs against the reset defaults.
    Fixture f;
    QVERIFY(f.openCamera());
    cmdfake::behaviour() = driver;
    f.feed(commandRequest(kRequestId, sub, args));
    // The events are checked before the answer. The list compares order as well as content, which
    // matters for rows where a log line and a driver call swap places.
    QCOMPARE(cmdfake::events(), events);

    const QByteArray got = f.onlyAnswer();
    // For ack rows, the result, the packet type and the echoed request id are all checked.
    if (answer != kAnswerIsReply) {
        const Ack ack = decodeAck(got);
        QVERIFY2(ack.valid, got.toHex().constData());
        QCOMPARE(int(ack.result), answer);
        QCOMPARE(ack.type, PKT_COMMAND);
        QCOMPARE(ack.id, kRequestId);
        return;
    }
    // Every reply has the same size, kCommandReplySize, whatever its value length.
    QCOMPARE(got.size(), int(kCommandReplySize));
    const auto *bytes = reinterpret_cast<const uint8_t *>(got.constData());
    const PacketHeader header = decodeHeader(bytes, size_t(got.size()));
    // Byte 0 carries result 0 and bytes 1 and 2 must be zero. The header fields are then checked
    // one by one.
    QCOMPARE(int(header.resultOrSelector), 0);
    QCOMPARE(got.mid(1, 2), QByteArray(2, '\0'));
    QCOMPARE(header.type, PKT_COMMAND);
    QCOMPARE(int(header.length), int(kCommandReplySize));
    QCOMPARE(header.requestId, kRequestId);
    // The sub-command is echoed at offset 8 and the value length sits at offset 12.
    QCOMPARE(readU32(bytes, kCommandReplySize, 8), sub);
    QCOMPARE(readU32(bytes, kCommandReplySize, 12), valueLength);
    // The expected value is padded with zeros up to kCommandValueSize, so the whole value area is
    // compared. This is how rows with a short or empty value demand zeros after it.
    QByteArray expected = value;
    expected.append(QByteArray(int(kCommandValueSize) - value.size(), '\0'));
    QCOMPARE(got.mid(int(kCommandValueOffset)).toHex(), expected.toHex());
}

void TestCommands::pivConfigFromRequest()
{
    Fixture f;
    QVERIFY(f.openCamera());
    // High halves of the first two arguments do not reach the record.
    f.feed(commandRequest(kRequestId, CMD_PIV,
                          {0xFFFF8001u, 0x12345678u, 1, 2, 3, 4, 0x05060708u, 6, 7, 0xFFFFFFFFu,
                           0xEEEEEEEEu}));
    // The low half of 0xFFFF8001 is 0x8001, which is logged as 32769. The driver call comes before
    // the log line.
    QCOMPARE(cmdfake::events(),
             (QStringList{"setPivConfig 17", "log Received PIV command: enabled mask 32769"}));
    // The record starts with the two low halves in little-endian order: 0x8001 as 01 80 and 0x5678
    // as 78 56. The next eight arguments follow as full words, making 36 bytes in all, and the
    // eleventh argument, 0xEEEEEEEE, appears nowhere.
    QCOMPARE(cmdfake::lastPivConfig().toHex(),
             (QByteArray::fromHex("0180") + QByteArray::fromHex("7856") +
              words({1, 2, 3, 4, 0x05060708u, 6, 7, 0xFFFFFFFFu}))
                 .toHex());
    const Ack ack = decodeAck(f.onlyAnswer());
    QVERIFY(ack.valid);
    QCOMPARE(int(ack.result), 0);
}

void TestCommands::liveFlagFollowsRequest_data()
{
    // Any nonzero value counts as live, including 0x80000000, whose only set bit is the high one.
    QTest::addColumn<uint32_t>("on");
    QTest::addColumn<bool>("isLive");
    QTest::newRow("0") << 0u << false;
    QTest::newRow("1") << 1u << true;
    QTest::newRow("2") << 2u << true;
    QTest::newRow("0x80000000") << 0x80000000u << true;
}

void TestCommands::liveFlagFollowsRequest()
{
    QFETCH(uint32_t, on);
    QFETCH(bool, isLive);
    Fixture f;
    QVERIFY(f.openCamera());
    f.feed(commandRequest(kRequestId, CMD_LIVE, {on}));
    QCOMPARE(f.monitor->currentDevice()->isLive.load(), isLive);
    // The flag is what the stop sequence acts on.
    cmdfake::clearEvents();
    // Stopping sends "setLive 17 0" only when the flag is set. Filtering keeps the other stop-time
    // calls out of the comparison.
    f.monitor->stopServer();
    const QStringList stop = cmdfake::events().filter(QStringLiteral("setLive"));
    QCOMPARE(stop, isLive ? QStringList{"setLive 17 0"} : QStringList{});
}

void TestCommands::calibrationProgress_data()
{
    // "complete" is 1 only when total is nonzero and done is at least total: 5 of 5 and 11 of 10
    // give 1, while 3 of 10 gives 0. With a total of 0 it is 0, even when done is 5.
    QTest::addColumn<uint32_t>("done");
    QTest::addColumn<uint32_t>("total");
    QTest::addColumn<uint32_t>("complete");
    QTest::newRow("5 of 5") << 5u << 5u << 1u;
    QTest::newRow("3 of 10") << 3u << 10u << 0u;
    QTest::newRow("past the total") << 11u << 10u << 1u;
    QTest::newRow("total 0") << 5u << 0u << 0u;
    QTest::newRow("0 of 0") << 0u << 0u << 0u;
}

void TestCommands::calibrationProgress()
{
    QFETCH(uint32_t, done);
    QFETCH(uint32_t, total);
    QFETCH(uint32_t, complete);
    Fixture f;
    QVERIFY(f.openCamera());
    cmdfake::behaviour().calibrationDone = done;
    cmdfake::behaviour().calibrationTotal = total;
    // A calibration is started before the query. Without it, the "calibration progress before any"
    // row shows an all-zero answer and no driver call.
    f.monitor->calibrateCamera(1);
    f.feed(commandRequest(kRequestId, CMD_GET_CALIBRATION_PROGRESS));
    const QByteArray got = f.onlyAnswer();
    const CommandReply reply =
        decodeCommandReply(reinterpret_cast<const uint8_t *>(got.constData()), size_t(got.size()));
    QVERIFY(reply.valid);
    // Twelve bytes hold three words: done, total and the complete flag. The fourth word must stay
    // zero.
    QCOMPARE(reply.valueLength, 12u);
    QCOMPARE(reply.value(0), done);
    QCOMPARE(reply.value(1), total);
    QCOMPARE(reply.value(2), complete);
    QCOMPARE(reply.value(3), 0u);
}

void TestCommands::rawFileSelectorPicksDevice()
{
    Fixture f(RawFileMode);
    QVERIFY(f.openRawFiles());
    // The last argument to commandRequest is the raw-file selector. Status goes to 0x90001
    // (589825), and with the default Behaviour it logs 0.0.0.
    f.feed(commandRequest(kRequestId, CMD_GET_STATUS, {}, 1));
    // Selector 0 reaches 0x90000 (589824), whose call line also carries the record 1024.
    f.feed(commandRequest(kRequestId, CMD_SET_SETTING, {3, 16}, 0));
    f.feed(commandRequest(kRequestId, CMD_GET_PARAMETER, {35}, 1));
    QCOMPARE(cmdfake::events(),
             (QStringList{"getStatus 589825", "log Received GetStatus = 0.0.0.",
                          "setSetting 589824 1024 3 16", "getParameter 589825 35 null"}));
    // The same request id is used three times, and each request is still answered once.
    QCOMPARE(f.sink.datagrams.size(), 3);
}

void TestCommands::withoutOpenDevice_data()
{
    // The mode is kept as an int and cast back to MonitorMode in the test.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("opened");  // opened and closed again before the request
    QTest::addColumn<uint32_t>("sub");
    QTest::addColumn<QString>("log");  // empty: answered as when a device is open

    // Every sub-command the server knows; those that act on no device are
    // still answered, every other one is refused without a driver call.
    const uint32_t deviceCommands[] = {
        CMD_GET_PARAMETER, CMD_SET_PARAMETER, CMD_READ_DEFAULT_SETTINGS, CMD_READ_CAMERA_SETTINGS,
        CMD_REFRESH_CAMERA_SETTINGS, CMD_VALIDATE_CAMERA_SETTINGS, CMD_QUERY_SETTING,
        CMD_GET_SETTING, CMD_SET_SETTING, CMD_READ_IMAGE, CMD_MEMORY_START_GRAB,
        CMD_MEMORY_STOP_GRAB, CMD_GET_TRIGGER_INDEX, CMD_CALIBRATE, CMD_ACTION_20, CMD_RESET,
        CMD_VALUE_24, CMD_SAVE_RAW_FILE, CMD_READ_SETTINGS_FROM_FLASH, CMD_WRITE_SETTINGS_TO_FLASH,
        CMD_GET_STATUS, CMD_ACTION_40, CMD_WRITE_TO_DISK, CMD_LIVE, CMD_PIV, CMD_GET_DEVICE_VALUE,
        CMD_SET_DEVICE_VALUE, CMD_GET_STREAMING_GEOMETRY};
    const uint32_t freeCommands[] = {CMD_NOP,           CMD_NOP_2,
                                     CMD_NOP_3,         CMD_CLOSE,
                                     CMD_ZERO_VALUE_QUERY, CMD_GET_W2D_PROGRESS,
                                     CMD_GET_CALIBRATION_PROGRESS};
    // Two modes, two histories and 35 sub-commands (28 refused and 7 answered) make 140 rows.
    for (const int mode : {int(CameraMode), int(RawFileMode)}) {
        const char *server = mode == CameraMode ? "camera" : "raw files";
        const QString log = mode == CameraMode ? QStringLiteral("no camera is open")
                                               : QStringLiteral("no raw file is open");
        for (const bool opened : {false, true}) {
            const char *when = opened ? "after close" : "before open";
            for (const uint32_t sub : deviceCommands)
                QTest::addRow("%s %s: %u refused", server, when, sub)
                    << mode << opened << sub
                    << QStringLiteral("log Command %1 refused: %2.").arg(sub).arg(log);
            for (const uint32_t sub : freeCommands)
                QTest::addRow("%s %s: %u answered", server, when, sub)
                    << mode << opened << sub << QString();
        }
    }
}

void TestCommands::withoutOpenDevice()
{
    QFETCH(int, mode);
    QFETCH(bool, opened);
    QFETCH(uint32_t, sub);
    QFETCH(QString, log);
    Fixture f{MonitorMode(mode)};
    if (opened) {
        QVERIFY(mode == CameraMode ? f.openCamera() : f.openRawFiles());
        // Raw-file mode opened two files, so it takes two closes before nothing is open.
        f.feed(commandRequest(kRequestId, CMD_CLOSE));
        if (mode == RawFileMode)
            f.feed(commandRequest(kRequestId, CMD_CLOSE));
    }
    // Drops whatever opening and closing answered and logged. The return value is not needed here.
    f.settle();
    // A path, so that a save or a write-to-disk start would pass its checks.
    QByteArray request = commandRequest(kRequestId, sub, {1, 0, 0, 0, 0});
    // Pads with zeros up to kPathRequestOffset, then writes "Rec" at the start of a zero-filled
    // field of kPathFieldSize bytes, so the name ends with a NUL inside the field.
    request.append(QByteArray(int(kPathRequestOffset) - request.size(), 0));
    request.append(QByteArray("Rec"));
    request.append(QByteArray(int(kPathFieldSize) - 3, 0));
    f.feed(request);

    const QByteArray got = f.onlyAnswer();
    if (log.isEmpty()) {
        // For the answered commands only byte 0 is checked. It is zero in an ack with result 0 and
        // in a reply alike, as the answers test shows.
        QVERIFY2(!got.isEmpty() && got[0] == 0, got.toHex().constData());
        return;
    }
    // The refusal is logged and nothing reaches the driver.
    QCOMPARE(cmdfake::events(), QStringList{log});
    const Ack ack = decodeAck(got);
    QVERIFY2(ack.valid, got.toHex().constData());
    // The refusal result is checked in both modes, and for a never-opened device as well as a
    // closed one.
    QCOMPARE(int(ack.result), int(RESULT_REFUSED));
    QCOMPARE(ack.id, kRequestId);
}

QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
