// The public client API (<arvex/client.h>, the shared library) against both
// real servers of the headless runner on 127.0.0.1 with the simulated camera:
// images at every depth into the caller's buffer, bit for bit the test
// pattern; errors as values; settings by name read back; raw files; a
// session handed to another thread.
#include "arvex/client.h"

#include "drivertable.h"
#include "headless.h"
#include "loopbackservers.h"
#include "qcameramonitor.h"
#include "rawfile.h"
#include "testpattern.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Ports of this test program: 27600 and up (see CMakeLists.txt).
constexpr quint16 kPortSeed = 27600;
// A base where nothing listens: the seed's block, past what the servers try.
constexpr quint16 kSilentBase = 27690;

// Turns an error's std::string message into the QByteArray that QVERIFY2 prints on failure.
QByteArray message(const arvex::Error &e) { return QByteArray::fromStdString(e.message); }

// The pattern a read must have delivered, in host order: raw rows as
// rendered (little-endian samples, the host's order on the machines we run).
std::vector<uint8_t> expectedFrame(uint32_t w, uint32_t h, uint32_t bits, uint32_t n)
{
    // Reserves six bytes per pixel, the widest format here (3 channels of 2 bytes), then cuts the
    // buffer to the length renderTestPattern returns. At 320×200 and 8 bits, for example, 384000
    // bytes are reserved and, matching the 8-bit read, 64000 are kept.
    std::vector<uint8_t> out(size_t(w) * h * 6);
    out.resize(renderTestPattern(out.data(), w, h, bits, n));
    return out;
}

// Writes frames 0 to frames-1 of the pattern, so frame k of the file equals expectedFrame(w, h,
// bits, k). Returns false at the first failing create or append.
bool writePatternRawFile(const QString &path, uint32_t w, uint32_t h, uint32_t bits,
                         uint32_t frames)
{
    // The path may name a subfolder of the download folder, so its folders are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    RawFileWriter writer;
    QString error;
    if (!writer.create(path, makeRawFileHeader(w, h, bits), &error))
        return false;
    for (uint32_t k = 0; k < frames; ++k) {
        if (!writer.appendFrame(expectedFrame(w, h, bits, k).data(), &error))
            return false;
    }
    writer.close();
    return true;
}

}  // namespace

// A single session, connected and opened in initTestCase, is shared by the slots in their declared
// order. Each slot leaves the format, packet size and liveFrame as the slots after it expect.
class TestClientApi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void discovery();
    void everyDepthBitForBit_data();
    void everyDepthBitForBit();
    void destinationChosenOnDescription();
    void settingsByNameReadBack_data();
    void settingsByNameReadBack();
    void errorsAsValues_data();
    void errorsAsValues();
    void memoryRecording();
    void jpegDecodedOrAsReceived();
    void rawFile();
    void anotherThread();

private:
    // Only valid between initTestCase and cleanupTestCase, while session is set.
    arvex::Session &camera() { return *session; }
    void useFormat(uint32_t width, uint32_t height, uint32_t bits);

    QTemporaryDir folder;
    RunOptions options;
    std::unique_ptr<HeadlessServers> servers;
    std::unique_ptr<arvex::Session> session;
    uint32_t liveFrame = 0;  // the simulator's live counter since the open
};

void TestClientApi::initTestCase()
{
    QVERIFY(folder.isValid());
    options.downloadFolder = folder.path() + QStringLiteral("/downloads");
    QString error;
    // Starts both servers and fills options, including the port base the sessions below connect
    // to.
    servers = startLoopbackServers(&options, kPortSeed, &error);
    // A machine without a loopback adapter skips the whole program instead of failing it.
    if (!servers && error == QLatin1String(kNoLoopbackAdapter))
        QSKIP(kNoLoopbackAdapter);
    QVERIFY2(servers, qPrintable(error));
    // Sets the simulator's frame option through the driver table and expects a zero result.
    QCOMPARE(activeDriver().setDriverOption(nullptr, ARVEX_OPTION_SIM_FRAME_US, 1000, 0), 0u);

    arvex::SessionOptions o;
    o.portBase = options.portBase;
    o.timeoutMs = 500;
    o.loopbackOnly = true;
    // Connects by host name with loopbackOnly set, and must end up talking to 127.0.0.1.
    session = std::make_unique<arvex::Session>();
    const arvex::Status connected = session->connect("localhost", o);
    QVERIFY2(connected, message(connected.error()));
    QCOMPARE(session->serverAddress(), std::string("127.0.0.1"));
    // The camera is opened once here, and every later read uses this open unless a slot reopens
    // it.
    const arvex::Status opened = session->openCamera(64);
    QVERIFY2(opened, message(opened.error()));
}

void TestClientApi::cleanupTestCase()
{
    // The session goes first, so it is closed while the servers it talks to still exist.
    session.reset();
    servers.reset();
}

// Applies width, height and bits in that order. Each must be taken, meaning the camera reads back
// the requested value.
void TestClientApi::useFormat(uint32_t width, uint32_t height, uint32_t bits)
{
    for (const auto &[name, value] : {std::pair<const char *, uint32_t>{"width", width},
                                      {"height", height},
                                      {"bits", bits}}) {
        const auto applied = camera().applySetting(name, value);
        QVERIFY2(applied, message(applied.error()));
        QVERIFY(applied->taken());
    }
}

void TestClientApi::discovery()
{
    const auto found = camera().discover();
    QVERIFY2(found, message(found.error()));
    QVERIFY(found->camera);
    const arvex::DeviceDescription &cam = *found->camera;
    QCOMPARE(cam.modelCode, 52u);
    QCOMPARE(cam.modelName, std::string("Vantrel Elm"));
    QCOMPARE(cam.serialText, std::string("25-0100-0001"));
    QCOMPARE(cam.firmwareVersionText, std::string("0002-00-01"));
    QCOMPARE(cam.arvexVersionText, std::string("1 (0002-00-01)"));  // as the window shows it
    QCOMPARE(cam.text, std::string("Arvex simulated camera 0"));
    QCOMPARE(cam.width, 1280u);
    QCOMPARE(cam.height, 1024u);
    QCOMPARE(cam.server.addressText(), std::string("127.0.0.1"));
    // No raw file yet: the raw-file server stays silent.
    QVERIFY(!found->rawFiles);
    // The raw-file server stays silent, so discovery still returns the camera and reports the
    // raw-file side as TimedOut, with a message about there being no raw files.
    QCOMPARE(found->rawFileError.kind, arvex::ErrorKind::TimedOut);
    QVERIFY(found->rawFileError.message.find("no raw files") != std::string::npos);
}

// Each row gives a depth and a packet size, and the channels and bytes per sample the read must
// report. 10- to 16-bit samples take two bytes, and RGB depths three channels.
void TestClientApi::everyDepthBitForBit_data()
{
    QTest::addColumn<uint>("bits");
    QTest::addColumn<uint>("packetSize");
    QTest::addColumn<uint>("channels");
    QTest::addColumn<uint>("bytesPerSample");
    QTest::newRow("8 bits") << 8u << 1472u << 1u << 1u;
    QTest::newRow("10 bits") << 10u << 1472u << 1u << 2u;
    QTest::newRow("12 bits, in place") << 12u << 8988u << 1u << 2u;
    QTest::newRow("16 bits, in place") << 16u << 8988u << 1u << 2u;
    QTest::newRow("RGB 24") << 24u << 1472u << 3u << 1u;
    QTest::newRow("RGB 48, in place") << 48u << 65507u << 3u << 2u;
}

void TestClientApi::everyDepthBitForBit()
{
    QFETCH(uint, bits);
    QFETCH(uint, packetSize);
    QFETCH(uint, channels);
    QFETCH(uint, bytesPerSample);
    const uint32_t w = 320, h = 200;
    useFormat(w, h, bits);
    QVERIFY(camera().setPacketSize(packetSize));
    // The buffer is exactly the image size, e.g. 320×200×3×2 = 384000 bytes for RGB 48.
    std::vector<uint8_t> buffer(size_t(w) * h * channels * bytesPerSample);
    const auto info = camera().read(buffer.data(), buffer.size());
    // Each live read uses up one simulator frame, so the counter is taken and advanced right after
    // the read, before any check can end the slot early.
    const uint32_t frame = liveFrame++;
    QVERIFY2(info, message(info.error()));
    QCOMPARE(info->width, w);
    QCOMPARE(info->height, h);
    QCOMPARE(info->bits, uint32_t(bits));
    QCOMPARE(info->channels, uint32_t(channels));
    QCOMPARE(info->bytesPerSample, uint32_t(bytesPerSample));
    QCOMPARE(info->rowStride, size_t(w) * channels * bytesPerSample);
    QCOMPARE(info->bytes, buffer.size());
    QCOMPARE(info->encoding, arvex::Encoding::Raw);
    // Every segment the image was cut into arrived, none is missing, and the session's last-read
    // counters agree.
    QCOMPARE(info->counters.received, uint64_t(info->segments));
    QCOMPARE(info->counters.missing, uint64_t(0));
    QCOMPARE(camera().lastReadCounters().received, info->counters.received);
    QVERIFY(buffer == expectedFrame(w, h, bits, frame));
    // Packet size goes back to 1472 so later slots read with the default.
    QVERIFY(camera().setPacketSize(1472));
}

void TestClientApi::destinationChosenOnDescription()
{
    // A caller with no buffer yet learns the size first and allocates once,
    // here with rows padded to 64 bytes.
    const uint32_t w = 100, h = 30, bits = 12;
    useFormat(w, h, bits);
    std::vector<uint8_t> pixels;
    int asked = 0;
    const auto info = camera().read([&](const arvex::ImageInfo &described) {
        ++asked;
        // Rounds the stride up to a multiple of 64. At 12 bits each pixel takes 2 bytes, so 100
        // pixels give 200, and (200+63)/64*64 = 256.
        const size_t stride = (described.rowStride + 63) / 64 * 64;
        // Filled with 0xEE so that any byte the read does not write stays visible.
        pixels.assign(stride * described.height, 0xEE);
        return arvex::Destination{pixels.data(), pixels.size(), stride};
    });
    const uint32_t frame = liveFrame++;
    QVERIFY2(info, message(info.error()));
    QCOMPARE(asked, 1);
    QCOMPARE(info->rowStride, size_t(256));
    const std::vector<uint8_t> expected = expectedFrame(w, h, bits, frame);
    // The expected pattern is packed at 2*w bytes per row, while the destination rows start every
    // 256 bytes, so only each row's pixel bytes are compared.
    for (uint32_t y = 0; y < h; ++y)
        QVERIFY(std::memcmp(pixels.data() + y * 256, expected.data() + y * 2 * w, 2 * w) == 0);

    // An image of its own, allocated at its size.
    const auto image = camera().readImage();
    QVERIFY2(image, message(image.error()));
    QVERIFY(image->pixels == expectedFrame(w, h, bits, liveFrame++));
}

void TestClientApi::settingsByNameReadBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("value");
    QTest::addColumn<uint>("readBack");  // what the camera holds afterwards
    QTest::newRow("bits taken") << "bits" << 10u << 10u;
    QTest::newRow("width taken") << "width" << 640u << 640u;
    QTest::newRow("height taken") << "height" << 480u << 480u;
    // Rows depend on their order: a 9-bit depth is not taken, and the camera still holds the 10
    // bits an earlier row set.
    QTest::newRow("unsupported depth kept out") << "bits" << 9u << 10u;
    // 5000 is above the maximum, so the camera keeps the 640 the width row set earlier.
    QTest::newRow("width above the maximum") << "width" << 5000u << 640u;
}

void TestClientApi::settingsByNameReadBack()
{
    QFETCH(QString, name);
    QFETCH(uint, value);
    QFETCH(uint, readBack);
    // Only the first row starts from a known format; later rows build on what earlier rows left
    // behind.
    if (QTest::currentDataTag() == QByteArray("bits taken"))
        useFormat(320, 480, 8);
    const auto applied = camera().applySetting(name.toStdString(), value);
    QVERIFY2(applied, message(applied.error()));
    QCOMPARE(applied->requested, uint32_t(value));
    QCOMPARE(applied->value, uint32_t(readBack));
    // taken() must be true exactly when the read-back value equals the request.
    QCOMPARE(applied->taken(), value == readBack);
    const auto got = camera().getSetting(name.toStdString());
    QVERIFY(got);
    QCOMPARE(*got, uint32_t(readBack));
    const auto width = camera().getSetting("width");
    const auto height = camera().getSetting("height");
    const auto bits = camera().getSetting("bits");
    QVERIFY(width && height && bits);
    // imageBytes must follow the format now held. For example, 640×480 at 10 bits uses two bytes
    // per pixel: 614400.
    QCOMPARE(applied->imageBytes, *width * *height * (*bits > 8 ? 2 : 1));
}

// The call column picks a branch in errorsAsValues. The row then gives the error kind, the
// server's result number (0 when none) and a fragment the message must contain.
void TestClientApi::errorsAsValues_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    // The silent base is kSilentBase, where nothing listens, and the message names that address
    // and port.
    QTest::newRow("silent server") << "nop on a silent base" << int(arvex::ErrorKind::TimedOut) << 0
                                   << "no reply from 127.0.0.1 port 27690";
    QTest::newRow("refused path") << "save outside the volumes" << int(arvex::ErrorKind::Refused)
                                  << 9 << "refused by the server (result 9)";
    QTest::newRow("unknown setting name") << "get-setting colour"
                                          << int(arvex::ErrorKind::InvalidArgument) << 0
                                          << "not a setting name";
    QTest::newRow("buffer too small") << "read into 100 bytes"
                                      << int(arvex::ErrorKind::BufferTooSmall) << 0 << "needs";
    QTest::newRow("packet size") << "packet size 31" << int(arvex::ErrorKind::InvalidArgument) << 0
                                 << "packet size 31";
    QTest::newRow("not connected") << "nop unconnected" << int(arvex::ErrorKind::InvalidArgument)
                                   << 0 << "not connected";
    QTest::newRow("outside loopback") << "connect 192.0.2.1" << int(arvex::ErrorKind::NotAllowed)
                                      << 0 << "127.0.0.0/8";
    QTest::newRow("unknown host") << "connect no.such.host.invalid"
                                  << int(arvex::ErrorKind::Network) << 0 << "no.such.host.invalid";
    QTest::newRow("closed camera") << "read after close" << int(arvex::ErrorKind::Refused) << 9
                                   << "result 9";
}

void TestClientApi::errorsAsValues()
{
    QFETCH(QString, call);
    QFETCH(int, kind);
    QFETCH(int, result);
    QFETCH(QString, text);
    // A second session with a shorter timeout. Only some branches connect it; nop unconnected uses
    // it as it is.
    arvex::SessionOptions o;
    o.timeoutMs = 150;
    o.loopbackOnly = true;
    o.portBase = options.portBase;
    arvex::Session other;
    arvex::Error e;
    if (call == QLatin1String("nop on a silent base")) {
        o.portBase = kSilentBase;
        // Connecting to a numeric address succeeds even though nothing listens; the timeout only
        // shows on the first exchange.
        QVERIFY(other.connect("127.0.0.1", o));
        e = other.nop().error();
    } else if (call == QLatin1String("save outside the volumes")) {
        e = camera().saveRawFile("/etc/x").error();
    } else if (call == QLatin1String("get-setting colour")) {
        e = camera().getSetting("colour").error();
    } else if (call == QLatin1String("read into 100 bytes")) {
        uint8_t small[100];
        const auto info = camera().read(small, sizeof small);
        // The refused read still uses up a live frame, so the counter moves on with it.
        ++liveFrame;
        e = info.error();
        // needed reports the bytes the image would take, more than the 100 offered, and no
        // transfer counts as missing.
        QVERIFY(e.needed > sizeof small);
        QCOMPARE(e.transfer.missing, uint64_t(0));
        QVERIFY(camera().nop());  // still in step
    } else if (call == QLatin1String("packet size 31")) {
        e = camera().setPacketSize(31).error();
    } else if (call == QLatin1String("nop unconnected")) {
        e = other.nop().error();
    } else if (call.startsWith(QLatin1String("connect "))) {
        e = other.connect(call.mid(8).toStdString(), o).error();
    } else {
        // Closed camera: the second session opens the camera and closes it, and a read after that
        // is refused by the server with result 9.
        QVERIFY(other.connect("127.0.0.1", o));
        QVERIFY(other.openCamera(16));
        QVERIFY(other.close());
        std::vector<uint8_t> pixels(1280 * 1024 * 6);
        e = other.read(pixels.data(), pixels.size()).error();
        // After the second session's open and close, the shared session opens again, and the
        // simulator's live counter starts over at 0.
        QVERIFY(camera().openCamera(64));  // the camera again, for the tests after
        liveFrame = 0;
    }
    QCOMPARE(int(e.kind), kind);
    QCOMPARE(e.result, result);
    QVERIFY2(e.message.find(text.toStdString()) != std::string::npos, message(e));
}

void TestClientApi::memoryRecording()
{
    const uint32_t w = 64, h = 48, bits = 16;
    useFormat(w, h, bits);
    // Records five frames into memory. The trigger index must come to report five recorded frames
    // with the trigger at position 2.
    QVERIFY(camera().startGrab(5, 2));
    arvex::Result<arvex::TriggerIndex> index = camera().triggerIndex();
    // QTRY_VERIFY retries until the condition holds or its timeout ends, asking for the trigger
    // index again on each try.
    QTRY_VERIFY((index = camera().triggerIndex()) && index->framesRecorded == 5);
    QCOMPARE(index->triggerPosition, 2u);
    const auto stopped = camera().stopGrab();
    QVERIFY(stopped);
    QCOMPARE(*stopped, 5u);
    arvex::ReadOptions frame3;
    // Recorded frames are numbered from 0 apart from liveFrame, so index 3 must hold pattern frame
    // 3.
    frame3.source = arvex::ImageSource::Index;
    frame3.index = 3;
    const auto image = camera().readImage(frame3);
    QVERIFY2(image, message(image.error()));
    QVERIFY(image->pixels == expectedFrame(w, h, bits, 3));
    // Only five frames were recorded, so index 9 is refused with result 7.
    frame3.index = 9;
    const auto past = camera().readImage(frame3);
    QCOMPARE(past.error().kind, arvex::ErrorKind::Refused);
    QCOMPARE(past.error().result, 7);
}

void TestClientApi::jpegDecodedOrAsReceived()
{
    const uint32_t w = 128, h = 64;
    useFormat(w, h, 8);
    // Both reads run between the two setTransferOptions calls, before any check. A failing check
    // therefore cannot leave the camera server sending the later slots this transfer mode.
    servers->cameraServer()->setTransferOptions(0, 1);
    const auto decoded = camera().readImage();
    const std::vector<uint8_t> expected = expectedFrame(w, h, 8, liveFrame++);
    arvex::ReadOptions asReceived;
    asReceived.decodeJpeg = false;
    const auto bytes = camera().readImage(asReceived);
    ++liveFrame;
    servers->cameraServer()->setTransferOptions(0, 0);
    QVERIFY2(decoded, message(decoded.error()));
    QCOMPARE(decoded->info.encoding, arvex::Encoding::JpegParts);
    QCOMPARE(decoded->info.sampleBits, 8u);
    QCOMPARE(decoded->pixels.size(), size_t(w) * h);
    // JPEG: close to the pattern, not the pattern (its wraps from 255 to 0 ring).
    double error = 0;
    // Mean absolute difference per byte between the decoded image and the pattern; it must stay
    // under 12.
    for (size_t i = 0; i < expected.size(); ++i)
        error += std::abs(int(decoded->pixels[i]) - int(expected[i]));
    error /= double(expected.size());
    QVERIFY2(error < 12, qPrintable(QString::number(error)));
    QVERIFY2(bytes, message(bytes.error()));
    QVERIFY(bytes->info.jpegBytes);
    QCOMPARE(bytes->pixels.size(), size_t(bytes->info.sendSize));
    QVERIFY(bytes->info.jpegParts.size() >= 1);
    // Undecoded bytes begin with FF D8, the JPEG start-of-image marker, and their count equals the
    // sent size.
    QCOMPARE(bytes->pixels[0], uint8_t(0xFF));
    QCOMPARE(bytes->pixels[1], uint8_t(0xD8));
}

void TestClientApi::rawFile()
{
    const uint32_t w = 90, h = 40, bits = 12;
    // Four 12-bit frames are written under the servers' download folder, and the file list reports
    // the file by its path relative to that folder.
    QVERIFY(writePatternRawFile(servers->downloadFolder() + "/api/take.raw", w, h, bits, 4));
    // A separate session that opens the raw file and never the camera, so the live counter is not
    // touched.
    arvex::Session raw;
    arvex::SessionOptions o;
    o.portBase = options.portBase;
    o.loopbackOnly = true;
    QVERIFY(raw.connect("127.0.0.1", o));
    const auto files = raw.rawFiles();
    QVERIFY2(files, message(files.error()));
    QCOMPARE(files->size(), size_t(1));
    QCOMPARE(files->front().text, std::string("api/take.raw"));
    QCOMPARE(files->front().frames, 4u);
    QCOMPARE(files->front().width, w);
    QCOMPARE(files->front().bits, bits);
    QVERIFY(raw.openRawFile(0));
    QCOMPARE(raw.target().rawFile, true);
    arvex::ReadOptions frame2;
    frame2.source = arvex::ImageSource::Memory;
    frame2.index = 2;
    // 12-bit samples take two bytes, so a uint16_t buffer is used, and its size in bytes is passed
    // as pixels.size() * 2.
    std::vector<uint16_t> pixels(w * h);
    const auto info = raw.read(pixels.data(), pixels.size() * 2, frame2);
    QVERIFY2(info, message(info.error()));
    QVERIFY(std::memcmp(pixels.data(), expectedFrame(w, h, bits, 2).data(), pixels.size() * 2) == 0);
    // A raw file's format is its own.
    const auto applied = raw.applySetting("bits", 8);
    // Either the call fails or the bits change is not taken; both count.
    QVERIFY(!applied || !applied->taken());
    QVERIFY(raw.close());
    // The file is removed so the download folder holds no raw file afterwards.
    QFile::remove(servers->downloadFolder() + "/api/take.raw");
}

void TestClientApi::anotherThread()
{
    // Made here, used there: no thread affinity to trip over.
    const uint32_t w = 200, h = 100, bits = 8;
    useFormat(w, h, bits);
    std::vector<uint8_t> pixels(w * h);
    // info starts as an error value, so it holds something defined until the worker assigns the
    // read's result.
    arvex::Result<arvex::ImageInfo> info = arvex::Error{};
    std::thread worker([&] { info = camera().read(pixels.data(), pixels.size()); });
    // The join comes before any look at info or pixels, which the worker writes.
    worker.join();
    QVERIFY2(info, message(info.error()));
    QVERIFY(pixels == expectedFrame(w, h, bits, liveFrame++));
    const auto answer = camera().command(31);  // nop, any sub-command by number
    QVERIFY(answer && answer->acknowledgement && answer->result == 0);
}

QTEST_GUILESS_MAIN(TestClientApi)
#include "tst_client_api.moc"
