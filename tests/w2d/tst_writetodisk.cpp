// CMD_WRITE_TO_DISK and CMD_SAVE_RAW_FILE over the wire on a live monitor
// with a driver that records what it is handed: the record, the folders, the
// clean-up, the announced folder, and every hostile path refused before
// anything is created or the driver is called.
#include "fakedriver.h"
#include "monitorkit.h"

#include "protocol.h"
#include "w2dvolumes.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <mutex>
#include <thread>

namespace {

// Ports of this program: 33000 and up (tests/w2d/CMakeLists.txt).
constexpr quint16 kPortSeed = 33000;

// What the driver was handed for saveToFile and setWriteToDisk.
struct DriverLog {
    // Guards every field below. The recording functions run on the monitor's side while the test
    // reads the log, so every access on either side takes this lock.
    std::mutex mutex;
    // Counts saveToFile calls since the last init; a test reads savePath and saveArgs only after
    // this shows a call was made.
    int saves = 0;
    QByteArray savePath;
    QVector<uint32_t> saveArgs;  // zero1, zero2, a, b, c
    // Counts every setWriteToDisk call, starts and stops alike; stopCleanup expects 2 after one
    // start and one stop.
    int w2dCalls = 0;
    // The start word of the last call; a stop arrives as 0.
    uint32_t w2dStart = 0;
    // A copy of the kW2dRecordSize bytes the monitor handed over in the last call.
    QByteArray w2dRecord;
    // The callback and context from the last call. progressHook hands them out so a test can play
    // the driver's progress reports.
    ArvexW2dProgressCallback callback = nullptr;
    void *context = nullptr;
    // Only a non-zero start returns this value, so a stop is always answered with 0.
    // refusedByDriver sets it to make starts fail.
    uint32_t w2dStatus = 0;  // what a start answers
};

// A function-local static, so the plain driver functions and the test slots share one log. init
// resets its counters instead of building a new log.
DriverLog &driverLog()
{
    static DriverLog log;
    return log;
}

// Stands in for the driver's saveToFile. It ignores the handle, keeps the path and the five words
// in the order received, and always returns 0.
uint32_t recordSave(ArvexHandle, const char *path, uint32_t zero1, uint32_t zero2, uint32_t a,
                    uint32_t b, uint32_t c)
{
    DriverLog &log = driverLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    ++log.saves;
    log.savePath = QByteArray(path);
    log.saveArgs = {zero1, zero2, a, b, c};
    return 0;
}

// Stands in for setWriteToDisk. It copies kW2dRecordSize bytes from `record`, so the monitor must
// pass a buffer of at least that length.
uint32_t recordW2d(ArvexHandle, uint32_t start, uint8_t *record, ArvexW2dProgressCallback callback,
                   void *context)
{
    DriverLog &log = driverLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    ++log.w2dCalls;
    log.w2dStart = start;
    log.w2dRecord = QByteArray(reinterpret_cast<const char *>(record), int(kW2dRecordSize));
    log.callback = callback;
    log.context = context;
    return start != 0 ? log.w2dStatus : 0;
}

// A copy of the callback pair taken under the lock, so the callback can be called after the lock
// is released.
struct ProgressHook {
    ArvexW2dProgressCallback callback = nullptr;
    void *context = nullptr;
};

// What the last start handed the driver to report its progress with; called
// outside the log's lock, as a driver's own thread would.
ProgressHook progressHook()
{
    DriverLog &log = driverLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    return {log.callback, log.context};
}

// The fake table with saveToFile and setWriteToDisk replaced by the recorders above. The lambda
// builds it once, and every restart hands the monitor the same object.
const DriverTable &recordingDriver()
{
    static const DriverTable table = [] {
        DriverTable t = fake::table();
        t.saveToFile = &recordSave;
        t.setWriteToDisk = &recordW2d;
        return t;
    }();
    return table;
}

// A request with five arguments at 16.. and `field` at 80, zero-padded to
// the end of the 512-byte field; `length` >= 0 cuts or extends the datagram.
QByteArray pathRequest(uint16_t id, uint32_t subCommand, const QVector<uint32_t> &args,
                       const QByteArray &field, int length = -1)
{
    // commandRequest builds the header and arguments. The resize then cuts or zero-pads that to
    // kPathRequestOffset, so the path field always starts at the same byte.
    QByteArray datagram = commandRequest(id, subCommand, args);
    datagram.resize(int(kPathRequestOffset));
    datagram.append(field);
    // Pads only up to the end of the field. A longer field is kept whole, which is how the "600
    // bytes" row overruns it. Example: "Rec/Take1" has 9 bytes, so 503 zero bytes follow.
    if (datagram.size() < int(kPathRequestOffset) + int(kPathFieldSize))
        datagram.append(QByteArray(int(kPathRequestOffset) + int(kPathFieldSize) - datagram.size(), '\0'));
    // This runs after the padding. kPathRequestOffset + 9 keeps "Rec/Take1" with no NUL after it,
    // and 60 ends the datagram before the field begins.
    if (length >= 0)
        datagram.resize(length);
    return datagram;
}

// Reads one 32-bit word of a captured record at `offset`, passing the record's length along with
// its bytes.
uint32_t recordU32(const QByteArray &record, size_t offset)
{
    return readU32(reinterpret_cast<const uint8_t *>(record.constData()), size_t(record.size()),
                   offset);
}

// Every entry below `root`, links not followed, as paths relative to it.
QStringList tree(const QString &root)
{
    // Hidden and system entries are included so that no entry escapes a before/after comparison.
    // Without FollowSymlinks, the link d/escape is listed but the folder it points to is not
    // walked through it.
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    // Sorted, so comparisons do not depend on the order the iterator returns entries.
    entries.sort();
    return entries;
}

// Creates or truncates the file and sets its length with resize. It returns false if either step
// fails; the content is never written.
bool writeFile(const QString &path, qint64 size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.resize(size);
}

}  // namespace

// init gives every slot a fresh temporary tree, monitor, recorder and client with the camera
// already open, and cleanup removes them all.
class TestWriteToDisk : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startRecord_data();
    void startRecord();
    void stopCleanup_data();
    void stopCleanup();
    void saveRawFile_data();
    void saveRawFile();
    void refused_data();
    void refused();
    void longestPathAccepted_data();
    void longestPathAccepted();
    void noUsableVolume_data();
    void noUsableVolume();
    void progress();
    void secondStartRefused();
    void refusedByDriver();

private:
    Ack send(const QByteArray &datagram);
    QVector<uint32_t> w2dProgress(uint16_t id);
    void restart(const RecordingVolumes &volumes);
    bool openCamera();

    // Owns the temporary tree; resetting it removes the tree.
    QScopedPointer<QTemporaryDir> temp;
    // The canonical path of the temporary folder. Every expected path is built from it.
    QString root;
    // The four volumes D to G, which init sets on each monitor it starts.
    RecordingVolumes volumes;
    QScopedPointer<QCameraMonitor> monitor;
    // Built over *monitor, so it must be destroyed before the monitor is.
    QScopedPointer<MonitorRecorder> recorder;
    QScopedPointer<TestClient> client;
    // The next request id for openCamera. It keeps counting across restarts within one slot.
    uint16_t nextId = 1;
};

void TestWriteToDisk::init()
{
    temp.reset(new QTemporaryDir);
    QVERIFY(temp->isValid());
    // Resolves any links in the temporary path itself, so paths built from root compare equal to
    // resolved ones.
    root = QFileInfo(temp->path()).canonicalFilePath();
    // "outside" is not a volume. Tests check that nothing there is created, followed into or
    // removed.
    for (const char *name : {"d", "e", "f", "g", "outside"})
        QVERIFY(QDir().mkpath(root + "/" + name));
    // A link inside volume D that leads out of it. The "escape" refused rows use it.
    QVERIFY(QFile::link(root + "/outside", root + "/d/escape"));
    QVERIFY(QDir().mkpath(root + "/d/Rec"));
    QVERIFY(writeFile(root + "/outside/victim", 10));
    // A first recording file that is really a link to a file outside the volumes. refused uses it,
    // and stopCleanup checks the victim survives.
    QVERIFY(QFile::link(root + "/outside/victim", root + "/d/Rec/Linked.00.raw"));
    volumes = {{'D', root + "/d"}, {'E', root + "/e"}, {'F', root + "/f"}, {'G', root + "/g"}};
    {
        DriverLog &log = driverLog();
        std::lock_guard<std::mutex> lock(log.mutex);
        log.saves = 0;
        log.w2dCalls = 0;
        log.callback = nullptr;
        log.w2dStatus = 0;
    }
    fake::reset();
    // One camera for openCamera to enumerate and open.
    fake::setCameras({fake::Device(0x100)});
    restart(volumes);
    // Created after restart, so the camera is already open when a test's first request arrives.
    client.reset(new TestClient);
    QVERIFY(client->isBound());
}

void TestWriteToDisk::cleanup()
{
    // Stops the server first; the recorder goes next because it refers to the monitor. The
    // temporary tree is removed last, after nothing can touch it.
    if (monitor)
        monitor->stopServer();
    recorder.reset();
    monitor.reset();
    client.reset();
    temp.reset();
}

// Used by init and by noUsableVolume to start a monitor with other volumes. The old server is
// stopped and the recorder dropped before the monitor is replaced.
void TestWriteToDisk::restart(const RecordingVolumes &configured)
{
    if (monitor)
        monitor->stopServer();
    recorder.reset();
    monitor.reset(new QCameraMonitor(recordingDriver()));
    // The mode and volumes are set before the server starts, so the first request sees them.
    monitor->setMode(CameraMode);
    monitor->setRecordingVolumes(configured);
    monitor->setLogEnabled(true);
    recorder.reset(new MonitorRecorder(*monitor));
    QVERIFY(startOnFreePort(*monitor, kPortSeed));
    QVERIFY(openCamera());
}

bool TestWriteToDisk::openCamera()
{
    // Both commands act on the open camera.
    TestClient opener;
    // Uses its own client, so these replies never reach the test client. Enumeration comes first,
    // and an empty reply there fails the open.
    opener.send(enumerateRequest(nextId++), monitor->listenPortNumber());
    if (opener.receive().isEmpty())
        return false;
    opener.send(commandRequest(nextId++, CMD_OPEN, {16}), monitor->listenPortNumber());
    const Ack opened = decodeAck(opener.receive());
    return opened.valid && opened.result == RESULT_OK;
}

// Sends one datagram and decodes the next reply as an Ack. Each request is expected to get exactly
// one reply.
Ack TestWriteToDisk::send(const QByteArray &datagram)
{
    client->send(datagram, monitor->listenPortNumber());
    return decodeAck(client->receive());
}

// The four progress words, or none when the reply does not decode.
QVector<uint32_t> TestWriteToDisk::w2dProgress(uint16_t id)
{
    // The reply is a CommandReply rather than an Ack; words 0 to 3 are taken from it.
    client->send(commandRequest(id, CMD_GET_W2D_PROGRESS), monitor->listenPortNumber());
    const QByteArray reply = client->receive();
    const CommandReply decoded = decodeCommandReply(
        reinterpret_cast<const uint8_t *>(reply.constData()), size_t(reply.size()));
    return decoded.valid ? QVector<uint32_t>{decoded.value(0), decoded.value(1), decoded.value(2),
                                             decoded.value(3)}
                         : QVector<uint32_t>{};
}

void TestWriteToDisk::startRecord_data()
{
    // The number of volumes the request asks for. It can be more than the four slots.
    QTest::addColumn<uint32_t>("count");
    // Letters passed to encodeVolumeChoice, in slot order.
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QByteArray>("folder");
    // The letters expected in the record's slots, in order.
    QTest::addColumn<QString>("chosen");
    // The folder as the record must hold it: backslashes become slashes, and a leading letter is
    // dropped.
    QTest::addColumn<QByteArray>("recordFolder");
    // Folders that must exist afterwards, relative to root.
    QTest::addColumn<QStringList>("created");

    QTest::newRow("one volume") << 1u << "D" << QByteArray("Rec\\Take1") << "D"
                                << QByteArray("Rec/Take1") << QStringList{"d/Rec"};
    QTest::newRow("two volumes in slot order")
        << 2u << "ED" << QByteArray("New/Take1") << "ED" << QByteArray("New/Take1")
        << QStringList{"e/New", "d/New"};
    QTest::newRow("chosen letter dropped") << 1u << "E" << QByteArray("E:\\Rec\\Take1") << "E"
                                           << QByteArray("Rec/Take1") << QStringList{"e/Rec"};
    // X is not configured, so D takes its place. Nothing new is listed because init already made
    // d/Rec.
    QTest::newRow("absent letter falls back to the first volume")
        << 1u << "X" << QByteArray("Rec\\Take1") << "D" << QByteArray("Rec/Take1")
        << QStringList{};
    // A count of 0 still records volume D. The folder names the recording on the volume itself, so
    // no folder is made.
    QTest::newRow("no volume requested") << 0u << "" << QByteArray("Take1") << "D"
                                         << QByteArray("Take1") << QStringList{};
    // Nine requested, but only four slots exist. G, F, E and D fill them, and each gets the folder
    // Many.
    QTest::newRow("more than four volumes: the first four slots")
        << 9u << "GFED" << QByteArray("Many\\T") << "GFED" << QByteArray("Many/T")
        << QStringList{"g/Many", "f/Many", "e/Many", "d/Many"};
}

void TestWriteToDisk::startRecord()
{
    QFETCH(uint32_t, count);
    QFETCH(QString, requested);
    QFETCH(QByteArray, folder);
    QFETCH(QString, chosen);
    QFETCH(QByteArray, recordFolder);
    QFETCH(QStringList, created);

    // Arguments, as the checks below read them: start 5, volume count, volume choice, options 3
    // and a pass-through word 0xCAFE.
    const Ack ack = send(pathRequest(7, CMD_WRITE_TO_DISK,
                                     {5, count, encodeVolumeChoice(requested), 3, 0xCAFE}, folder));
    QVERIFY(ack.valid);
    QCOMPARE(ack.result, RESULT_OK);
    QCOMPARE(ack.id, uint16_t(7));

    DriverLog &log = driverLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    QCOMPARE(log.w2dCalls, 1);
    QCOMPARE(log.w2dStart, 5u);
    QVERIFY(log.callback);
    // The monitor itself is the context the driver must hand back to the progress callback.
    QCOMPARE(log.context, static_cast<void *>(monitor.data()));
    const QByteArray &record = log.w2dRecord;
    QCOMPARE(recordU32(record, W2dRecordOffset::PassThrough), 0xCAFEu);
    QCOMPARE(recordU32(record, W2dRecordOffset::Options), 3u);
    QCOMPARE(recordU32(record, W2dRecordOffset::VolumeCount), uint32_t(chosen.size()));
    // Each of the four slots is SlotSize bytes. A used slot begins with its letter and ":\" and is
    // zero after that. For "ED", slot 0 is "E:\", slot 1 is "D:\", and slots 2 and 3 are all zero.
    for (int i = 0; i < 4; ++i) {
        QByteArray expected(int(W2dRecordOffset::SlotSize), '\0');
        if (i < chosen.size())
            expected.replace(0, 3, chosen.mid(i, 1).toLatin1() + ":\\");
        QCOMPARE(record.mid(int(W2dRecordOffset::Slots) + i * int(W2dRecordOffset::SlotSize),
                            int(W2dRecordOffset::SlotSize)),
                 expected);
    }
    // The folder field runs to the end of the record, zero after the folder's text.
    QByteArray expectedFolder(int(W2dRecordOffset::FolderSize), '\0');
    expectedFolder.replace(0, recordFolder.size(), recordFolder);
    QCOMPARE(record.mid(int(W2dRecordOffset::Folder)), expectedFolder);

    for (const QString &made : created)
        QVERIFY2(QFileInfo(root + "/" + made).isDir(), qPrintable(made));
    // The log line shows the folder exactly as sent, with its letter and backslashes.
    QVERIFY(recorder->waitForLine(QStringLiteral("Start W2D: %1 Volumes - Folder: %2 - Opt:3")
                                      .arg(chosen.size())
                                      .arg(QString::fromLatin1(folder))));
}

void TestWriteToDisk::stopCleanup_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<qint64>("firstFileSize");  // -1: no file
    QTest::addColumn<QStringList>("removed");   // relative to the temporary folder
    QTest::addColumn<QStringList>("kept");

    // 500000 bytes is under 1 MiB, so the stop removes the recording and also d/New, which the
    // start created.
    QTest::newRow("small recording: the folder the start made goes")
        << QByteArray("New\\Take1") << qint64(500000) << QStringList{"d/New"} << QStringList{"d"};
    // A first file of exactly 1048576 bytes is kept, and its folder with it.
    QTest::newRow("1 MiB stays") << QByteArray("New\\Take1") << qint64(1048576) << QStringList{}
                                 << QStringList{"d/New/Take1.00.raw"};
    QTest::newRow("no recording: nothing removed")
        << QByteArray("New\\Take1") << qint64(-1) << QStringList{} << QStringList{"d/New"};
    // d/Rec existed before the start, so only the recording's files go. other.raw, written
    // beforehand, must stay.
    QTest::newRow("folder that existed: only the recording's files")
        << QByteArray("Rec\\Take1") << qint64(100) << QStringList{"d/Rec/Take1.00.raw"}
        << QStringList{"d/Rec", "d/Rec/other.raw"};
    QTest::newRow("on the volume itself: only the recording's files")
        << QByteArray("Take1") << qint64(100) << QStringList{"d/Take1.00.raw"}
        << QStringList{"d", "d/Rec"};
}

void TestWriteToDisk::stopCleanup()
{
    QFETCH(QByteArray, folder);
    QFETCH(qint64, firstFileSize);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, kept);

    // A file that belongs to no recording, in a folder that already existed.
    QVERIFY(writeFile(root + "/d/Rec/other.raw", 100));
    QCOMPARE(send(pathRequest(1, CMD_WRITE_TO_DISK, {1, 1, encodeVolumeChoice("D"), 0, 0}, folder))
                 .result,
             RESULT_OK);
    // Where the recording's files land: volume D plus the folder with slashes, for example
    // root/d/New/Take1, followed by ".00.raw" and ".01.raw".
    const QString prefix = root + "/d/" + QString::fromLatin1(folder).replace('\\', '/');
    if (firstFileSize >= 0) {
        // Only the first file's size decides the row's outcome. The second file is always 10
        // bytes.
        QVERIFY(writeFile(prefix + ".00.raw", firstFileSize));
        QVERIFY(writeFile(prefix + ".01.raw", 10));
    }
    // Clears the start's log lines, so the waits below only see lines written by the stop.
    recorder->clear();

    // A start word of 0 means stop; the other words and the folder are sent but play no part here.
    const Ack ack = send(pathRequest(2, CMD_WRITE_TO_DISK, {0, 1, 0x44, 0, 0}, folder));
    QVERIFY(ack.valid);
    QCOMPARE(ack.result, RESULT_OK);
    {
        DriverLog &log = driverLog();
        std::lock_guard<std::mutex> lock(log.mutex);
        QCOMPARE(log.w2dCalls, 2);
        QCOMPARE(log.w2dStart, 0u);
        // The stop reaches the driver as its second call, with an all-zero record.
        QCOMPARE(log.w2dRecord, QByteArray(int(kW2dRecordSize), '\0'));
    }
    QVERIFY(recorder->waitForLine(QStringLiteral("Stop W2D.")));
    for (const QString &gone : removed) {
        QVERIFY2(!QFileInfo::exists(root + "/" + gone), qPrintable(gone));
        const QString path = root + "/" + gone;
        // Files and folders are logged differently, told apart here by the ".raw" ending.
        const QString line = gone.endsWith(".raw") ? QStringLiteral("Remove file %1").arg(path)
                                                   : QStringLiteral("Remove dir %1").arg(path);
        QVERIFY2(recorder->waitForLine(line), qPrintable(recorder->lines.join('\n')));
    }
    for (const QString &stays : kept)
        QVERIFY2(QFileInfo::exists(root + "/" + stays), qPrintable(stays));
    // Nothing beside the volumes was touched.
    QCOMPARE(tree(root + "/outside"), QStringList{"victim"});
}

void TestWriteToDisk::saveRawFile_data()
{
    QTest::addColumn<QByteArray>("path");  // "<root>" is replaced by the temporary folder
    QTest::addColumn<uint32_t>("b");
    QTest::addColumn<uint32_t>("n");
    QTest::addColumn<QString>("driverPath");  // relative to the temporary folder
    QTest::addColumn<QString>("createdFolder");
    QTest::addColumn<QString>("announced");  // empty: no announcement

    // n = 9 cuts "Rec/Take1/file" to "Rec/Take1", and that folder, under volume D, is announced.
    QTest::newRow("folder of the first n characters announced")
        << QByteArray("Rec/Take1/file") << 0u << 9u << "d/Rec/Take1/file" << "d/Rec/Take1"
        << "d/Rec/Take1";
    // The letter picks volume E. n = 0 still makes the folder, but nothing is announced.
    QTest::newRow("letter and backslashes, n = 0: folder made, nothing announced")
        << QByteArray("E:\\Shots\\x.raw") << 0u << 0u << "e/Shots/x.raw" << "e/Shots" << "";
    QTest::newRow("b not 0: no folder, no announcement")
        << QByteArray("Later/file") << 1u << 5u << "d/Later/file" << "" << "";
    QTest::newRow("absolute path inside a volume")
        << QByteArray("<root>/f/A/f.raw") << 0u << 0u << "f/A/f.raw" << "f/A" << "";
    // n = 100 runs past the end, so the whole path "Rec/f" is announced. Only its parent d/Rec is
    // made.
    QTest::newRow("n beyond the path: the whole path")
        << QByteArray("Rec/f") << 0u << 100u << "d/Rec/f" << "d/Rec" << "d/Rec/f";
    // n = 2 keeps just "G:", so the volume folder g itself is announced.
    QTest::newRow("n cut at a letter: the volume")
        << QByteArray("G:\\Take\\f") << 0u << 2u << "g/Take/f" << "g/Take" << "g";
    // The trailing slash reaches the driver, and the path is made as a folder.
    QTest::newRow("trailing separator names a folder")
        << QByteArray("Dir\\") << 0u << 0u << "d/Dir/" << "d/Dir" << "";
}

void TestWriteToDisk::saveRawFile()
{
    QFETCH(QByteArray, path);
    QFETCH(uint32_t, b);
    QFETCH(uint32_t, n);
    QFETCH(QString, driverPath);
    QFETCH(QString, createdFolder);
    QFETCH(QString, announced);

    // The root is Latin-1, matching how the path field is encoded.
    path.replace("<root>", root.toLatin1());
    QSignalSpy folderChanges(monitor.data(), &QCameraMonitor::rawFolderChange);
    // The third argument is n, and it never reaches the driver. The driver receives two zeros,
    // then 4, b and 6.
    const Ack ack = send(pathRequest(3, CMD_SAVE_RAW_FILE, {4, b, 6, n, 0}, path));
    QVERIFY(ack.valid);
    QCOMPARE(ack.result, RESULT_OK);
    {
        DriverLog &log = driverLog();
        std::lock_guard<std::mutex> lock(log.mutex);
        QCOMPARE(log.saves, 1);
        QCOMPARE(QString::fromLatin1(log.savePath), root + "/" + driverPath);
        QCOMPARE(log.saveArgs, (QVector<uint32_t>{0, 0, 4, b, 6}));
    }
    if (!createdFolder.isEmpty())
        QVERIFY(QFileInfo(root + "/" + createdFolder).isDir());
    else
        QCOMPARE(tree(root + "/d"), (QStringList{"Rec", "Rec/Linked.00.raw", "escape"}));
    // The spy records on the worker's thread, before the acknowledgement.
    if (announced.isEmpty()) {
        QCOMPARE(folderChanges.count(), 0);
    } else {
        QCOMPARE(folderChanges.count(), 1);
        QCOMPARE(folderChanges.at(0).at(0).toString(), root + "/" + announced);
    }
}

void TestWriteToDisk::refused_data()
{
    QTest::addColumn<uint32_t>("subCommand");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("length");  // of the datagram, -1: the whole field

    // Exactly fills the field and leaves no room for the NUL.
    const QByteArray fill512(int(kPathFieldSize), 'a');
    const struct {
        const char *name;
        QByteArray field;
        int length;
    } hostile[] = {
        {"dotdot", QByteArray("..\\..\\etc"), -1},
        {"absolute outside", QByteArray("/etc/x"), -1},
        {"unknown letter", QByteArray("C:\\Windows"), -1},
        {"dotdot after a letter", QByteArray("D:..\\x"), -1},
        {"dotdot in the middle", QByteArray("Rec/../../x"), -1},
        {"link leading out", QByteArray("escape/x"), -1},
        {"link leading out, by letter", QByteArray("D:\\escape\\x"), -1},
        {"first file a link leading out", QByteArray("Rec/Linked.00.raw"), -1},
        {"embedded NUL", QByteArray("Rec\0/../../x", 12), -1},
        {"512 bytes, no NUL", fill512, -1},
        {"600 bytes", fill512 + QByteArray(88, 'b'), -1},
        {"datagram ends before the NUL", QByteArray("Rec/Take1"), int(kPathRequestOffset) + 9},
        {"datagram ends before the field", QByteArray(), 60},
    };
    // Each hostile field is tried against both commands.
    for (const auto &row : hostile) {
        QTest::addRow("save: %s", row.name) << CMD_SAVE_RAW_FILE << row.field << row.length;
        QByteArray w2d = row.field;
        if (w2d == "Rec/Linked.00.raw")
            w2d = "Rec/Linked";  // the first file is the prefix plus ".00.raw"
        QTest::addRow("w2d: %s", row.name) << CMD_WRITE_TO_DISK << w2d << row.length;
    }
    // n = 6 cuts "Rec/..x/f" to "Rec/..", so the announced folder would end in a dotdot even
    // though the full path does not.
    QTest::newRow("save: announced folder with dotdot")
        << CMD_SAVE_RAW_FILE << QByteArray("Rec/..x/f") << -1;
    // The request chooses volume D, but the folder's letter names E.
    QTest::newRow("w2d: folder of another volume")
        << CMD_WRITE_TO_DISK << QByteArray("E:\\Rec\\Take1") << -1;
    // An empty folder is refused for a start.
    QTest::newRow("w2d: empty folder") << CMD_WRITE_TO_DISK << QByteArray("") << -1;
}

void TestWriteToDisk::refused()
{
    QFETCH(uint32_t, subCommand);
    QFETCH(QByteArray, field);
    QFETCH(int, length);

    // Taken before the request, so anything the refused request created would show up as a
    // difference.
    const QStringList before = tree(root);
    QSignalSpy folderChanges(monitor.data(), &QCameraMonitor::rawFolderChange);
    // Save: b = 0 and n = 6 so that a folder would be made and announced.
    const QVector<uint32_t> args = subCommand == CMD_SAVE_RAW_FILE
                                       ? QVector<uint32_t>{0, 0, 0, 6, 0}
                                       : QVector<uint32_t>{1, 1, encodeVolumeChoice("D"), 0, 0};
    const Ack ack = send(pathRequest(9, subCommand, args, field, length));
    QVERIFY(ack.valid);
    // A refusal still gets an Ack, carrying the request's id.
    QCOMPARE(ack.result, RESULT_REFUSED);
    QCOMPARE(ack.id, uint16_t(9));
    {
        DriverLog &log = driverLog();
        std::lock_guard<std::mutex> lock(log.mutex);
        QCOMPARE(log.saves, 0);
        QCOMPARE(log.w2dCalls, 0);
    }
    QCOMPARE(tree(root), before);
    QCOMPARE(folderChanges.count(), 0);
    const QString expected = subCommand == CMD_SAVE_RAW_FILE ? QStringLiteral("Save raw file refused: ")
                                                             : QStringLiteral("Write-to-disk refused: ");
    // The log line may arrive after the Ack, so this polls for up to 2000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(!recorder->lines.filter(expected).isEmpty(), 2000);
    // The reason after the prefix must not be empty.
    QVERIFY(!recorder->lines.filter(expected).first().endsWith(": ."));
}

void TestWriteToDisk::longestPathAccepted_data()
{
    QTest::addColumn<uint32_t>("subCommand");
    QTest::newRow("save") << CMD_SAVE_RAW_FILE;
    QTest::newRow("w2d") << CMD_WRITE_TO_DISK;
}

void TestWriteToDisk::longestPathAccepted()
{
    QFETCH(uint32_t, subCommand);
    // 511 characters and the NUL fill the field exactly.
    QByteArray path;
    // Adds "a/" 255 times, giving 510 characters. "zz" makes 512, and the cut to 511 leaves the
    // path ending in "a/z".
    while (path.size() < 509)
        path += "a/";
    path += "zz";
    path.resize(511);
    QCOMPARE(path.size(), 511);
    const QVector<uint32_t> args = subCommand == CMD_SAVE_RAW_FILE
                                       ? QVector<uint32_t>{0, 0, 0, 0, 0}
                                       : QVector<uint32_t>{1, 1, encodeVolumeChoice("D"), 0, 0};
    QCOMPARE(send(pathRequest(4, subCommand, args, path)).result, RESULT_OK);
    DriverLog &log = driverLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    if (subCommand == CMD_SAVE_RAW_FILE) {
        QCOMPARE(log.saves, 1);
        QCOMPARE(log.savePath, root.toLatin1() + "/d/" + path);
    } else {
        QCOMPARE(log.w2dCalls, 1);
        // The path and its NUL fill the first 512 bytes of the folder area.
        QCOMPARE(log.w2dRecord.mid(int(W2dRecordOffset::Folder), 512), path + '\0');
    }
}

void TestWriteToDisk::noUsableVolume_data()
{
    QTest::addColumn<bool>("configured");
    QTest::newRow("no volume configured") << false;
    QTest::newRow("volume folder missing") << true;
}

void TestWriteToDisk::noUsableVolume()
{
    QFETCH(bool, configured);
    // Either no volumes at all, or one whose folder does not exist.
    restart(configured ? RecordingVolumes{{'D', root + "/missing"}} : RecordingVolumes{});
    const QStringList before = tree(root);
    QCOMPARE(send(pathRequest(1, CMD_WRITE_TO_DISK, {1, 1, 0x44, 0, 0}, "Rec\\Take1")).result,
             RESULT_REFUSED);
    QCOMPARE(send(pathRequest(2, CMD_SAVE_RAW_FILE, {0, 0, 0, 3, 0}, "Rec\\file")).result,
             RESULT_REFUSED);
    QCOMPARE(tree(root), before);
    DriverLog &log = driverLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    // Neither driver function is reached.
    QCOMPARE(log.saves + log.w2dCalls, 0);
}

void TestWriteToDisk::progress()
{
    const QByteArray start = pathRequest(1, CMD_WRITE_TO_DISK, {1, 1, 0x44, 0, 0}, "Rec\\Take1");
    QCOMPARE(send(start).result, RESULT_OK);
    const ProgressHook hook = progressHook();
    QVERIFY(hook.callback);
    // The driver reports from a thread of its own.
    std::thread reporter([&] { hook.callback(hook.context, 11, 22, 33, 44); });
    reporter.join();
    QCOMPARE(w2dProgress(2), (QVector<uint32_t>{11, 22, 33, 44}));
    // A new start after the stop begins from zero.
    QCOMPARE(send(pathRequest(3, CMD_WRITE_TO_DISK, {0}, "")).result, RESULT_OK);
    QCOMPARE(send(start).result, RESULT_OK);
    // Progress from the earlier recording does not carry over to the new start.
    QCOMPARE(w2dProgress(4), (QVector<uint32_t>{0, 0, 0, 0}));
}

void TestWriteToDisk::secondStartRefused()
{
    const QByteArray first = pathRequest(1, CMD_WRITE_TO_DISK, {1, 1, 0x44, 0, 0}, "New\\First");
    QCOMPARE(send(first).result, RESULT_OK);
    const ProgressHook hook = progressHook();
    QVERIFY(hook.callback);
    // Plays a progress report with 7 as the first word, so the check below can show it survived
    // the refused start.
    hook.callback(hook.context, 7, 1, 0, 0);
    // 100 bytes is under 1 MiB, so the stop further down removes d/New.
    QVERIFY(writeFile(root + "/d/New/First.00.raw", 100));
    const QStringList before = tree(root);

    // Refused before anything is chosen or made; the driver is not called
    // and the running recording keeps its progress and its clean-up.
    const Ack second =
        send(pathRequest(2, CMD_WRITE_TO_DISK, {1, 1, 0x45, 0, 0}, "Other\\Second"));
    QVERIFY(second.valid);
    QCOMPARE(second.result, RESULT_REFUSED);
    QVERIFY(recorder->waitForLine(
        QStringLiteral("Write-to-disk refused: a recording is running; stop it first.")));
    // The second request's folder, Other, was not made.
    QCOMPARE(tree(root), before);
    {
        DriverLog &log = driverLog();
        std::lock_guard<std::mutex> lock(log.mutex);
        QCOMPARE(log.w2dCalls, 1);
    }
    // The refused start left the first recording's progress as it was.
    QCOMPARE(w2dProgress(3).value(0), 7u);

    // The stop ends the first recording (under 1 MiB: removed); then a new
    // start is taken.
    QCOMPARE(send(pathRequest(4, CMD_WRITE_TO_DISK, {0}, "")).result, RESULT_OK);
    QVERIFY(recorder->waitForLine(QStringLiteral("Remove dir %1/d/New").arg(root)));
    QCOMPARE(send(pathRequest(5, CMD_WRITE_TO_DISK, {1, 1, 0x45, 0, 0}, "Other\\Second")).result,
             RESULT_OK);
    // Closing the camera ends a recording too.
    QCOMPARE(send(commandRequest(6, CMD_CLOSE)).result, RESULT_OK);
    QVERIFY(openCamera());
    // Taken only because closing the camera ended the recording started at 617. A running
    // recording would have been refused.
    QCOMPARE(send(first).result, RESULT_OK);
}

void TestWriteToDisk::refusedByDriver()
{
    {
        DriverLog &log = driverLog();
        std::lock_guard<std::mutex> lock(log.mutex);
        // The status any start now returns.
        log.w2dStatus = 6;
    }
    const QByteArray start = pathRequest(1, CMD_WRITE_TO_DISK, {1, 1, 0x44, 0, 0}, "Rec\\Take1");
    QCOMPARE(send(start).result, RESULT_REFUSED);
    QVERIFY(recorder->waitForLine(
        QStringLiteral("Write-to-disk refused: the driver refused the start (status 6).")));
    // Nothing runs: the next start is the driver's to judge again.
    {
        DriverLog &log = driverLog();
        std::lock_guard<std::mutex> lock(log.mutex);
        log.w2dStatus = 0;
    }
    // Accepted, which shows the refused start left no recording running.
    QCOMPARE(send(start).result, RESULT_OK);
}

QTEST_GUILESS_MAIN(TestWriteToDisk)
#include "tst_writetodisk.moc"
