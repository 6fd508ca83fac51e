// Image read-out end to end: a camera server on the simulated camera at
// 127.0.0.1 and the client library over real sockets. Every bit depth bit
// for bit against the test pattern, a memory recording read back by index,
// lost segments completed through resends, JPEG close to the pattern.
#include "imagereader.h"
#include "pixels.h"
#include "monitorkit.h"

#include "cameradevice.h"
#include "drivertable.h"
#include "rawfile.h"
#include "testpattern.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Ports of this test program: 31000 and up (see CMakeLists.txt).
constexpr quint16 kPortSeed = 31000;

}  // namespace

class TestTransferEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void everyDepthBitExact_data();
    void everyDepthBitExact();
    void memoryRecordingByIndex();
    void lostSegmentsResent_data();
    void lostSegmentsResent();
    void lossThatNeverEnds();
    void resendWindowsOfASmallBuffer();
    void secondClientInTurn_data();
    void secondClientInTurn();
    void jpegCloseToPattern_data();
    void jpegCloseToPattern();
    void errorsReported();
    void rawFileFrameWithSelector();

private:
    // True only when a reply came, it is an ack, and its result is RESULT_OK.
    bool acked(uint32_t sub, const QVector<uint32_t> &args = {});
    bool setFormat(uint32_t width, uint32_t height, uint32_t bits);
    // discard receives a segment index and the resend round, 0 for the first send; returning true
    // drops that segment as if it had been lost.
    std::optional<ReceivedImage> read(uint32_t source, uint32_t index, uint32_t packetSize,
                                      std::function<bool(uint32_t, int)> discard = nullptr);

    std::unique_ptr<QCameraMonitor> monitor;
    std::unique_ptr<ClientSession> session;
    // Set by every call to read(), so a test can look at why the latest read failed.
    ClientError lastReadError;
};

void TestTransferEndToEnd::initTestCase()
{
    // Memory grabs at 1 ms a frame instead of 10: same rules, shorter test.
    const DriverTable &sim = simulatedDriverTable();
    sim.setDriverOption(nullptr, ARVEX_OPTION_SIM_FRAME_US, 1000, 0);
    // The server runs on the simulated driver, and startOnFreePort searches for ports from
    // kPortSeed upwards.
    monitor = std::make_unique<QCameraMonitor>(sim);
    QVERIFY(startOnFreePort(*monitor, kPortSeed));
    SessionOptions options;
    options.server = QHostAddress(QStringLiteral("127.0.0.1"));
    options.portBase = monitor->listenPortNumber();
    // A 400 ms reply timeout on loopback keeps failing cases short.
    options.timeoutMs = 400;
    options.loopbackOnly = true;
    session = std::make_unique<ClientSession>();
    QVERIFY(session->start(options));
    // Cameras are enumerated once here; every test's init() opens camera 16 from that list.
    QVERIFY2(session->enumerateCameras(), qPrintable(session->lastError().message));
}

void TestTransferEndToEnd::cleanupTestCase()
{
    session.reset();
    monitor.reset();
}

void TestTransferEndToEnd::init()
{
    // A fresh open: the live counter starts at 0 again, delays as started.
    monitor->setTransferOptions(4, 0);
    QVERIFY2(session->openCamera(16), qPrintable(session->lastError().message));
    // Counters are zeroed so each test checks only its own segments and requests.
    session->counters() = TransferCounters();
}

bool TestTransferEndToEnd::acked(uint32_t sub, const QVector<uint32_t> &args)
{
    const auto reply = session->command(Channel::Camera, sub, args);
    return reply && reply->isAck() && reply->header.resultOrSelector == RESULT_OK;
}

bool TestTransferEndToEnd::setFormat(uint32_t width, uint32_t height, uint32_t bits)
{
    // Width, height and bits are set in that order, and the && stops at the first setting that is
    // not acked.
    return acked(CMD_SET_SETTING, {SettingWidth, width}) &&
           acked(CMD_SET_SETTING, {SettingHeight, height}) &&
           acked(CMD_SET_SETTING, {SettingBitsPerPixel, bits});
}

std::optional<ReceivedImage> TestTransferEndToEnd::read(uint32_t source, uint32_t index,
                                                        uint32_t packetSize,
                                                        std::function<bool(uint32_t, int)> discard)
{
    ImageReadOptions options;
    options.source = source;
    options.index = index;
    options.packetSize = packetSize;
    options.discard = std::move(discard);
    // A new reader on the shared session for each read; lastError is copied out before the reader
    // goes away.
    ImageReader reader(*session);
    auto image = reader.read(options);
    lastReadError = reader.lastError();
    return image;
}

void TestTransferEndToEnd::everyDepthBitExact_data()
{
    QTest::addColumn<uint>("bits");
    QTest::addColumn<uint>("packet");
    for (uint bits : {8u, 10u, 12u, 16u, 24u, 48u})
        QTest::newRow(qPrintable(QStringLiteral("%1 bits").arg(bits))) << bits << 1472u;
    QTest::newRow("48 bits in jumbo packets") << 48u << 9000u;
    // 64-byte packets carry 48 bytes each, so 320 x 200 x 1 byte needs 1334 segments, far more
    // than at 1472.
    QTest::newRow("8 bits in 64-byte packets") << 8u << 64u;
}

void TestTransferEndToEnd::everyDepthBitExact()
{
    QFETCH(uint, bits);
    QFETCH(uint, packet);
    const uint32_t w = 320, h = 200;
    QVERIFY(setFormat(w, h, bits));
    // After init's fresh open the live counter starts at 0, so the nth read is pattern frame n.
    for (uint32_t n = 0; n < 2; ++n) {  // live frames 0 and 1
        const auto image = read(0, 0, packet);
        QVERIFY2(image, qPrintable(lastReadError.message));
        const ImageDescription &d = image->description;
        QCOMPARE(d.format, IMAGE_FORMAT_RAW);
        QCOMPARE(d.width, w);
        QCOMPARE(d.height, h);
        QCOMPARE(d.bitsPerPixel, bits);
        QCOMPARE(d.sendSize, imageBytesFor(w, h, bits));
        // findTestPatternMismatch returns -1 when every byte matches the pattern for frame n.
        QCOMPARE(findTestPatternMismatch(reinterpret_cast<const uint8_t *>(image->data.constData()),
                                         size_t(image->data.size()), w, h, bits, n),
                 int64_t(-1));
        QVERIFY(rawSizeMatches(d, uint64_t(image->data.size())));
    }
    // Loopback with no discard should deliver each segment exactly once.
    QCOMPARE(session->counters().duplicates, 0u);
}

void TestTransferEndToEnd::memoryRecordingByIndex()
{
    QVERIFY(setFormat(256, 100, 12));
    QVERIFY(acked(CMD_MEMORY_START_GRAB, {6, 2}));
    // Six frames at 1 ms each; bounded wait for the recording to finish.
    QElapsedTimer clock;
    clock.start();
    uint32_t recorded = 0;
    // Polls every 5 ms for up to 5 s until six frames are recorded; value 0 is the count so far
    // and value 1 echoes the 2 given to the grab.
    while (recorded < 6 && clock.elapsed() < 5000) {
        const auto reply = session->command(Channel::Camera, CMD_GET_TRIGGER_INDEX, {});
        QVERIFY(reply && !reply->isAck());
        recorded = reply->command().value(0);
        QCOMPARE(reply->command().value(1), 2u);
        QTest::qWait(5);
    }
    QCOMPARE(recorded, 6u);
    const auto stop = session->command(Channel::Camera, CMD_MEMORY_STOP_GRAB, {});
    QVERIFY(stop && !stop->isAck());
    // Stopping reports the number of frames recorded.
    QCOMPARE(stop->command().value(0), 6u);

    // Frame k of the recording is pattern frame k, whichever of sources 1 and 2 it is read through
    // and in whatever order.
    for (const auto &[source, k] : {std::pair<uint32_t, uint32_t>{2, 4}, {1, 5}, {2, 0}}) {
        const auto image = read(source, k, 1472);
        QVERIFY2(image, qPrintable(lastReadError.message));
        QCOMPARE(findTestPatternMismatch(reinterpret_cast<const uint8_t *>(image->data.constData()),
                                         size_t(image->data.size()), 256, 100, 12, k),
                 int64_t(-1));
    }
    // Past the recording: the driver refuses, the server answers 7.
    QVERIFY(!read(2, 6, 1472));
    QCOMPARE(lastReadError.kind, ClientErrorKind::ErrorResult);
    QCOMPARE(int(lastReadError.result), int(RESULT_READ_FAILED));
}

void TestTransferEndToEnd::lostSegmentsResent_data()
{
    QTest::addColumn<uint>("packet");
    QTest::addColumn<QString>("loss");
    QTest::addColumn<int>("rounds");
    // third drops indices divisible by 3 in the first send; twice does the same, then also drops
    // multiples of 9 in round 1, which forces a second round.
    QTest::newRow("every third segment") << 1472u << "third" << 1;
    QTest::newRow("the last segment") << 1472u << "last" << 1;
    QTest::newRow("the whole first send, jumbo packets") << 9000u << "all" << 1;
    QTest::newRow("whole send, more than one resend datagram") << 64u << "all" << 1;
    QTest::newRow("lost again in the first resend") << 1472u << "twice" << 2;
}

void TestTransferEndToEnd::lostSegmentsResent()
{
    QFETCH(uint, packet);
    QFETCH(QString, loss);
    QFETCH(int, rounds);
    const uint32_t w = 640, h = 400, bits = 16;  // 512000 bytes
    QVERIFY(setFormat(w, h, bits));
    // At 1472, segments of 1456 bytes cover 512000 bytes in 352; at 64, segments of 48 need 10667.
    const uint32_t count = segmentLayout(imageBytesFor(w, h, bits), packet).count;
    uint64_t dropped = 0;
    uint64_t droppedAgain = 0;
    auto discard = [&](uint32_t index, int round) {
        bool drop = false;
        if (round == 0) {
            drop = loss == QLatin1String("all") || (loss == QLatin1String("last") && index + 1 == count) ||
                   ((loss == QLatin1String("third") || loss == QLatin1String("twice")) && index % 3 == 0);
            dropped += drop;
        } else if (round == 1 && loss == QLatin1String("twice")) {
            drop = index % 9 == 0;
            droppedAgain += drop;
        }
        return drop;
    };
    const auto image = read(0, 0, packet, discard);
    QVERIFY2(image, qPrintable(lastReadError.message));
    QCOMPARE(image->resendRounds, rounds);
    QCOMPARE(findTestPatternMismatch(reinterpret_cast<const uint8_t *>(image->data.constData()),
                                     size_t(image->data.size()), w, h, bits, 0),
             int64_t(-1));
    const TransferCounters &c = session->counters();
    // A system that cut the receive buffer may lose segments of its own.
    if (session->receiveBufferCut()) {
        QVERIFY(c.segmentsMissing >= dropped + droppedAgain);
        return;
    }
    // Every dropped segment is counted missing once per time it is lost, including the losses in
    // round 1.
    QCOMPARE(c.segmentsMissing, dropped + droppedAgain);
    // Counts segments that arrived by resend: those lost again in round 1 arrive in round 2, so
    // the total still equals the first-send losses.
    QCOMPARE(c.segmentsResent, dropped);
    QCOMPARE(c.duplicates, 0u);
    const uint64_t perDatagram = kMaxResendIndicesPerDatagram;
    // One request per round for each full or partial batch of kMaxResendIndicesPerDatagram: third
    // at 1472 drops indices 0, 3, up to 351, that is 118, so one request.
    QCOMPARE(c.resendRequests, (dropped + perDatagram - 1) / perDatagram +
                                   (droppedAgain + perDatagram - 1) / perDatagram);
    // 10667 segments all lost must be asked for in more than one resend datagram.
    if (loss == QLatin1String("all") && packet == 64u)
        QVERIFY(c.resendRequests > 1);
}

void TestTransferEndToEnd::lossThatNeverEnds()
{
    QVERIFY(setFormat(100, 100, 8));
    ImageReadOptions options;
    options.maxResendRounds = 2;
    options.quietMs = 100;
    // Segment 3 is dropped on the first send and on every resend, so no number of rounds completes
    // the image.
    options.discard = [](uint32_t index, int) { return index == 3; };
    ImageReader reader(*session);
    QVERIFY(!reader.read(options));
    QCOMPARE(reader.lastError().kind, ClientErrorKind::Incomplete);
    // 100 x 100 x 8 bits is 10000 bytes in 7 segments; one is still missing after the 2 allowed
    // rounds.
    QVERIFY2(reader.lastError().message.startsWith(
                 QLatin1String("1 of 7 image segments still missing after 2 resend rounds")),
             qPrintable(reader.lastError().message));
}

void TestTransferEndToEnd::resendWindowsOfASmallBuffer()
{
    // A client with a receive buffer of 16 segments asks for a lost image
    // in windows of 16, each waited for: one round, every segment back.
    QVERIFY(setFormat(400, 100, 8));  // 40000 bytes: 28 segments of 1456
    SessionOptions options = session->options();
    // 16 datagrams of 1472 bytes, so the resend is asked for in windows of 16 segments.
    options.receiveBufferBytes = 16 * 1472;
    ClientSession small;
    QVERIFY(small.start(options));
    // The session must really get the buffer size asked for, or the window arithmetic below would
    // not hold.
    QCOMPARE(small.receiveBufferBytes(), 16 * 1472);
    ImageReadOptions read;
    read.packetSize = 1472;
    // The whole first send is dropped; the resends are all let through.
    read.discard = [](uint32_t, int round) { return round == 0; };
    ImageReader reader(small);
    const auto image = reader.read(read);
    QVERIFY2(image, qPrintable(reader.lastError().message));
    QCOMPARE(image->resendRounds, 1);
    // All 28 segments come back within the one resend round.
    QCOMPARE(small.counters().segmentsResent, 28u);
    QCOMPARE(small.counters().resendRequests, 2u);  // 16 + 12
    QCOMPARE(findTestPatternMismatch(reinterpret_cast<const uint8_t *>(image->data.constData()),
                                     size_t(image->data.size()), 400, 100, 8, 0),
             int64_t(-1));
}

void TestTransferEndToEnd::secondClientInTurn_data()
{
    // When client B asks for an image while A's image (or A's resend) is
    // being sent: B's request waits in the server's socket and is served in
    // turn; A's resends after that are ignored (the server keeps one image),
    // A reports the image incomplete and reads it again.
    QTest::addColumn<int>("bRound");  // A's round in which B reads
    QTest::newRow("B asks during A's first send") << 0;
    QTest::newRow("B asks during A's resend") << 1;
}

void TestTransferEndToEnd::secondClientInTurn()
{
    QFETCH(int, bRound);
    const uint32_t w = 640, h = 400, bits = 8;
    QVERIFY(setFormat(w, h, bits));
    // MonitorRecorder collects the server's log lines once logging is enabled, so the
    // ignored-resend message can be found.
    MonitorRecorder recorder(*monitor);
    monitor->setLogEnabled(true);
    ClientSession other;
    SessionOptions options = session->options();
    // B has the same server and options but its own socket, so the log tells the two apart by
    // local port.
    QVERIFY(other.start(options));

    // B reads from inside A's read, the moment A holds a segment of the
    // round: A's transfer or resend is still under way or just over, and
    // B's request is in the server's socket before A could ask again.
    std::optional<ReceivedImage> imageB;
    ClientError errorB;
    bool bRead = false;
    auto discard = [&](uint32_t index, int round) {
        // B's whole read runs synchronously inside A's discard callback, once, at the first
        // segment A sees in round bRound.
        if (round == bRound && !bRead) {
            bRead = true;
            ImageReadOptions readB;
            readB.packetSize = 1472;
            ImageReader reader(other);
            imageB = reader.read(readB);
            errorB = reader.lastError();
        }
        // A loses every segment of its first send but the first, and what
        // comes after B's read.
        return round == 0 ? index != 0 : round >= bRound;
    };
    ImageReadOptions readA;
    readA.packetSize = 1472;
    // Two resend rounds, both answered with nothing, then A gives up as incomplete.
    readA.maxResendRounds = 2;
    readA.quietMs = 300;
    readA.discard = discard;
    ImageReader readerA(*session);
    const auto imageA = readerA.read(readA);

    // Live frames are numbered per camera: A's is 0, B's is 1.
    QVERIFY2(imageB, qPrintable(errorB.message));
    QCOMPARE(findTestPatternMismatch(reinterpret_cast<const uint8_t *>(imageB->data.constData()),
                                     size_t(imageB->data.size()), w, h, bits, 1),
             int64_t(-1));
    QVERIFY(!imageA);
    QCOMPARE(readerA.lastError().kind, ClientErrorKind::Incomplete);
    const QString ignored = QStringLiteral("Resend request from 127.0.0.1 port %1 ignored: the "
                                           "image was requested by 127.0.0.1 port %2.")
                                .arg(session->localPort())
                                .arg(other.localPort());
    // The log line may come after A's read returns, so it is polled for until QTRY_VERIFY's
    // timeout.
    QTRY_VERIFY(recorder.lines.contains(ignored));
    // No back-off left over for anyone: the delay is the configured one.
    QCOMPARE(monitor->imageTransfer().currentDelay(), 4);

    // Both read again and get whole images: A frame 2, B frame 3.
    const auto againA = read(0, 0, 1472);
    QVERIFY2(againA, qPrintable(lastReadError.message));
    QCOMPARE(findTestPatternMismatch(reinterpret_cast<const uint8_t *>(againA->data.constData()),
                                     size_t(againA->data.size()), w, h, bits, 2),
             int64_t(-1));
    ImageReader readerB(other);
    ImageReadOptions readB;
    readB.packetSize = 1472;
    const auto againB = readerB.read(readB);
    QVERIFY2(againB, qPrintable(readerB.lastError().message));
    QCOMPARE(findTestPatternMismatch(reinterpret_cast<const uint8_t *>(againB->data.constData()),
                                     size_t(againB->data.size()), w, h, bits, 3),
             int64_t(-1));
    // Logging is turned off again so later tests run without it.
    monitor->setLogEnabled(false);
}

void TestTransferEndToEnd::jpegCloseToPattern_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<uint>("bits");
    // Format 1 is fast JPEG and 2 is JPEG, passed to the server as the second transfer option.
    QTest::newRow("fast JPEG, 8 bits") << 1 << 8u;
    QTest::newRow("fast JPEG, 12 bits") << 1 << 12u;
    QTest::newRow("fast JPEG, RGB 24") << 1 << 24u;
    QTest::newRow("JPEG, 16 bits") << 2 << 16u;
    QTest::newRow("JPEG, RGB 48") << 2 << 48u;
}

void TestTransferEndToEnd::jpegCloseToPattern()
{
    QFETCH(int, format);
    QFETCH(uint, bits);
    // 1 x 1 steps of x + 2y wrap only every few rows: smooth enough to code
    // well, so a decoded sample stays near its pattern value.
    const uint32_t w = 640, h = 480;
    QVERIFY(setFormat(w, h, bits));
    // Set after the size so the server sends JPEG; init() resets it to raw for the next test.
    monitor->setTransferOptions(4, format);
    const auto live = read(0, 0, 1472);
    QVERIFY2(live, qPrintable(lastReadError.message));
    QCOMPARE(int(live->description.format), format);
    QCOMPARE(live->description.bitsPerPixel, bits);
    // The JPEG must be smaller than the raw image it codes.
    QVERIFY(live->description.sendSize < imageBytesFor(w, h, bits));
    const PixelLayout layout = pixelLayout(live->description, true);
    QCOMPARE(layout.channels, uint32_t(bits > 16 ? 3 : 1));
    // The decoded image is 8 bits a sample, packedRow bytes a row, with three channels above 16
    // bits.
    std::vector<uint8_t> decoded(size_t(layout.packedBytes));
    QString why;
    QVERIFY2(decodeJpegInto(reinterpret_cast<const uint8_t *>(live->data.constData()),
                            size_t(live->data.size()), live->description, decoded.data(),
                            layout.packedRow, &why),
             qPrintable(why));

    // The first read after init's open is frame 0, so frame 0 is rendered as the reference.
    QByteArray raw(int(imageBytesFor(w, h, bits)), 0);
    renderTestPattern(reinterpret_cast<uint8_t *>(raw.data()), w, h, bits, 0);
    const auto *p = reinterpret_cast<const uint8_t *>(raw.constData());
    const int channels = bits > 16 ? 3 : 1;
    uint64_t total = 0;
    uint64_t far = 0;
    uint64_t samples = 0;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t *line = decoded.data() + size_t(y) * layout.packedRow;
        for (uint32_t x = 0; x < w; ++x) {
            for (int c = 0; c < channels; ++c) {
                const size_t i = (size_t(y) * w + x) * channels + size_t(c);
                int expected = 0;
                // The reference is cut to 8 bits as JPEG carries it: 10 to 16 bits keep the top 8
                // of the little-endian value, for example 12-bit 0xABC becomes 0xAB, and 48 bits
                // keep the high byte of each 16-bit sample.
                if (bits <= 8)
                    expected = p[i];
                else if (bits <= 16)
                    expected = int(qFromLittleEndian<quint16>(p + 2 * i) >> (bits - 8)) & 0xFF;
                else if (bits <= 24)
                    expected = p[i];
                else
                    expected = p[2 * i + 1];
                const int diff = qAbs(int(line[x * channels + c]) - expected);
                total += uint64_t(diff);
                // Samples more than 24 away are counted apart from the mean.
                far += diff > 24;
                ++samples;
            }
        }
    }
    // Sharp wraps of the sawtooth ring a little; the rest is close.
    const double mean = double(total) / double(samples);
    QVERIFY2(mean < 3.0, qPrintable(QString::number(mean)));
    // Under one sample in a hundred may be that far off.
    QVERIFY2(far * 100 < samples, qPrintable(QString::number(far)));
}

void TestTransferEndToEnd::errorsReported()
{
    // Closes the camera that init() opened; the next test's init() opens it again.
    QVERIFY(session->close(Channel::Camera));
    QVERIFY(!read(0, 0, 1472));
    QCOMPARE(lastReadError.kind, ClientErrorKind::ErrorResult);
    // Nothing open: refused before any driver call.
    QCOMPARE(int(lastReadError.result), int(RESULT_REFUSED));
    QVERIFY(lastReadError.message.contains(QLatin1String("result 9")));
    QVERIFY(lastReadError.message.contains(QLatin1String("nothing is open")));
}

void TestTransferEndToEnd::rawFileFrameWithSelector()
{
    // Two recordings in the raw-file folder, frames of the test pattern.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The two files differ in width and depth, so reading from the wrong one shows in the checks.
    const struct { const char *name; uint32_t w, h, bits; } files[] = {
        {"a.raw", 64, 40, 8}, {"b.raw", 96, 50, 16}};
    for (const auto &f : files) {
        RawFileWriter writer;
        QString why;
        QVERIFY2(writer.create(folder.filePath(QString::fromLatin1(f.name)),
                               makeRawFileHeader(f.w, f.h, f.bits), &why),
                 qPrintable(why));
        // Frames 0, 1 and 2 of the pattern are written to each file.
        for (uint32_t k = 0; k < 3; ++k) {
            QByteArray frame(int(imageBytesFor(f.w, f.h, f.bits)), 0);
            renderTestPattern(reinterpret_cast<uint8_t *>(frame.data()), f.w, f.h, f.bits, k);
            QVERIFY2(writer.appendFrame(reinterpret_cast<const uint8_t *>(frame.constData()), &why),
                     qPrintable(why));
        }
        writer.close();
    }
    const QByteArray path = folder.path().toLatin1();
    const DriverTable &sim = simulatedDriverTable();
    // path stays in scope until the option is cleared at the end of this test.
    sim.setDriverOption(nullptr, ARVEX_OPTION_RAW_FOLDER, reinterpret_cast<uintptr_t>(path.constData()), 0);

    QCameraMonitor raw(sim);
    raw.setMode(RawFileMode);
    // Searches from kPortSeed + 400, well above the main server's start.
    QVERIFY(startOnFreePort(raw, kPortSeed + 400));
    SessionOptions options = session->options();
    // portBase is one below the listening port here, while the camera session in initTestCase uses
    // the listening port itself.
    options.portBase = quint16(raw.listenPortNumber() - 1);
    ClientSession rawSession;
    QVERIFY(rawSession.start(options));
    const auto count = rawSession.enumerateRawFiles();
    QVERIFY2(count, qPrintable(rawSession.lastError().message));
    QCOMPARE(*count, 2);
    // Both files open at once, so every request has to say which one it means.
    QVERIFY(rawSession.openRawFile(0));
    QVERIFY(rawSession.openRawFile(1));

    // Two files open: byte 0 of the request picks one.
    for (uint8_t selector : {uint8_t(1), uint8_t(0)}) {
        const auto &f = files[selector];
        ImageReadOptions read;
        read.channel = Channel::RawFile;
        read.selector = selector;
        // Source 2 at index 2 should be frame 2 of the chosen file, which is pattern frame 2.
        read.source = 2;
        read.index = 2;
        ImageReader reader(rawSession);
        const auto image = reader.read(read);
        QVERIFY2(image, qPrintable(reader.lastError().message));
        QCOMPARE(image->description.width, f.w);
        QCOMPARE(image->description.bitsPerPixel, f.bits);
        QCOMPARE(findTestPatternMismatch(reinterpret_cast<const uint8_t *>(image->data.constData()),
                                         size_t(image->data.size()), f.w, f.h, f.bits, 2),
                 int64_t(-1));
    }
    // Clears the folder option on the shared simulated driver table before path goes out of scope.
    sim.setDriverOption(nullptr, ARVEX_OPTION_RAW_FOLDER, 0, 0);
}

QTEST_GUILESS_MAIN(TestTransferEndToEnd)
#include "tst_transfer_e2e.moc"
