// The Aravis driver's code that needs no camera: pixel formats and their
// unpacking, record words, camera names, the memory and its trigger index,
// the discovery answer, and write-to-disk's recorder.
#include "cameramemory.h"
#include "camerainfo.h"
#include "cameranames.h"
#include "deviceinfo.h"
#include "framerecorder.h"
#include "gvcpprobe.h"
#include "pixelformat.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using namespace aravis;

namespace {

// Set by onProgress from the recorder's callback and read by the test; atomic, so both sides may
// touch them.
std::atomic<uint32_t> progressFrames{0}, progressState{99};
// Keeps only the frame count p and the state s; the context pointer and the two middle values are
// ignored.
void onProgress(void *, uint32_t p, uint32_t, uint32_t, uint32_t s)
{
    progressFrames = p;
    progressState = s;
}

// Expected 16-bit samples, low byte first: 0xABC becomes BC then 0A.
QByteArray samples16(std::initializer_list<uint32_t> values)
{
    QByteArray bytes;
    for (uint32_t v : values) {
        bytes.append(char(v & 0xFF));
        bytes.append(char(v >> 8));
    }
    return bytes;
}

}  // namespace

class TestAravisModel : public QObject
{
    Q_OBJECT

private slots:
    void depthsAndChoice()
    {
        // The Bayer code has no layout, so servedDepths skips it; Mono12Packed and Mono12p both
        // give 12, listed once, which makes {8, 12, 24}.
        const std::vector<int64_t> offered = {Pfnc::Mono12Packed, Pfnc::Mono8, 0x01080009 /* Bayer */,
                                              Pfnc::RGB8, Pfnc::Mono12p};
        QCOMPARE(servedDepths(offered), (std::vector<uint32_t>{8, 12, 24}));
        // Unpacked preferred, then the PFNC packing, then the GigE one.
        QCOMPARE(choosePixelFormat(12, offered), std::optional<uint32_t>(Pfnc::Mono12p));
        // With Mono12 offered, the unpacked format wins over Mono12p.
        QCOMPARE(choosePixelFormat(12, {Pfnc::Mono12, Pfnc::Mono12p}), std::optional<uint32_t>(Pfnc::Mono12));
        // No 16-bit format is offered, so there is no choice.
        QCOMPARE(choosePixelFormat(16, offered), std::nullopt);
        QVERIFY(!pixelLayout(0x01080009));
        // Bytes a frame by depth: 5 x 3 = 15 pixels; at 10 bits each takes 2 bytes, 30 in all; at
        // 24 bits 3 bytes, 45 in all.
        QCOMPARE(programFrameBytes(5, 3, 10), 30ull);
        QCOMPARE(programFrameBytes(5, 3, 24), 45ull);
    }

    void unpacking_data()
    {
        // Each row gives a format, a frame size, padding bytes after each row, the bytes as they
        // come from the camera and the samples expected.
        QTest::addColumn<uint32_t>("code");
        QTest::addColumn<uint32_t>("width");
        QTest::addColumn<uint32_t>("height");
        QTest::addColumn<uint32_t>("padding");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("expected");
        // Mono12p: 0xABC, 0x123 -> BC 3A 12 (LSB first).
        QTest::newRow("Mono12p pair") << Pfnc::Mono12p << 2u << 1u << 0u << QByteArray("\xBC\x3A\x12", 3)
                                      << samples16({0xABC, 0x123});
        // GigE Mono12Packed: AB (C | 3<<4) 12 -> 0xABC, 0x123.
        QTest::newRow("Mono12Packed pair") << Pfnc::Mono12Packed << 2u << 1u << 0u
                                           << QByteArray("\xAB\x3C\x12", 3) << samples16({0xABC, 0x123});
        // Mono10p: 0x3FF, 0x001, 0x200, 0x155 -> FF 07 00 52 55.
        QTest::newRow("Mono10p four") << Pfnc::Mono10p << 4u << 1u << 0u
                                      << QByteArray("\xFF\x07\x00\x60\x55", 5)
                                      << samples16({0x3FF, 0x001, 0x200, 0x155});
        // GigE Mono10Packed: 0x3FF, 0x001 -> FF (3 | 1<<4) 00.
        QTest::newRow("Mono10Packed pair") << Pfnc::Mono10Packed << 2u << 1u << 0u
                                           << QByteArray("\xFF\x13\x00", 3) << samples16({0x3FF, 0x001});
        // An odd count across rows is one stream of samples without padding.
        QTest::newRow("Mono12p 3x1 odd") << Pfnc::Mono12p << 3u << 1u << 0u
                                         << QByteArray("\xBC\x3A\x12\xFF\x0F", 5)
                                         << samples16({0xABC, 0x123, 0xFFF});
        // With line padding each row starts on its own.
        QTest::newRow("Mono8 padded rows") << Pfnc::Mono8 << 2u << 2u << 3u
                                           << QByteArray("\x01\x02xyz\x03\x04xyz", 10)
                                           << QByteArray("\x01\x02\x03\x04", 4);
        // One 12-bit sample takes 2 bytes plus 1 padding byte, so 3 bytes a row and 6 for the two
        // rows.
        QTest::newRow("Mono12p padded rows") << Pfnc::Mono12p << 1u << 2u << 1u
                                             << QByteArray("\x23\x01\xEE\x56\x04\xEE", 6)
                                             << samples16({0x123, 0x456});
        // RGB8 is copied unchanged.
        QTest::newRow("RGB8 as it is") << Pfnc::RGB8 << 1u << 1u << 0u << QByteArray("\x10\x20\x30", 3)
                                       << QByteArray("\x10\x20\x30", 3);
    }

    void unpacking()
    {
        QFETCH(uint32_t, code);
        QFETCH(uint32_t, width);
        QFETCH(uint32_t, height);
        QFETCH(uint32_t, padding);
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, expected);
        const auto layout = pixelLayout(code);
        QVERIFY(layout);
        // The wire size worked out from the layout, padding included, must equal the bytes given.
        QCOMPARE(wireFrameBytes(*layout, width, height, padding), uint64_t(wire.size()));
        // One byte more than expected, set to 0x77: it must stay 0x77, so convertFrame writes
        // nothing past the unpacked frame.
        QByteArray out(expected.size() + 1, '\x77');
        const auto *in = reinterpret_cast<const uint8_t *>(wire.constData());
        QVERIFY(convertFrame(*layout, width, height, padding, in, size_t(wire.size()),
                             reinterpret_cast<uint8_t *>(out.data())));
        QCOMPARE(out.left(expected.size()), expected);
        QCOMPARE(out.back(), '\x77');
        // One byte short: refused, nothing written.
        QByteArray untouched(expected.size(), '\x55');
        QVERIFY(!convertFrame(*layout, width, height, padding, in, size_t(wire.size() - 1),
                              reinterpret_cast<uint8_t *>(untouched.data())));
        QCOMPARE(untouched, QByteArray(expected.size(), '\x55'));
    }

    void words()
    {
        // Digits become their number, spaces are trimmed and empty gives 0; text such as GV01
        // still gets a word, different from GV02's.
        QCOMPARE(serialWord("21345678"), 21345678u);
        QCOMPARE(serialWord(" 42 "), 42u);
        QCOMPARE(serialWord(""), 0u);
        QVERIFY(serialWord("GV01") != serialWord("GV02"));
        QCOMPARE(serialWord("99999999999"), serialWord("99999999999"));  // too big: hashed, stable
        // The expectations pack three numbers into one word: 0.8.26 gives 8 << 8 | 26 = 0x081A,
        // text around the numbers is skipped, 70000 is capped at 0xFFFF and 300 at 0xFF, and no
        // numbers give 0.
        QCOMPARE(versionWord("0.8.26"), 0x0000081Au);
        QCOMPARE(versionWord("Firmware 2.1 build 7"), 0x00020107u);
        QCOMPARE(versionWord("v70000.300.1"), 0xFFFFFF01u);
        QCOMPARE(versionWord("none"), 0u);
    }

    void cameraRecord()
    {
        CameraIdentity camera;
        camera.deviceId = 0x201;
        camera.index = 1;
        camera.vendor = "Aravis";
        camera.model = "Fake";
        camera.serial = "GV01";
        camera.version = "0.8.26";
        camera.address = "127.0.0.1";
        camera.maxWidth = 2048;
        camera.maxHeight = 2048;
        camera.maxDepth = 24;
        camera.framesPerSecond = 25;
        uint8_t record[ARVEX_DEVICE_INFO_SIZE];
        // Filled with 0xEE first, so the checks see only what fillCameraInfo wrote.
        std::memset(record, 0xEE, sizeof record);
        fillCameraInfo(camera, record);
        // Word 0 holds the record's own size.
        QCOMPARE(deviceInfoU32(record, 0), uint32_t(ARVEX_DEVICE_INFO_SIZE));
        QCOMPARE(deviceInfoU32(record, DeviceInfoOffset::DeviceId), 0x201u);
        QCOMPARE(deviceInfoU32(record, DeviceInfoOffset::Word12), 1u);
        QCOMPARE(deviceInfoU32(record, DeviceInfoOffset::SerialNumber), serialWord("GV01"));
        QCOMPARE(deviceInfoU32(record, DeviceInfoOffset::Word52), 2048u);
        QCOMPARE(deviceInfoU32(record, DeviceInfoOffset::Word68), 24u);
        QCOMPARE(deviceInfoU32(record, DeviceInfoOffset::FirmwareVersion), 0x0000081Au);
        // The text is vendor, model and serial, then the address in parentheses.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(record + DeviceInfoOffset::Text)),
                 QByteArray("Aravis Fake GV01 (127.0.0.1)"));
        // A long text is cut inside its field, NUL-terminated.
        camera.model = QByteArray(300, 'M');
        fillCameraInfo(camera, record);
        // The text stops one byte before the end of its field, leaving room for the NUL.
        QCOMPARE(deviceInfoTextLength(record), size_t(DeviceInfoOffset::TextSize - 1));
    }

    void names()
    {
        const QVector<CameraName> names = parseCameraNames(" 127.0.0.1 \r\n\nAravis-Fake-GV01\n127.0.0.1\n300.1.1.1\n");
        QCOMPARE(names.size(), 3);
        QCOMPARE(names[0].text, QByteArray("127.0.0.1"));
        // The four parts packed with the first one highest: 127 becomes the top byte 0x7F.
        QCOMPARE(names[0].ipv4, std::optional<uint32_t>(0x7F000001u));
        QVERIFY(!names[1].ipv4);
        QVERIFY(!names[2].ipv4);  // not an address: taken as a device id
        // Exactly four parts, none negative, are needed.
        QVERIFY(!parseIpv4("1.2.3"));
        QVERIFY(!parseIpv4("1.2.3.4.5"));
        QVERIFY(!parseIpv4("1.2.3.-4"));
    }

    void memoryAndTriggerIndex()
    {
        // Megabytes asked for, then the machine's memory: 0 gives the default, too much gives the
        // maximum, and on a 4 GiB machine 4096 MB is cut to half of it, 2 GiB.
        QCOMPARE(memoryBytesFor(0, 0), uint64_t(kDefaultMemoryMb) << 20);
        QCOMPARE(memoryBytesFor(100, 0), uint64_t(100) << 20);
        QCOMPARE(memoryBytesFor(1000000, 0), uint64_t(kMaxMemoryMb) << 20);
        QCOMPARE(memoryBytesFor(4096, uint64_t(4) << 30), uint64_t(2) << 30);  // half the machine
        CameraMemory memory;
        QVERIFY(memory.reserve(uint64_t(1) << 20));
        // 1 MiB = 1048576 bytes holds 1048 slots of 1000 bytes with 576 left over; a slot size of
        // 0 gives no slots.
        QCOMPARE(memory.capacity(1000), 1048u);
        QCOMPARE(memory.capacity(0), 0u);
        memory.slot(1047, 1000)[999] = 7;  // the last byte of the last slot is usable

        MemoryRecording recording;
        uint32_t out[4];
        // An empty recording reports 0 frames and trigger frame 0.
        recording.triggerIndex(out);
        QCOMPARE(out[0], 0u);
        QCOMPARE(out[2], 0u);
        recording.recorded = 4;
        recording.triggerPosition = 9;
        // Frames 10 ms apart; trigger position 9 lies past the 4 frames, so the trigger frame is
        // the last one, 3, at 1030000000 - 1000000000 ns = 30 ms after frame 0.
        recording.arrivedNs = {1000000000, 1010000000, 1020000000, 1030000000};
        recording.triggerIndex(out);
        QCOMPARE(out[0], 4u);
        QCOMPARE(out[1], 9u);
        QCOMPARE(out[2], 3u);   // past the recording: its last frame
        QCOMPARE(out[3], 30u);  // ms after frame 0
    }

    void discoveryAnswer()
    {
        // An 8-byte header, then a 0xF8-byte payload with strings at offsets 0x48, 0x68, 0x88 and
        // 0xD8; byte 3 names the command being answered.
        uint8_t ack[8 + 0xF8] = {0x00, 0x00, 0x00, 0x03, 0x00, 0xF8, 0x41, 0x56};
        std::memcpy(ack + 8 + 0x48, "Aravis", 6);
        std::memcpy(ack + 8 + 0x68, "Fake", 4);
        std::memcpy(ack + 8 + 0x88, "0.8.26", 6);
        std::memset(ack + 8 + 0xD8, 'S', 16);  // a full field without NUL
        const auto identity = decodeDiscoveryAck(ack, sizeof ack);
        QVERIFY(identity);
        QCOMPARE(identity->vendor, QByteArray("Aravis"));
        QCOMPARE(identity->version, QByteArray("0.8.26"));
        // A serial filling all 16 bytes is taken whole without a NUL.
        QCOMPARE(identity->serial, QByteArray(16, 'S'));
        // One byte short of header plus payload is refused.
        QVERIFY(!decodeDiscoveryAck(ack, sizeof ack - 1));
        ack[3] = 0x05;  // another command
        QVERIFY(!decodeDiscoveryAck(ack, sizeof ack));
    }

    void recorderRoundRobin()
    {
        QTemporaryDir dir;
        // Two files in two folders: frames alternate between them, frame k going to file k % 2, as
        // frameStride 2 and firstFrame 1 show below.
        const QStringList files = {dir.filePath(QStringLiteral("a/x.00.raw")),
                                   dir.filePath(QStringLiteral("b/x.00.raw"))};
        FrameRecorder recorder;
        QString reason;
        QVERIFY2(recorder.start(files, makeRawFileHeader(4, 2, 8), &onProgress, nullptr, &reason),
                 qPrintable(reason));
        // Five frames, each filled with its own number, so a read back shows which frame it was.
        for (uint8_t k = 0; k < 5; ++k) {
            const std::vector<uint8_t> frame(8, k);
            recorder.offer(frame.data());
        }
        recorder.stop();  // writes what was queued, then reports the end
        // Each offered frame is counted as either written or dropped.
        QCOMPARE(recorder.written() + recorder.dropped(), 5ull);
        QCOMPARE(progressState.load(), uint32_t(W2dStopped));
        QCOMPARE(progressFrames.load(), recorder.written());
        const std::vector<uint8_t> late(8, 9);
        recorder.offer(late.data());  // after stop: ignored
        QCOMPARE(recorder.written() + recorder.dropped(), 5ull);
        RawFileReader first, second;
        QVERIFY(first.open(files[0], &reason));
        QVERIFY(second.open(files[1], &reason));
        QCOMPARE(first.header().frameStride, 2u);
        QCOMPARE(second.header().firstFrame, 1u);
        QCOMPARE(first.header().frameCount + second.header().frameCount, recorder.written());
        std::vector<uint8_t> frame(8);
        QVERIFY(second.readFrame(0, frame.data()));
        QCOMPARE(frame[0], uint8_t(1));  // frame 1 went to the second volume

        // A file that cannot be made: refused, nothing left behind.
        QFile blocker(dir.filePath(QStringLiteral("blocked")));
        // A plain file named blocked: no file can be made inside it, since its parent isn't a
        // folder.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QStringList bad = {dir.filePath(QStringLiteral("c/y.00.raw")),
                                 dir.filePath(QStringLiteral("blocked/y.00.raw"))};
        // The first path could be made, but start refuses the whole set and leaves no c/y.00.raw
        // behind.
        QVERIFY(!recorder.start(bad, makeRawFileHeader(4, 2, 8), &onProgress, nullptr, &reason));
        QVERIFY(!reason.isEmpty());
        QVERIFY(!QFile::exists(bad[0]));
    }
};

QTEST_GUILESS_MAIN(TestAravisModel)
#include "tst_aravis_model.moc"
