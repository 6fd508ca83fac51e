// The simulated camera through CameraDevice: enumeration, open/close,
// handle checks, parameters, the settings record, flash and small values.
#include "simtestutil.h"

#include "sim/simdriver.h"

#include <QtTest>

#include <cstring>
#include <memory>
#include <set>
#include <thread>

namespace {

// Enumeration reports camera ids from 0x100 upward, one per camera, so kCamera0 + n addresses
// camera n.
constexpr uint32_t kCamera0 = 0x100;

uint32_t setting(CameraDevice &device, uint32_t id)
{
    // Starts at all ones so that a getSetting that fails shows up as that value and not as a
    // plausible 0.
    uint32_t value = 0xFFFFFFFF;
    device.getSetting(id, &value);
    return value;
}

uint32_t cameraCount(const DriverTable &driver)
{
    std::vector<uint8_t> infos(4 * kDeviceInfoSize);
    uint32_t count = 4;
    // Any failure returns 99, which no test expects as a count, so a failed enumeration cannot
    // pass for a real number of cameras.
    return driver.enumerateDevices(infos.data(), &count, ARVEX_ENUM_CAMERAS) == 0 ? count : 99;
}

// The frame number of a live image of 16 bytes, 8 x 2 at 8 bits: v(0, 0) = 3n.
uint32_t liveFrame(CameraDevice &device)
{
    std::vector<uint8_t> image(16, 0xFF);
    // The 0xFF fill and the 999 on failure keep a refused capture from reading as a frame number;
    // frame 2, for example, has v(0, 0) = 6, and 6 / 3 gives back 2.
    return captureLive(device, image) == 0 ? image[0] / 3u : 999u;
}

}  // namespace

class TestSimCamera : public QObject
{
    Q_OBJECT

private slots:
    void enumeratesCameras_data()
    {
        // capacity below the number of cameras cuts the list: four cameras with room for two
        // return two, and room for none returns none while the status is still 0.
        QTest::addColumn<uint32_t>("cameras");
        QTest::addColumn<uint32_t>("capacity");
        QTest::addColumn<uint32_t>("found");
        QTest::newRow("none") << 0u << 4u << 0u;
        QTest::newRow("default one") << 1u << 4u << 1u;
        QTest::newRow("four") << 4u << 4u << 4u;
        QTest::newRow("four, room for two") << 4u << 2u << 2u;
        QTest::newRow("room for none") << 3u << 0u << 0u;
    }

    void enumeratesCameras()
    {
        QFETCH(uint32_t, cameras);
        QFETCH(uint32_t, capacity);
        QFETCH(uint32_t, found);
        SimSession session(0, cameras);
        // Preset to a nonzero value so the comparison with 0 proves that enumerate wrote the
        // status.
        uint32_t status = 1;
        const auto infos = enumerate(ARVEX_ENUM_CAMERAS, capacity, &status);
        QCOMPARE(status, 0u);
        QCOMPARE(uint32_t(infos.size()), found);
        // Collected in sets, so set sizes equal to found prove each camera has a distinct id and a
        // distinct serial number.
        std::set<uint32_t> ids, serials;
        for (const QByteArray &info : infos) {
            const uint32_t id = infoWord(info, DeviceInfoOffset::DeviceId);
            QVERIFY(id >= 0x100 && id < 0x104);
            QCOMPARE(id & 0xFFFF0000u, 0u);  // never mistaken for a raw file
            const uint32_t model = infoWord(info, DeviceInfoOffset::ModelCode);
            QVERIFY(model >= 46 && model <= 57 && model != 55 && model != 56);
            QVERIFY(infoWord(info, DeviceInfoOffset::MicroblazeVersion) != 0);
            QVERIFY(infoWord(info, DeviceInfoOffset::FirmwareVersion) != 0);
            QCOMPARE(infoWord(info, DeviceInfoOffset::Word24) - 3, 1u);
            QCOMPARE(infoWord(info, DeviceInfoOffset::Word52), 1280u);
            const size_t length = deviceInfoTextLength(reinterpret_cast<const uint8_t *>(info.constData()));
            // The text must be present and shorter than 128 bytes.
            QVERIFY(length > 0 && length < 128);
            ids.insert(id);
            serials.insert(infoWord(info, DeviceInfoOffset::SerialNumber));
        }
        QCOMPARE(uint32_t(ids.size()), found);
        QCOMPARE(uint32_t(serials.size()), found);
    }

    void enumerationRefusals()
    {
        SimSession session;
        uint8_t infos[kDeviceInfoSize];
        uint32_t count = 1;
        // A flags value of 0, a null count and a null buffer are each refused.
        QVERIFY(simDriver().enumerateDevices(infos, &count, 0) != 0);
        QVERIFY(simDriver().enumerateDevices(infos, nullptr, ARVEX_ENUM_CAMERAS) != 0);
        QVERIFY(simDriver().enumerateDevices(nullptr, &count, ARVEX_ENUM_CAMERAS) != 0);
        // A refused camera count of five leaves the single camera of a default session.
        QVERIFY(setOption(ARVEX_OPTION_SIM_CAMERAS, 5) != 0);
        QCOMPARE(enumerate(ARVEX_ENUM_CAMERAS, 4).size(), size_t(1));
    }

    void openAndClose()
    {
        SimSession session(0, 2);
        CameraDevice device(simDriver());
        QCOMPARE(device.open(kCamera0), 0u);
        QVERIFY(device.isOpen);
        QVERIFY(device.handle != nullptr);
        // The record opens with its size word, 1024; the defaults are 8 bits, 1280 wide and 1024
        // high, so an image takes 1280 * 1024 bytes at one byte per pixel.
        QCOMPARE(qFromLittleEndian<uint32_t>(device.settings), 1024u);
        QCOMPARE(setting(device, 3), 8u);
        QCOMPARE(setting(device, 109), 1280u);
        QCOMPARE(setting(device, 110), 1024u);
        QCOMPARE(device.imageBytes(), 1280u * 1024u);

        CameraDevice twice(simDriver());
        QVERIFY(twice.open(kCamera0) != 0);   // one owner per camera
        // A refused open leaves the device closed.
        QVERIFY(!twice.isOpen);
        CameraDevice second(simDriver());
        QCOMPARE(second.open(kCamera0 + 1), 0u);
        CameraDevice absent(simDriver());
        QVERIFY(absent.open(kCamera0 + 2) != 0);   // only two cameras
        QVERIFY(absent.open(0x10000) != 0);        // no raw files
        QVERIFY(absent.open(0x7) != 0);

        // Kept so the test can show, after close, that the old handle is refused and is not issued
        // again.
        const ArvexHandle old = device.handle;
        device.close();
        QVERIFY(!device.isOpen);
        // Closing frees camera 0, so another CameraDevice can own it.
        QCOMPARE(twice.open(kCamera0), 0u);
        QVERIFY(twice.handle != old);   // a stale handle never comes back
        uint32_t s = 0;
        QVERIFY(simDriver().getStatus(old, &s, &s, &s, &s, &s, &s) != 0);
    }

    // Handle 0, a stale handle and a made-up one are refused by every
    // operation that takes a handle, without touching the outputs.
    void badHandlesRefused_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("zero") << 0;
        QTest::newRow("stale") << 1;
        QTest::newRow("garbage") << 2;
    }

    void badHandlesRefused()
    {
        QFETCH(int, kind);
        SimSession session;
        ArvexHandle h = nullptr;
        // Kind 1 obtains a real handle and closes it, leaving h stale; kind 2 uses an arbitrary
        // pointer value not obtained from openDevice; kind 0 keeps nullptr.
        if (kind == 1) {
            QCOMPARE(simDriver().openDevice(kCamera0, &h), 0u);
            QCOMPARE(simDriver().closeDevice(h), 0u);
        } else if (kind == 2) {
            h = reinterpret_cast<ArvexHandle>(uintptr_t(0xDEADBEEF));
        }
        const DriverTable &t = simDriver();
        uint8_t settings[ARVEX_CAMERA_SETTINGS_SIZE] = {};
        // The record gets a valid size word and the descriptor covers a real buffer, so the only
        // thing wrong in each call below is the handle.
        qToLittleEndian<uint32_t>(1024, settings);
        std::vector<uint8_t> image(64);
        QByteArray d = descriptorFor(image.data(), 64);
        auto *desc = reinterpret_cast<uint8_t *>(d.data());
        uint8_t record[ARVEX_W2D_REQUEST_SIZE] = {};
        uint32_t o[6] = {};
        uint32_t k = 0;
        // Each operation that takes a handle is called once; the outputs o and k are shared, so
        // they stay zero only if no refused call wrote them.
        const uint32_t results[] = {
            t.closeDevice(h),
            t.getParameter(h, 14, &o[0], &o[1]),
            t.readDefaultSettings(h, settings),
            t.readCameraSettings(h, settings),
            t.refreshCameraSettings(h, settings),
            t.validateCameraSettings(h, settings),
            t.querySetting(h, settings, 3, 0, &o[0]),
            t.getSetting(h, settings, 3, &o[0]),
            t.setSetting(h, settings, 3, 10),
            t.captureLiveImage(h, desc, 5000),
            t.startMemoryGrab(h, 0, 0, 1, 0, Recorder::onGrab, 3, nullptr),
            t.stopMemoryGrab(h, &o[0]),
            t.readImageByIndex(h, 0, 0, 0, image.data()),
            t.getTriggerIndex(h, &o[0], &o[1], &o[2], &o[3]),
            t.calibrateDevice(h, 0, Recorder::onCalibration, nullptr),
            t.deviceAction25(h),
            t.resetDevice(h),
            t.readMemoryImage(h, desc, &k),
            t.deviceValue30(h, 1),
            t.saveToFile(h, "/tmp/never.raw", 0, 0, 0, 0, 0),
            t.readSettingsFromFlash(h, settings),
            t.writeSettingsToFlash(h, settings),
            t.setParameter(h, 500, 1, 1),
            t.getStatus(h, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5]),
            t.deviceAction47(h),
            t.setWriteToDisk(h, 1, record, Recorder::onW2d, nullptr),
            t.setLive(h, 1),
            t.setPivConfig(h, record),
            t.getDeviceValue(h, 0, &o[0]),
            t.setDeviceValue(h, 5000, 1),
            t.getStreamingGeometry(h, record),
        };
        for (size_t i = 0; i < sizeof(results) / sizeof(results[0]); ++i)
            QVERIFY2(results[i] != 0, qPrintable(QStringLiteral("operation %1 accepted the handle").arg(i)));
        for (uint32_t v : o)
            QCOMPARE(v, 0u);
        // The record is zero past its size word, so a nonzero word at offset 8 would mean a read
        // operation filled it despite refusing the handle.
        QCOMPARE(qFromLittleEndian<uint32_t>(settings + 8), 0u);
        // A refused saveToFile must not create the file.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/never.raw")));
    }

    void parameters()
    {
        SimSession session;
        CameraDevice device(simDriver());
        QCOMPARE(device.open(kCamera0), 0u);
        uint32_t a = 9, b = 9;
        // Parameters 14 and 15 give width and height; 19 reads 0 until a calibration has finished.
        QCOMPARE(device.getParameter(14, &a, &b), 0u);
        QCOMPARE(a, 1280u);
        QCOMPARE(device.getParameter(15, &a, &b), 0u);
        QCOMPARE(a, 1024u);
        QCOMPARE(device.getParameter(19, &a, &b), 0u);
        QCOMPARE(a, 0u);   // no calibration yet

        for (uint32_t id : {35u, 1016u}) {
            char text[160];
            // The 'x' fill makes a missing terminator visible, and a NUL after position 0 means
            // the text is not empty.
            std::memset(text, 'x', sizeof(text));
            QCOMPARE(device.getParameter(id, text, nullptr), 0u);
            const void *nul = std::memchr(text, 0, sizeof(text));
            QVERIFY(nul);
            QVERIFY(static_cast<const char *>(nul) - text > 0);
        }
        uint8_t block[160] = {};
        // Parameter 1013 fills a block whose first two words are the width and the height.
        QCOMPARE(device.getParameter(1013, block, nullptr), 0u);
        QCOMPARE(qFromLittleEndian<uint32_t>(block), 1280u);
        QCOMPARE(qFromLittleEndian<uint32_t>(block + 4), 1024u);
        QCOMPARE(block[28], uint8_t(0));   // 28 bytes only

        // Parameter 500 is writable and keeps both values; 501 is unknown, 14 refuses writes and
        // keeps its value, and null outputs are refused.
        QCOMPARE(device.setParameter(500, 7, 8), 0u);
        QCOMPARE(device.getParameter(500, &a, &b), 0u);
        QCOMPARE(a, 7u);
        QCOMPARE(b, 8u);
        QVERIFY(device.getParameter(501, &a, &b) != 0);
        QVERIFY(device.setParameter(14, 64, 64) != 0);   // read-only
        QCOMPARE(device.getParameter(14, &a, &b), 0u);
        QCOMPARE(a, 1280u);
        QVERIFY(device.getParameter(14, nullptr, nullptr) != 0);
    }

    void settingChanges_data()
    {
        // For accepted depths the image size uses whole bytes per pixel: 10 bits takes two (1280 *
        // 1024 * 2), 24 bits three and 48 bits six. Refused rows carry 0 because the test replaces
        // it with the default 1280 * 1024.
        QTest::addColumn<uint32_t>("id");
        QTest::addColumn<uint32_t>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<uint32_t>("imageBytes");
        QTest::newRow("10 bits") << 3u << 10u << true << 1280u * 1024u * 2u;
        QTest::newRow("24 bits") << 3u << 24u << true << 1280u * 1024u * 3u;
        QTest::newRow("48 bits") << 3u << 48u << true << 1280u * 1024u * 6u;
        QTest::newRow("width 640") << 109u << 640u << true << 640u * 1024u;
        QTest::newRow("height 1") << 110u << 1u << true << 1280u;
        QTest::newRow("14 bits") << 3u << 14u << false << 0u;
        QTest::newRow("32 bits") << 3u << 32u << false << 0u;
        QTest::newRow("width 0") << 109u << 0u << false << 0u;
        QTest::newRow("width 1281") << 109u << 1281u << false << 0u;
        QTest::newRow("height 1025") << 110u << 1025u << false << 0u;
        QTest::newRow("unknown id") << 4u << 1u << false << 0u;
    }

    // setSetting applies at once: the record and the camera agree afterwards,
    // and a refused value changes neither.
    void settingChanges()
    {
        QFETCH(uint32_t, id);
        QFETCH(uint32_t, value);
        QFETCH(bool, accepted);
        QFETCH(uint32_t, imageBytes);
        SimSession session;
        CameraDevice device(simDriver());
        QCOMPARE(device.open(kCamera0), 0u);
        // A copy of the whole record, for checking that a refused value changes nothing in it.
        QByteArray before(reinterpret_cast<const char *>(device.settings), sizeof(device.settings));
        const uint32_t status = device.setSetting(id, value);
        QCOMPARE(status == 0, accepted);
        if (!accepted) {
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(device.settings), sizeof(device.settings)), before);
            imageBytes = 1280u * 1024u;
        } else {
            QCOMPARE(setting(device, id), value);
        }
        QCOMPARE(device.imageBytes(), imageBytes);
        // The camera's own settings read into the record say the same.
        std::memset(device.settings + 4, 0, sizeof(device.settings) - 4);
        QCOMPARE(device.readCameraSettings(), 0u);
        QCOMPARE(device.imageBytes(), imageBytes);
    }

    void wholeRecordOperations()
    {
        SimSession session;
        CameraDevice device(simDriver());
        QCOMPARE(device.open(kCamera0), 0u);
        // refresh applies the record as it stands (width is at offset 12)
        qToLittleEndian<uint32_t>(320, device.settings + 12);
        // validate only checks the edited record; refresh applies it, and the read after the
        // clearing proves the camera took width 320.
        QCOMPARE(device.validateCameraSettings(), 0u);
        QCOMPARE(device.refreshCameraSettings(), 0u);
        std::memset(device.settings + 4, 0, sizeof(device.settings) - 4);
        QCOMPARE(device.readCameraSettings(), 0u);
        QCOMPARE(device.imageWidth(), 320u);

        // an invalid record is refused by validate and refresh, unchanged
        qToLittleEndian<uint32_t>(2000, device.settings + 12);
        // Width 2000 is above the 1280 maximum; re-reading the camera still gives 320, so the
        // refused refresh left the camera unchanged.
        QVERIFY(device.validateCameraSettings() != 0);
        QVERIFY(device.refreshCameraSettings() != 0);
        QCOMPARE(device.readCameraSettings(), 0u);
        QCOMPARE(device.imageWidth(), 320u);

        // a record without its size word is not read
        qToLittleEndian<uint32_t>(512, device.settings);
        QVERIFY(device.readCameraSettings() != 0);
        // The size word is restored so that the calls below accept the record.
        qToLittleEndian<uint32_t>(1024, device.settings);

        // readDefaultSettings also resets the camera: after the record is cleared, reading the
        // camera gives 1280 again rather than 320.
        QCOMPARE(device.readDefaultSettings(), 0u);
        QCOMPARE(device.imageWidth(), 1280u);
        std::memset(device.settings + 4, 0, sizeof(device.settings) - 4);
        QCOMPARE(device.readCameraSettings(), 0u);
        QCOMPARE(device.imageWidth(), 1280u);
    }

    void flashKeepsSettingsPerCamera()
    {
        SimSession session(0, 2);
        CameraDevice device(simDriver());
        QCOMPARE(device.open(kCamera0), 0u);
        QCOMPARE(device.readSettingsFromFlash(), 0u);   // factory flash: defaults
        QCOMPARE(device.imageWidth(), 1280u);
        QCOMPARE(device.setSetting(109, 640), 0u);
        QCOMPARE(device.setSetting(3, 12), 0u);
        // Flash keeps 640 wide at 12 bits, while readDefaultSettings puts the camera itself back
        // to 1280.
        QCOMPARE(device.writeSettingsToFlash(), 0u);
        QCOMPARE(device.readDefaultSettings(), 0u);
        QCOMPARE(device.imageWidth(), 1280u);
        device.close();

        CameraDevice other(simDriver());
        QCOMPARE(other.open(kCamera0 + 1), 0u);
        // Each camera has its own flash, so camera 1 still reads the factory defaults.
        QCOMPARE(other.readSettingsFromFlash(), 0u);
        QCOMPARE(other.imageWidth(), 1280u);

        // Flash outlives close; after reopening, 640 * 1024 at 12 bits takes two bytes per pixel,
        // 1310720 bytes.
        QCOMPARE(device.open(kCamera0), 0u);
        QCOMPARE(device.readSettingsFromFlash(), 0u);
        QCOMPARE(device.imageWidth(), 640u);
        QCOMPARE(device.bitsPerPixel(), 12u);
        QCOMPARE(device.imageBytes(), 640u * 1024u * 2u);
    }

    void statusAndValues()
    {
        SimSession session;
        CameraDevice device(simDriver());
        QCOMPARE(device.open(kCamera0), 0u);
        uint32_t s[6] = {};
        QCOMPARE(device.setLive(1), 0u);
        QCOMPARE(device.getStatus(&s[0], &s[1], &s[2], &s[3], &s[4], &s[5]), 0u);
        QCOMPARE(s[0], 0x3u);   // open, live
        QCOMPARE(s[1], 0u);     // nothing recorded
        // The number of default frames of 1280 * 1024 bytes that fit in 2048 << 20 bytes:
        // 2147483648 / 1310720 = 1638, with the remainder dropped.
        QCOMPARE(s[2], uint32_t((2048ull << 20) / (1280 * 1024)));
        QCOMPARE(s[5], 350u);

        uint32_t v = 0;
        // Value 0 reads 100 and refuses writes; value 5000 is absent until it is set.
        QCOMPARE(device.getDeviceValue(0, &v), 0u);
        QCOMPARE(v, 100u);
        QVERIFY(device.setDeviceValue(0, 5) != 0);
        QVERIFY(device.getDeviceValue(5000, &v) != 0);
        QCOMPARE(device.setDeviceValue(5000, 42), 0u);
        QCOMPARE(device.getDeviceValue(5000, &v), 0u);
        QCOMPARE(v, 42u);
        // deviceValue30 stores its argument as value 30, and each deviceAction25 adds one to value
        // 25, so two calls give 2.
        QCOMPARE(device.deviceValue30(9), 0u);
        QCOMPARE(device.getDeviceValue(30, &v), 0u);
        QCOMPARE(v, 9u);
        QCOMPARE(device.deviceAction25(), 0u);
        QCOMPARE(device.deviceAction25(), 0u);
        QCOMPARE(device.getDeviceValue(25, &v), 0u);
        QCOMPARE(v, 2u);

        uint8_t piv[ARVEX_PIV_CONFIG_SIZE];
        // Each byte holds its own index, so the word read back shows which bytes were kept: bytes
        // 32 to 35 make 0x23222120 in little-endian order.
        for (int i = 0; i < ARVEX_PIV_CONFIG_SIZE; ++i)
            piv[i] = uint8_t(i);
        QCOMPARE(device.setPivConfig(piv), 0u);
        QCOMPARE(device.getDeviceValue(0x108, &v), 0u);
        QCOMPARE(v, qFromLittleEndian<uint32_t>(piv + 32));

        QCOMPARE(device.setSetting(109, 100), 0u);
        QCOMPARE(device.setSetting(3, 16), 0u);
        uint8_t geometry[ARVEX_STREAMING_GEOMETRY_SIZE];
        std::memset(geometry, 0xFF, sizeof(geometry));
        // With width 100 at 16 bits the geometry reads 100, 1024 and 16, then 200 bytes per line
        // (100 * 2); the 0xFF fill shows that byte 63 was written.
        QCOMPARE(device.getStreamingGeometry(geometry), 0u);
        QCOMPARE(qFromLittleEndian<uint32_t>(geometry), 100u);
        QCOMPARE(qFromLittleEndian<uint32_t>(geometry + 4), 1024u);
        QCOMPARE(qFromLittleEndian<uint32_t>(geometry + 8), 16u);
        QCOMPARE(qFromLittleEndian<uint32_t>(geometry + 12), 200u);
        QCOMPARE(geometry[63], uint8_t(0));

        // reset drops value 5000 and leaves the camera open but no longer live, so the status is
        // 0x1.
        QCOMPARE(device.resetDevice(), 0u);
        QVERIFY(device.getDeviceValue(5000, &v) != 0);
        QCOMPARE(device.getStatus(&s[0], &s[1], &s[2], &s[3], &s[4], &s[5]), 0u);
        QCOMPARE(s[0], 0x1u);
    }

    // Several threads on one camera: every live frame number is handed out
    // once, and status calls interleave safely.
    // Two simulated drivers in one process, beside the default one: cameras,
    // options, open owners, settings, live counters and sessions of one never
    // show in another, and one may go while the other serves.
    void twoDriversShareNothing()
    {
        // The default driver keeps its one camera, while A and B get their own camera counts
        // before they are initialised; A is held in a unique_ptr so it can be destroyed while B
        // still serves.
        SimSession session(0, 1);
        auto a = std::make_unique<SimulatedDriver>();
        SimulatedDriver b;
        const DriverTable &ta = a->table();
        const DriverTable &tb = b.table();
        QCOMPARE(ta.setDriverOption(nullptr, ARVEX_OPTION_SIM_CAMERAS, 3, 0), 0u);
        QCOMPARE(tb.setDriverOption(nullptr, ARVEX_OPTION_SIM_CAMERAS, 2, 0), 0u);
        QCOMPARE(ta.initializeDriver(nullptr), 0u);
        QCOMPARE(tb.initializeDriver(nullptr), 0u);
        QCOMPARE(cameraCount(ta), 3u);
        QCOMPARE(cameraCount(tb), 2u);
        QCOMPARE(cameraCount(simDriver()), 1u);

        CameraDevice inA(ta), inB(tb), inDefault(simDriver());
        QCOMPARE(inA.open(kCamera0 + 2), 0u);
        // B's ids end at kCamera0 + 1.
        QVERIFY(inB.open(kCamera0 + 2) != 0);   // B has two cameras
        QCOMPARE(inB.open(kCamera0), 0u);       // camera 0 is free in B ...
        QCOMPARE(inDefault.open(kCamera0), 0u); // ... and in the default driver
        CameraDevice secondInB(tb);
        QVERIFY(secondInB.open(kCamera0) != 0); // but has one owner within B

        CameraDevice zeroInA(ta);
        QCOMPARE(zeroInA.open(kCamera0), 0u);
        // Both cameras are set to 8 x 2 at the default 8 bits, so the 16-byte buffer of liveFrame
        // fits one image.
        for (CameraDevice *device : {&zeroInA, &inB}) {
            QCOMPARE(device->setSetting(109, 8), 0u);
            QCOMPARE(device->setSetting(110, 2), 0u);
        }
        QCOMPARE(liveFrame(zeroInA), 0u);
        QCOMPARE(liveFrame(zeroInA), 1u);
        QCOMPARE(liveFrame(inB), 0u);   // its own counter
        // The default driver's camera keeps width 1280 after A and B change their own cameras.
        QCOMPARE(setting(inDefault, 109), 1280u);

        // A's last shutdown and its end leave B's open camera serving.
        zeroInA.close();
        inA.close();
        QCOMPARE(ta.shutdownDriver(), 0u);
        a.reset();
        QCOMPARE(liveFrame(inB), 1u);
        QCOMPARE(cameraCount(tb), 2u);
        inB.close();
        inDefault.close();
        QCOMPARE(tb.shutdownDriver(), 0u);
    }

    void concurrentCallers()
    {
        SimSession session;
        CameraDevice device(simDriver());
        QCOMPARE(device.open(kCamera0), 0u);
        // 8 x 2 at 16 bits is 32 bytes per image, the buffer size each thread uses.
        QCOMPARE(device.setSetting(109, 8), 0u);
        QCOMPARE(device.setSetting(110, 2), 0u);
        QCOMPARE(device.setSetting(3, 16), 0u);
        constexpr int kPerThread = 300;
        std::vector<uint32_t> frames[2];
        auto capture = [&](int t) {
            std::vector<uint8_t> image(32);
            for (int i = 0; i < kPerThread; ++i) {
                // A failed capture ends that thread early, which leaves the set short and fails
                // the count below.
                if (captureLive(device, image) != 0)
                    return;
                // pixel (0, 0) is 3n at 16 bits: tells the frame number
                frames[t].push_back(uint32_t(image[0] | image[1] << 8) / 3);
                uint32_t s[6];
                // The status result is ignored; the call is there to interleave with the captures
                // of the other thread.
                simDriver().getStatus(device.handle, &s[0], &s[1], &s[2], &s[3], &s[4], &s[5]);
            }
        };
        std::thread a(capture, 0), b(capture, 1);
        a.join();
        b.join();
        std::set<uint32_t> all(frames[0].begin(), frames[0].end());
        all.insert(frames[1].begin(), frames[1].end());
        // 600 distinct numbers whose largest is 599 are exactly 0 to 599, so no frame number was
        // handed out twice or skipped.
        QCOMPARE(int(all.size()), 2 * kPerThread);
        QCOMPARE(*all.rbegin(), uint32_t(2 * kPerThread - 1));
        uint32_t s[6] = {};
        QCOMPARE(device.getStatus(&s[0], &s[1], &s[2], &s[3], &s[4], &s[5]), 0u);
        // s[3] counts every live capture of the session, 600 in all.
        QCOMPARE(s[3], uint32_t(2 * kPerThread));
    }
};

QTEST_GUILESS_MAIN(TestSimCamera)
#include "tst_simcamera.moc"
