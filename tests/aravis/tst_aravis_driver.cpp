// The Aravis driver library loaded as arvex-remote loads it, against Aravis'
// fake GigE Vision camera in a private network namespace: discovery and
// named cameras, formats and the ramp read back pixel for pixel, the memory
// recording, save-to-file, write-to-disk and raw files, handles it did not
// issue, and a camera that vanishes mid-session.
#include "aravistestkit.h"
#include "camerainfo.h"
#include "deviceinfo.h"
#include "drivertable.h"
#include "rawfile.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Indices the setting calls take for bit depth, width and height, as setFormat uses them.
constexpr uint32_t kSettingBits = 3, kSettingWidth = 109, kSettingHeight = 110;
// Value indices for getDeviceValue and setDeviceValue: the frame rate set in the grab tests, and
// the frames-received count that still answers after the camera is lost.
constexpr uint32_t kValueFrameRate = 0, kValueFramesReceived = 9;
// The two captureLiveImage statuses that vanishingCamera accepts once the camera is gone.
constexpr uint32_t kTimedOut = 8, kCameraLost = 9;

// Atomic so the QTRY loops can read these counters while the callbacks write them on whatever
// thread the driver uses.
std::atomic<int> grabFinished{0};
void onGrabFinished(void *) { ++grabFinished; }

std::atomic<uint32_t> w2dWritten{0}, w2dState{99}, w2dCalls{0};
// Keeps the last reported written count `p` and state `s` and counts the calls; the other
// arguments are ignored.
void onW2dProgress(void *, uint32_t p, uint32_t, uint32_t, uint32_t s)
{
    w2dWritten = p;
    w2dState = s;
    ++w2dCalls;
}

struct Settings {
    // Zero-filled and 8-byte aligned; the constructor writes the record's own size, little-endian,
    // into its first four bytes.
    alignas(8) uint8_t record[ARVEX_CAMERA_SETTINGS_SIZE] = {};
    Settings() { qToLittleEndian<uint32_t>(ARVEX_CAMERA_SETTINGS_SIZE, record); }
};

void describe(uint8_t *descriptor, std::vector<uint8_t> &image)
{
    // Descriptor layout as written here: the buffer address as 64 bits at offset 0, its byte size
    // at 8, the word 1 at 12, and zeros elsewhere.
    std::memset(descriptor, 0, ARVEX_IMAGE_DESCRIPTOR_SIZE);
    qToLittleEndian<uint64_t>(uint64_t(uintptr_t(image.data())), descriptor);
    qToLittleEndian<uint32_t>(uint32_t(image.size()), descriptor + 8);
    qToLittleEndian<uint32_t>(1, descriptor + 12);
}

// 1 byte per pixel up to 8 bits, 2 up to 16, 3 above; RGB8 97 x 33 needs 9603 bytes.
uint32_t bytesFor(uint32_t w, uint32_t h, uint32_t bits) { return w * h * (bits <= 8 ? 1 : bits <= 16 ? 2 : 3); }

}  // namespace

class TestAravisDriver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void discovery_data();
    void discovery();
    void formatsReadBackAndRamp_data();
    void formatsReadBackAndRamp();
    void memoryGrabTriggerAndSave();
    void writeToDiskThenRawFile();
    void handlesNotIssued();
    void vanishingCamera();

private:
    uint32_t cameraId();
    ArvexHandle openCamera();
    uint32_t setFormat(ArvexHandle h, Settings &s, uint32_t bits, uint32_t w, uint32_t h2);

    DriverTable d;
    FakeCamera fake;
    QTemporaryDir folder;
};

void TestAravisDriver::initTestCase()
{
    QString why;
    // Skips rather than fails without the network namespace or the fake camera program.
    if (!onlyLoopback(&why))
        QSKIP(qPrintable(why));
    if (FakeCamera::program().isEmpty())
        QSKIP("arv-fake-gv-camera-0.8 is not installed (Debian: aravis-tools)");
    QString error;
    // Order matters: the library is loaded, the camera answers discovery, and only then is the
    // driver initialised and configured.
    QVERIFY2(loadDriverLibrary(QStringLiteral(ARVEX_ARAVIS_DRIVER_PATH), &d, &error), qPrintable(error));
    QVERIFY2(fake.start(&error), qPrintable(error));
    QCOMPARE(d.initializeDriver(nullptr), 0u);
    // Maps volume D onto the temporary folder, so the write-to-disk request's "D:\" path lands
    // under `folder`.
    const QByteArray volumes = "D=" + folder.path().toLatin1() + "\n";
    QCOMPARE(d.setDriverOption(nullptr, ARVEX_OPTION_VOLUMES, uintptr_t(volumes.constData()), 0), 0u);
    QCOMPARE(d.setDriverOption(nullptr, ARVEX_OPTION_RAW_FOLDER, uintptr_t(folder.path().toLatin1().constData()), 0), 0u);
    QCOMPARE(d.setDriverOption(nullptr, ARVEX_OPTION_MEMORY_MB, 64, 0), 0u);
}

void TestAravisDriver::cleanupTestCase()
{
    // Null when initTestCase skipped before loading the library, so shutdown only runs if the
    // library was loaded.
    if (d.shutdownDriver)
        QCOMPARE(d.shutdownDriver(), 0u);
    fake.stop();
}

void TestAravisDriver::init()
{
    // Every case starts from discovery, whatever the one before named.
    QCOMPARE(d.setDriverOption(nullptr, ARVEX_OPTION_CAMERA_NAMES, uintptr_t(""), 0), 0u);
}

uint32_t TestAravisDriver::cameraId()
{
    // There is room for four records and `count` goes in as capacity and comes back as the number
    // found. Failure or an empty list gives 0, which openCamera treats as no camera.
    uint8_t infos[4 * ARVEX_DEVICE_INFO_SIZE];
    uint32_t count = 4;
    if (d.enumerateDevices(infos, &count, ARVEX_ENUM_CAMERAS) != 0 || count == 0)
        return 0;
    return deviceInfoU32(infos, DeviceInfoOffset::DeviceId);
}

ArvexHandle TestAravisDriver::openCamera()
{
    ArvexHandle handle = nullptr;
    const uint32_t id = cameraId();
    if (id == 0 || d.openDevice(id, &handle) != 0)
        return nullptr;
    return handle;
}

uint32_t TestAravisDriver::setFormat(ArvexHandle h, Settings &s, uint32_t bits, uint32_t w, uint32_t hh)
{
    // The statuses are ORed, so any failure makes the result non-zero, while all three settings
    // are still attempted.
    uint32_t status = d.setSetting(h, s.record, kSettingBits, bits);
    status |= d.setSetting(h, s.record, kSettingWidth, w);
    status |= d.setSetting(h, s.record, kSettingHeight, hh);
    return status;
}

void TestAravisDriver::discovery_data()
{
    QTest::addColumn<QByteArray>("names");
    QTest::newRow("every camera Aravis discovers") << QByteArray();
    QTest::newRow("named by address, no broadcast") << QByteArray("127.0.0.1\n");
    QTest::newRow("a name nobody answers to") << QByteArray("127.0.0.9\n");
}

void TestAravisDriver::discovery()
{
    QFETCH(QByteArray, names);
    QCOMPARE(d.setDriverOption(nullptr, ARVEX_OPTION_CAMERA_NAMES, uintptr_t(names.constData()), 0), 0u);
    // Filled with 0xEE so that any bytes the driver did not write stay recognisable.
    std::vector<uint8_t> infos(4 * ARVEX_DEVICE_INFO_SIZE, 0xEE);
    uint32_t count = 4;
    QCOMPARE(d.enumerateDevices(infos.data(), &count, ARVEX_ENUM_CAMERAS), 0u);
    // A name that nobody answers to gives status 0 with zero cameras, not an error.
    if (names.contains("127.0.0.9")) {
        QCOMPARE(count, 0u);
        return;
    }
    QCOMPARE(count, 1u);
    const uint8_t *record = infos.data();
    const QByteArray text(reinterpret_cast<const char *>(record + DeviceInfoOffset::Text));
    QVERIFY2(text.startsWith("Aravis Fake GV01"), text.constData());
    // A record starts with its own size, and a camera's device id keeps its top 16 bits clear.
    QCOMPARE(deviceInfoU32(record, 0), uint32_t(ARVEX_DEVICE_INFO_SIZE));
    QCOMPARE(deviceInfoU32(record, DeviceInfoOffset::DeviceId) & 0xFFFF0000u, 0u);
    QCOMPARE(deviceInfoU32(record, DeviceInfoOffset::SerialNumber), aravis::serialWord("GV01"));
    QVERIFY(deviceInfoU32(record, DeviceInfoOffset::FirmwareVersion) != 0);  // "0.8.26"
    // Room for one record only: the second never written.
    count = 0;
    QCOMPARE(d.enumerateDevices(infos.data() + ARVEX_DEVICE_INFO_SIZE, &count, ARVEX_ENUM_CAMERAS), 0u);
    QCOMPARE(count, 0u);
}

void TestAravisDriver::formatsReadBackAndRamp_data()
{
    QTest::addColumn<uint32_t>("bits");
    QTest::addColumn<uint32_t>("width");
    QTest::addColumn<uint32_t>("height");
    QTest::newRow("Mono8 64x48") << 8u << 64u << 48u;
    QTest::newRow("Mono8 odd 301x7") << 8u << 301u << 7u;
    QTest::newRow("Mono16 320x240") << 16u << 320u << 240u;
    QTest::newRow("RGB8 97x33") << 24u << 97u << 33u;
}

void TestAravisDriver::formatsReadBackAndRamp()
{
    QFETCH(uint32_t, bits);
    QFETCH(uint32_t, width);
    QFETCH(uint32_t, height);
    const ArvexHandle h = openCamera();
    QVERIFY(h);
    Settings s;
    QCOMPARE(d.readDefaultSettings(h, s.record), 0u);
    QCOMPARE(setFormat(h, s, bits, width, height), 0u);
    uint32_t value = 0;
    QCOMPARE(d.getSetting(h, s.record, kSettingBits, &value), 0u);
    QCOMPARE(value, bits);
    QCOMPARE(d.getSetting(h, s.record, kSettingWidth, &value), 0u);
    QCOMPARE(value, width);
    QCOMPARE(d.getSetting(h, s.record, kSettingHeight, &value), 0u);
    QCOMPARE(value, height);
    // Depths the fake camera lacks are refused and change nothing.
    QVERIFY(d.setSetting(h, s.record, kSettingBits, 12) != 0);
    QCOMPARE(d.getSetting(h, s.record, kSettingBits, &value), 0u);
    QCOMPARE(value, bits);

    // The buffer has 64 spare bytes filled with 0xA5; the last one must be unchanged after three
    // captures.
    std::vector<uint8_t> image(bytesFor(width, height, bits) + 64, 0xA5);
    uint8_t descriptor[ARVEX_IMAGE_DESCRIPTOR_SIZE];
    describe(descriptor, image);
    std::optional<uint32_t> previous;
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(d.captureLiveImage(h, descriptor, 5000), 0u);
        QString why;
        const auto n = matchFakeRamp(image.data(), width, height, bits, &why);
        QVERIFY2(n, qPrintable(why));
        // Each live read is a newer frame.
        QVERIFY(!previous || *n != *previous);
        previous = n;
    }
    QCOMPARE(image.back(), uint8_t(0xA5));  // nothing past the image
    // A buffer too small for the format is refused.
    std::vector<uint8_t> small(bytesFor(width, height, bits) - 1);
    describe(descriptor, small);
    QVERIFY(d.captureLiveImage(h, descriptor, 5000) != 0);
    QCOMPARE(d.closeDevice(h), 0u);
}

void TestAravisDriver::memoryGrabTriggerAndSave()
{
    const ArvexHandle h = openCamera();
    QVERIFY(h);
    Settings s;
    QCOMPARE(d.readDefaultSettings(h, s.record), 0u);
    QCOMPARE(setFormat(h, s, 8, 128, 64), 0u);
    // At 200 fps the 12 frames arrive well within the 10 s wait below.
    QCOMPARE(d.setDeviceValue(h, kValueFrameRate, 200), 0u);
    grabFinished = 0;
    // The 12 and 5 passed here come back from getTriggerIndex as p = 12 and q = r = 5, and the
    // callback must fire once.
    QCOMPARE(d.startMemoryGrab(h, 0, 0, 12, 5, &onGrabFinished, 3, nullptr), 0u);
    // The format is fixed while the grab runs.
    QCOMPARE(d.setSetting(h, s.record, kSettingWidth, 100), 3u);
    QTRY_COMPARE_WITH_TIMEOUT(grabFinished.load(), 1, 10000);
    uint32_t frames = 0;
    QCOMPARE(d.stopMemoryGrab(h, &frames), 0u);
    QCOMPARE(frames, 12u);
    QCOMPARE(grabFinished.load(), 1);  // exactly once
    uint32_t p = 0, q = 0, r = 0, t = 0;
    QCOMPARE(d.getTriggerIndex(h, &p, &q, &r, &t), 0u);
    QCOMPARE(p, 12u);
    QCOMPARE(q, 5u);
    QCOMPARE(r, 5u);
    QVERIFY(t < 1000);  // frame 5 about 25 ms after frame 0 at 200 fps

    std::vector<std::vector<uint8_t>> memory;
    std::optional<uint32_t> previous;
    // Each of the 12 frames must be a ramp with a different n from the frame before; copies are
    // kept to compare against readMemoryImage and the saved file.
    for (uint32_t k = 0; k < 12; ++k) {
        std::vector<uint8_t> image(128 * 64);
        QCOMPARE(d.readImageByIndex(h, 0, 0, k, image.data()), 0u);
        QString why;
        const auto n = matchFakeRamp(image.data(), 128, 64, 8, &why);
        QVERIFY2(n, qPrintable(why));
        QVERIFY(!previous || *n != *previous);  // frames in the order they came
        previous = n;
        memory.push_back(image);
    }
    std::vector<uint8_t> image(128 * 64);
    // Index 12 is one past the last frame and is refused with status 5.
    QCOMPARE(d.readImageByIndex(h, 0, 0, 12, image.data()), 5u);
    uint8_t descriptor[ARVEX_IMAGE_DESCRIPTOR_SIZE];
    describe(descriptor, image);
    uint32_t index = 7;
    QCOMPARE(d.readMemoryImage(h, descriptor, &index), 0u);
    QVERIFY(image == memory[7]);

    const QString path = folder.filePath(QStringLiteral("saved/range.raw"));
    QDir().mkpath(folder.filePath(QStringLiteral("saved")));
    // First frame 2 and count 3 save frames 2 to 4. First frame 10 with count 3 would need frame
    // 12, so it is refused with 5 and the file keeps the first save.
    QCOMPARE(d.saveToFile(h, path.toLatin1().constData(), 0, 0, 2, 0, 3), 0u);
    QCOMPARE(d.saveToFile(h, path.toLatin1().constData(), 0, 0, 10, 0, 3), 5u);
    RawFileReader reader;
    QString reason;
    QVERIFY2(reader.open(path, &reason), qPrintable(reason));
    QCOMPARE(reader.header().frameCount, 3u);
    QCOMPARE(reader.header().firstFrame, 2u);
    QCOMPARE(reader.header().bitsPerPixel, 8u);
    for (uint32_t k = 0; k < 3; ++k) {
        QVERIFY(reader.readFrame(k, image.data(), &reason));
        QVERIFY(image == memory[2 + k]);
    }
    QCOMPARE(d.closeDevice(h), 0u);
}

void TestAravisDriver::writeToDiskThenRawFile()
{
    const ArvexHandle h = openCamera();
    QVERIFY(h);
    Settings s;
    QCOMPARE(d.readDefaultSettings(h, s.record), 0u);
    QCOMPARE(setFormat(h, s, 16, 80, 60), 0u);
    QCOMPARE(d.setDeviceValue(h, kValueFrameRate, 100), 0u);
    // Layout used here: the word 1 at offset 8, the volume "D:\" with its terminator at 12, and
    // the relative path "Takes/w2d" at 268, which becomes folder/Takes/w2d.00.raw.
    uint8_t request[ARVEX_W2D_REQUEST_SIZE] = {};
    qToLittleEndian<uint32_t>(1, request + 8);
    std::memcpy(request + 12, "D:\\", 4);
    std::memcpy(request + 268, "Takes/w2d", 10);
    w2dWritten = 0;
    w2dCalls = 0;
    QCOMPARE(d.setWriteToDisk(h, 1, request, &onW2dProgress, nullptr), 0u);
    // Waits until at least 8 frames are reported written before stopping.
    QTRY_VERIFY_WITH_TIMEOUT(w2dWritten.load() >= 8, 10000);
    uint8_t stop[ARVEX_W2D_REQUEST_SIZE] = {};
    QCOMPARE(d.setWriteToDisk(h, 0, stop, &onW2dProgress, nullptr), 0u);
    QCOMPARE(w2dState.load(), 1u);  // stopped, reported before the stop returned
    // Snapshots taken after the stop. Closing must bring no further callbacks, and the file must
    // hold exactly the last reported count.
    const uint32_t written = w2dWritten;
    const uint32_t calls = w2dCalls;
    QCOMPARE(d.closeDevice(h), 0u);
    QCOMPARE(w2dCalls.load(), calls);  // nothing after close

    const QString file = folder.filePath(QStringLiteral("Takes/w2d.00.raw"));
    RawFileReader reader;
    QString reason;
    QVERIFY2(reader.open(file, &reason), qPrintable(reason));
    QCOMPARE(reader.header().frameCount, written);
    QCOMPARE(reader.header().width, 80u);
    QCOMPARE(reader.header().bitsPerPixel, 16u);
    std::vector<uint8_t> frame(80 * 60 * 2);
    // Every written frame must read back from the file as a Mono16 ramp.
    for (uint32_t k = 0; k < written; ++k) {
        QVERIFY(reader.readFrame(k, frame.data(), &reason));
        QVERIFY2(matchFakeRamp(frame.data(), 80, 60, 16, &reason), qPrintable(reason));
    }

    // Raw files are listed and served as with the simulated camera.
    std::vector<uint8_t> infos(128 * ARVEX_DEVICE_INFO_SIZE);
    // Room for 128 raw-file records; the one whose text is the path relative to the folder is the
    // one written above.
    uint32_t count = 128;
    QCOMPARE(d.enumerateDevices(infos.data(), &count, ARVEX_ENUM_RAW_FILES), 0u);
    int found = -1;
    for (uint32_t i = 0; i < count; ++i) {
        const QByteArray text(reinterpret_cast<const char *>(infos.data() + i * ARVEX_DEVICE_INFO_SIZE
                                                             + DeviceInfoOffset::Text));
        if (text == "Takes/w2d.00.raw")
            found = int(i);
    }
    QVERIFY(found >= 0);
    const uint32_t rawId = deviceInfoU32(infos.data() + found * ARVEX_DEVICE_INFO_SIZE, DeviceInfoOffset::DeviceId);
    ArvexHandle raw = nullptr;
    QCOMPARE(d.openDevice(rawId, &raw), 0u);
    std::vector<uint8_t> served(frame.size());
    // The driver serves the file's last frame through the raw-file handle, and it must equal what
    // RawFileReader reads directly.
    QCOMPARE(d.readImageByIndex(raw, 0, 0, written - 1, served.data()), 0u);
    QVERIFY(reader.readFrame(written - 1, frame.data(), &reason));
    QVERIFY(served == frame);
    QCOMPARE(d.closeDevice(raw), 0u);
}

void TestAravisDriver::handlesNotIssued()
{
    Settings s;
    uint32_t value = 0;
    std::vector<uint8_t> image(64);
    // A null handle and an address never returned by openDevice are both refused by every call
    // tried.
    for (ArvexHandle h : {ArvexHandle(nullptr), reinterpret_cast<ArvexHandle>(uintptr_t(0x1234))}) {
        QVERIFY(d.readDefaultSettings(h, s.record) != 0);
        QVERIFY(d.setSetting(h, s.record, kSettingWidth, 10) != 0);
        QVERIFY(d.getDeviceValue(h, 0, &value) != 0);
        QVERIFY(d.readImageByIndex(h, 0, 0, 0, image.data()) != 0);
        QVERIFY(d.stopMemoryGrab(h, &value) != 0);
        QVERIFY(d.closeDevice(h) != 0);
    }
    ArvexHandle h = nullptr;
    // An id that enumeration never reported is refused with status 7.
    QCOMPARE(d.openDevice(0x1FF, &h), 7u);
    QVERIFY(d.setDriverOption(nullptr, 101, 0, 0) != 0);  // the simulator's own option
}

void TestAravisDriver::vanishingCamera()
{
    const ArvexHandle h = openCamera();
    QVERIFY(h);
    Settings s;
    QCOMPARE(d.readDefaultSettings(h, s.record), 0u);
    QCOMPARE(setFormat(h, s, 8, 64, 64), 0u);
    std::vector<uint8_t> image(64 * 64);
    uint8_t descriptor[ARVEX_IMAGE_DESCRIPTOR_SIZE];
    describe(descriptor, image);
    // One capture succeeds before the kill, so the later failures are caused by the camera
    // vanishing.
    QCOMPARE(d.captureLiveImage(h, descriptor, 5000), 0u);

    // Calls from other threads meanwhile must neither crash nor hang.
    struct Poller {
        std::atomic<bool> done{false};
        std::thread thread;
        // The destructor stops and joins the thread, so it ends even when a failed QVERIFY returns
        // early from this function.
        ~Poller()
        {
            done = true;
            if (thread.joinable())
                thread.join();
        }
    } poller;
    // Calls getStatus on the same handle in a tight loop throughout the kill, the failing captures
    // and the close.
    poller.thread = std::thread([&] {
        uint32_t words[6];
        while (!poller.done)
            d.getStatus(h, &words[0], &words[1], &words[2], &words[3], &words[4], &words[5]);
    });
    fake.kill();
    // Frames that arrived before the kill may still be given out; then no
    // frame comes any more: a time-out, and later the camera is found lost.
    uint32_t status = 0;
    // Up to 100 captures of 1 s each; the loop ends at the first non-zero status.
    for (int i = 0; i < 100 && status == 0; ++i)
        status = d.captureLiveImage(h, descriptor, 1000);
    QVERIFY2(status == kTimedOut || status == kCameraLost, qPrintable(QString::number(status)));
    QTRY_VERIFY_WITH_TIMEOUT(d.captureLiveImage(h, descriptor, 200) == kCameraLost, 20000);
    // Once lost, changing settings and reading the frame rate fail, while the frames-received
    // count still answers and the handle still closes with status 0.
    QVERIFY(d.setSetting(h, s.record, kSettingWidth, 32) != 0);
    uint32_t value = 0;
    QVERIFY(d.getDeviceValue(h, kValueFrameRate, &value) != 0);
    QCOMPARE(d.getDeviceValue(h, kValueFramesReceived, &value), 0u);
    QCOMPARE(d.closeDevice(h), 0u);

    // The next open finds it again.
    QString error;
    // start() stops any leftover child first, and openCamera enumerates again, so the restarted
    // camera gets a fresh handle.
    QVERIFY2(fake.start(&error), qPrintable(error));
    const ArvexHandle again = openCamera();
    QVERIFY(again);
    QCOMPARE(d.readDefaultSettings(again, s.record), 0u);
    QCOMPARE(setFormat(again, s, 8, 64, 64), 0u);
    QCOMPARE(d.captureLiveImage(again, descriptor, 5000), 0u);
    QCOMPARE(d.closeDevice(again), 0u);
}

QTEST_GUILESS_MAIN(TestAravisDriver)
#include "tst_aravis_driver.moc"
