// Raw files in the simulator: listing (sorted, each real file once, bad
// files skipped), serving a file as a device, and write-to-disk recordings
// that are listed and served frame by frame.
#include "simtestutil.h"

#include "rawfile.h"
#include "testpattern.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Device id of the first simulated camera: the combined listing below expects it before the raw
// files, which are numbered from 0x10000.
constexpr uint32_t kCamera0 = 0x100;
// Upper bound, in milliseconds, for each QTRY wait on progress callbacks from a running recording.
constexpr int kWaitMs = 10000;

// A raw file whose frame k holds pattern number first + k.
void writeRaw(const QString &path, uint32_t w, uint32_t h, uint32_t bits, uint32_t frames,
              uint32_t first)
{
    // Creates missing parent folders, such as a/sub for a/sub/c.raw, before the writer makes the
    // file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    RawFileHeader header = makeRawFileHeader(w, h, bits);
    // The listing reports this as Word100; c.raw below is written with first = 5 and expects 5
    // there.
    header.firstFrame = first;
    RawFileWriter writer;
    QString error;
    // A failed check returns from this helper only, but the failure still counts against the
    // running test function.
    QVERIFY2(writer.create(path, header, &error), qPrintable(error));
    // One buffer of header.frameBytes is reused for every frame; each pass overwrites it
    // completely with the next pattern.
    std::vector<uint8_t> frame(header.frameBytes);
    for (uint32_t k = 0; k < frames; ++k) {
        renderTestPattern(frame.data(), w, h, bits, first + k);
        QVERIFY(writer.appendFrame(frame.data(), &error));
    }
}

// The text starts at DeviceInfoOffset::Text inside the info block and is read as UTF-8 up to its
// terminating NUL.
QString infoText(const QByteArray &info)
{
    return QString::fromUtf8(info.constData() + DeviceInfoOffset::Text);
}

// True only when reading frame k succeeds (status 0) and no byte differs from pattern n, rendered
// with the device's own width, height and depth.
bool readsAsPattern(CameraDevice &device, uint32_t k, uint32_t n)
{
    std::vector<uint8_t> image(device.imageBytes());
    return device.readImageByIndex(0, 0, k, image.data()) == 0
           && findTestPatternMismatch(image.data(), image.size(), device.imageWidth(),
                                      device.imageHeight(), device.bitsPerPixel(), n)
                  == -1;
}

// The driver takes a writable pointer, so it gets a copy and the caller's record stays unchanged;
// flag 1 starts the recording.
uint32_t startW2d(CameraDevice &device, const QByteArray &record, Recorder &recorder)
{
    QByteArray copy = record;
    return device.setWriteToDisk(1, reinterpret_cast<uint8_t *>(copy.data()), Recorder::onW2d, &recorder);
}

// Stopping passes flag 0 with an all-zero request of the full request size, so the driver never
// reads past the buffer.
uint32_t stopW2d(CameraDevice &device, Recorder &recorder)
{
    uint8_t zero[ARVEX_W2D_REQUEST_SIZE] = {};
    return device.setWriteToDisk(0, zero, Recorder::onW2d, &recorder);
}

}  // namespace

// Each test function starts its own SimSession and then calls useFolders, so every function sees
// only the files it wrote itself.
class TestSimRawFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // rawFolder is the raw-file folder; volumeD and volumeE back the drive letters D and E.
    QString rawFolder, volumeD, volumeE;

    void useFolders()
    {
        // Takes effect for the session that is already open, which is why each test calls it after
        // creating SimSession.
        setTextOption(ARVEX_OPTION_RAW_FOLDER, rawFolder.toLatin1());
        setTextOption(ARVEX_OPTION_VOLUMES,
                      QStringLiteral("D=%1\nE=%2\n").arg(volumeD, volumeE).toLatin1());
    }

private slots:
    // Qt runs init before every test function; the static counter gives folders raw1/d1/e1, then
    // raw2/d2/e2 and so on, so earlier files never show up in later listings.
    void init()
    {
        QVERIFY(dir.isValid());
        // fresh folders per test function
        static int run = 0;
        ++run;
        rawFolder = dir.filePath(QStringLiteral("raw%1").arg(run));
        volumeD = dir.filePath(QStringLiteral("d%1").arg(run));
        volumeE = dir.filePath(QStringLiteral("e%1").arg(run));
        QVERIFY(QDir().mkpath(rawFolder) && QDir().mkpath(volumeD) && QDir().mkpath(volumeE));
    }

    void listsEachGoodFileOnce()
    {
        writeRaw(rawFolder + "/b.raw", 16, 8, 8, 3, 0);
        writeRaw(rawFolder + "/a/sub/c.raw", 24, 4, 16, 2, 5);
        writeRaw(volumeD + "/Rec/d.raw", 8, 8, 24, 1, 0);
        // Written as a valid raw file but named .bin, so it must stay out of the list.
        writeRaw(rawFolder + "/skip.bin", 8, 8, 8, 1, 0);   // not ".raw"
        // A symlink in volume E to b.raw: the listing resolves it and must count b.raw once.
        QVERIFY(QFile::link(rawFolder + "/b.raw", volumeE + "/link.raw"));   // same file again
        QFile foreign(rawFolder + "/foreign.raw");
        QVERIFY(foreign.open(QIODevice::WriteOnly));
        // 300 bytes of 'z' carry no raw header, so the file is skipped with the "foreign" warning.
        foreign.write(QByteArray(300, 'z'));
        foreign.close();
        writeRaw(rawFolder + "/short.raw", 16, 8, 8, 2, 0);
        QFile cut(rawFolder + "/short.raw");
        // At 16 x 8 pixels and 8 bits a frame is 128 bytes, so header + 133 bytes holds one whole
        // frame and 5 bytes of the second, while the header still says 2.
        QVERIFY(cut.resize(kRawFileHeaderSize + 16 * 8 + 5));   // 1 complete frame of 2

        SimSession session;
        useFolders();
        // Expected warnings must be registered before the call that emits them, or they count as
        // unexpected output.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Raw file skipped: .*foreign\\.raw: foreign"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("Raw file skipped: .*short\\.raw: holds 1 complete frames, header states 2"));
        const auto infos = enumerate(ARVEX_ENUM_RAW_FILES, 128);
        // b.raw, c.raw and d.raw; the link, skip.bin, foreign.raw and short.raw add nothing.
        QCOMPARE(int(infos.size()), 3);
        // sorted by path: raw/a/sub/c.raw, raw/b.raw (the link resolved to it), d.../Rec/d.raw
        const QStringList expected = {"a/sub/c.raw", "b.raw", "Rec/d.raw"};
        QStringList texts;
        for (size_t i = 0; i < infos.size(); ++i) {
            // Raw-file ids are 0x10000 plus the position in the sorted list.
            QCOMPARE(infoWord(infos[i], DeviceInfoOffset::DeviceId), 0x10000u | uint32_t(i));
            texts << infoText(infos[i]);
        }
        // Order follows full paths, and the folder names differ only after the shared temporary
        // prefix: "d1" sorts before "raw1", so the files under volume D come first here.
        if (rawFolder < volumeD)
            QCOMPARE(texts, expected);
        else
            QCOMPARE(texts, QStringList({"Rec/d.raw", "a/sub/c.raw", "b.raw"}));
        const int c = texts.indexOf("a/sub/c.raw");
        // Word52, Word60, Word68, Word28 and Word100 carry 24, 4, 16, 2 and 5, the width, height,
        // depth, frame count and first frame passed to writeRaw for c.raw.
        QCOMPARE(infoWord(infos[size_t(c)], DeviceInfoOffset::Word52), 24u);
        QCOMPARE(infoWord(infos[size_t(c)], DeviceInfoOffset::Word60), 4u);
        QCOMPARE(infoWord(infos[size_t(c)], DeviceInfoOffset::Word68), 16u);
        QCOMPARE(infoWord(infos[size_t(c)], DeviceInfoOffset::Word28), 2u);
        QCOMPARE(infoWord(infos[size_t(c)], DeviceInfoOffset::Word100), 5u);

        // cameras first when both are asked for; never more than the room
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("foreign\\.raw"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("short\\.raw"));
        // With room for 2 the camera fills the first slot and only the first raw file fits after
        // it.
        const auto both = enumerate(ARVEX_ENUM_CAMERAS | ARVEX_ENUM_RAW_FILES, 2);
        QCOMPARE(int(both.size()), 2);
        QCOMPARE(infoWord(both[0], DeviceInfoOffset::DeviceId), kCamera0);
        QCOMPARE(infoWord(both[1], DeviceInfoOffset::DeviceId), 0x10000u);
    }

    void servesFileAsDevice()
    {
        // Two frames of 24 x 4 at 16 bits holding patterns 5 and 6.
        writeRaw(rawFolder + "/x.raw", 24, 4, 16, 2, 5);
        SimSession session;
        useFolders();
        QCOMPARE(enumerate(ARVEX_ENUM_RAW_FILES, 128).size(), size_t(1));
        CameraDevice device(simDriver());
        // 0x10000 is the id of the only file listed.
        QCOMPARE(device.open(0x10000), 0u);
        uint32_t a = 0, b = 0;
        // Parameters 14 and 15 report the file's width 24 and height 4.
        QCOMPARE(device.getParameter(14, &a, &b), 0u);
        QCOMPARE(a, 24u);
        QCOMPARE(device.getParameter(15, &a, &b), 0u);
        QCOMPARE(a, 4u);
        QCOMPARE(device.bitsPerPixel(), 16u);
        // 24 x 4 pixels at 2 bytes each make 192 bytes.
        QCOMPARE(device.imageBytes(), 24u * 4u * 2u);
        QVERIFY(readsAsPattern(device, 0, 5));
        QVERIFY(readsAsPattern(device, 1, 6));
        std::vector<uint8_t> image(device.imageBytes());
        // The file has frames 0 and 1 only, so index 2 fails.
        QVERIFY(device.readImageByIndex(0, 0, 2, image.data()) != 0);
        QCOMPARE(readMemory(device, image, 1), 0u);
        QCOMPARE(findTestPatternMismatch(image.data(), image.size(), 24, 4, 16, 6), int64_t(-1));
        QVERIFY(readMemory(device, image, 2) != 0);
        // live plays the frames in a loop
        for (uint32_t n : {5u, 6u, 5u}) {
            QCOMPARE(captureLive(device, image), 0u);
            QCOMPARE(findTestPatternMismatch(image.data(), image.size(), 24, 4, 16, n), int64_t(-1));
        }
        // the file fixes the format
        QVERIFY(device.setSetting(109, 12) != 0);
        QVERIFY(device.setSetting(3, 8) != 0);
        QCOMPARE(device.setSetting(111, 100), 0u);
        QCOMPARE(device.imageBytes(), 24u * 4u * 2u);
        Recorder recorder;
        // A file device refuses both a memory grab and write-to-disk.
        QVERIFY(device.startMemoryGrab(0, 0, 1, 0, Recorder::onGrab, 3, &recorder) != 0);
        QVERIFY(startW2d(device, w2dRecord(1, {"D:\\"}, "x"), recorder) != 0);
        CameraDevice missing(simDriver());
        // 0x10001 would be a second raw file, and none exists.
        QVERIFY(missing.open(0x10001) != 0);
    }

    void writeToDiskOneVolume()
    {
        SimSession session(0);
        useFolders();
        CameraDevice camera(simDriver());
        QCOMPARE(camera.open(kCamera0), 0u);
        // The raw device later reports 32 x 8 x 2 bytes, matching these settings.
        QCOMPARE(camera.setSetting(109, 32), 0u);
        QCOMPARE(camera.setSetting(110, 8), 0u);
        QCOMPARE(camera.setSetting(3, 12), 0u);
        Recorder recorder;
        // One volume, folder "Rec/Take1": the first file becomes Rec/Take1.00.raw below volume D.
        QCOMPARE(startW2d(camera, w2dRecord(1, {"D:\\"}, "Rec/Take1"), recorder), 0u);
        const QString file = volumeD + "/Rec/Take1.00.raw";
        // the file reads as whole while it grows
        QTRY_VERIFY_WITH_TIMEOUT(recorder.w2dCalls().size() >= 5, kWaitMs);
        for (int i = 0; i < 20; ++i) {
            QString reason;
            QVERIFY2(inspectRawFile(file, &reason), qPrintable(reason));
        }
        QTRY_VERIFY_WITH_TIMEOUT(recorder.w2dCalls().size() >= 20, kWaitMs);
        QCOMPARE(stopW2d(camera, recorder), 0u);
        const auto calls = recorder.w2dCalls();
        const auto last = calls.back();
        // Element 0 of each callback is the frame count, element 1 the volume count and element 3
        // the stop flag.
        QCOMPARE(last[3], 1u);   // stopped
        QCOMPARE(last[1], 1u);   // one volume
        // Every callback before the last raises the count by exactly one and is not stopped; the
        // last one is left out because it carries the stop.
        for (size_t i = 1; i + 1 < calls.size(); ++i) {
            QCOMPARE(calls[i][0], calls[i - 1][0] + 1);
            QCOMPARE(calls[i][3], 0u);
        }
        QString reason;
        const auto header = inspectRawFile(file, &reason);
        QVERIFY2(header, qPrintable(reason));
        // After the stop the header's frame count equals the count in the final callback.
        QCOMPARE(header->frameCount, last[0]);
        QCOMPARE(header->sourceDeviceId, kCamera0);
        const uint32_t written = last[0];
        QCOMPARE(inspectRawFile(file, &reason)->frameCount, written);

        // listed with the raw files (below volume D) and served frame by frame
        const auto infos = enumerate(ARVEX_ENUM_RAW_FILES, 128);
        QCOMPARE(int(infos.size()), 1);
        // The text is relative to the volume folder, not to the raw folder.
        QCOMPARE(infoText(infos[0]), QStringLiteral("Rec/Take1.00.raw"));
        CameraDevice raw(simDriver());
        QCOMPARE(raw.open(infoWord(infos[0], DeviceInfoOffset::DeviceId)), 0u);
        QCOMPARE(raw.imageBytes(), 32u * 8u * 2u);
        // The recording starts at pattern 0, so frame k holds pattern k; index written is one past
        // the end.
        for (uint32_t k : {0u, 1u, written - 1})
            QVERIFY2(readsAsPattern(raw, k, k), qPrintable(QStringLiteral("frame %1").arg(k)));
        // Reading index written must fail, since frames run from 0 to written - 1.
        QVERIFY(!readsAsPattern(raw, written, written));

        // Stopped means stopped: while a next recording writes frames, the
        // first file does not grow.
        Recorder next;
        QCOMPARE(startW2d(camera, w2dRecord(1, {"D:\\"}, "Rec/Take2"), next), 0u);
        QTRY_VERIFY_WITH_TIMEOUT(next.w2dCalls().size() >= 5, kWaitMs);
        QCOMPARE(stopW2d(camera, next), 0u);
        // Take2 runs and stops, and Take1's count stays at written.
        QCOMPARE(inspectRawFile(file, &reason)->frameCount, written);
    }

    void writeToDiskTwoVolumes()
    {
        SimSession session(0);
        useFolders();
        CameraDevice camera(simDriver());
        QCOMPARE(camera.open(kCamera0), 0u);
        QCOMPARE(camera.setSetting(109, 16), 0u);
        QCOMPARE(camera.setSetting(110, 4), 0u);
        QCOMPARE(camera.setSetting(3, 24), 0u);
        Recorder recorder;
        // The folder uses a backslash, yet both files land at Rec/Two.00.raw.
        QCOMPARE(startW2d(camera, w2dRecord(2, {"D:\\", "E:\\"}, "Rec\\Two"), recorder), 0u);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.w2dCalls().size() >= 9, kWaitMs);
        QCOMPARE(stopW2d(camera, recorder), 0u);
        const auto last = recorder.w2dCalls().back();
        QCOMPARE(last[1], 2u);
        const uint32_t total = last[0];

        const auto infos = enumerate(ARVEX_ENUM_RAW_FILES, 128);
        QCOMPARE(int(infos.size()), 2);
        uint32_t sum = 0;
        for (const QByteArray &info : infos) {
            // Frames alternate between volumes with step 2 (Word104). With total 9, D holds (9 - 0
            // + 1) / 2 = 5 frames, 0, 2, 4, 6, 8, and E holds (9 - 1 + 1) / 2 = 4 frames, 1, 3, 5,
            // 7.
            const uint32_t first = infoWord(info, DeviceInfoOffset::Word100);   // 0 on D, 1 on E
            QCOMPARE(infoWord(info, DeviceInfoOffset::Word104), 2u);
            const uint32_t count = infoWord(info, DeviceInfoOffset::Word28);
            QCOMPARE(count, (total - first + 1) / 2);
            sum += count;
            CameraDevice raw(simDriver());
            QCOMPARE(raw.open(infoWord(info, DeviceInfoOffset::DeviceId)), 0u);
            // Frame k of a volume holds pattern first + 2k.
            for (uint32_t k : {0u, 1u, count - 1})
                QVERIFY2(readsAsPattern(raw, k, first + 2 * k), qPrintable(QStringLiteral("frame %1").arg(k)));
        }
        QCOMPARE(sum, total);
        QVERIFY(QFile::exists(volumeD + "/Rec/Two.00.raw"));
        QVERIFY(QFile::exists(volumeE + "/Rec/Two.00.raw"));
    }

    // The same volume twice must not get two writers on one file.
    void writeToDiskSameVolumeTwice()
    {
        SimSession session(0);
        useFolders();
        CameraDevice camera(simDriver());
        QCOMPARE(camera.open(kCamera0), 0u);
        QCOMPARE(camera.setSetting(109, 8), 0u);
        QCOMPARE(camera.setSetting(110, 2), 0u);
        Recorder recorder;
        QCOMPARE(startW2d(camera, w2dRecord(2, {"D:\\", "D:\\"}, "Dup"), recorder), 0u);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.w2dCalls().size() >= 4, kWaitMs);
        QCOMPARE(stopW2d(camera, recorder), 0u);
        const auto last = recorder.w2dCalls().back();
        QCOMPARE(last[1], 1u);
        QString reason;
        QCOMPARE(inspectRawFile(volumeD + "/Dup.00.raw", &reason)->frameCount, last[0]);
    }

    void writeToDiskRefusals_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("unknown volume") << w2dRecord(1, {"X:\\"}, "Rec/Bad");
        QTest::newRow("one unknown of two") << w2dRecord(2, {"D:\\", "Q:\\"}, "Rec/Bad");
        QTest::newRow("dot-dot") << w2dRecord(1, {"D:\\"}, "../Rec/Bad");
        QTest::newRow("no volumes") << w2dRecord(0, {}, "Rec/Bad");
        // The count says 5 while only four roots are given.
        QTest::newRow("five volumes") << w2dRecord(5, {"D:\\", "D:\\", "D:\\", "D:\\"}, "Rec/Bad");
    }

    void writeToDiskRefusals()
    {
        QFETCH(QByteArray, record);
        SimSession session(0);
        useFolders();
        CameraDevice camera(simDriver());
        QCOMPARE(camera.open(kCamera0), 0u);
        Recorder recorder;
        // The pattern matches any refusal reason.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Write-to-disk refused"));
        QVERIFY(startW2d(camera, record, recorder) != 0);
        // A null record is refused with exactly this message.
        QTest::ignoreMessage(QtWarningMsg, "Write-to-disk refused: no record");
        QVERIFY(camera.setWriteToDisk(1, nullptr, Recorder::onW2d, &recorder) != 0);
        // A refused start creates no folder, neither in volume D nor in the temporary root.
        QVERIFY(!QFileInfo::exists(volumeD + "/Rec"));
        QVERIFY(!QFileInfo::exists(dir.filePath("Rec")));
        QVERIFY(recorder.w2dCalls().empty());
        uint32_t s[6] = {};
        // After both refusals, bit 0x8 of the first status word is still clear.
        QCOMPARE(camera.getStatus(&s[0], &s[1], &s[2], &s[3], &s[4], &s[5]), 0u);
        QCOMPARE(s[0] & 0x8u, 0u);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestSimRawFiles)
#include "tst_simrawfiles.moc"
