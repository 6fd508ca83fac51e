// arvex-viewer end to end on the offscreen platform against a real
// arvex-remote --headless on 127.0.0.1: live frames arrive and the figures
// move; a setting change shows the new size; a memory recording plays back
// frame k; a disk recording opens from the raw-file server; PNG files;
// errors land in the window; --screenshot writes a PNG.
#include "displayimage.h"
#include "imageview.h"
#include "playbackbar.h"
#include "settingspanel.h"
#include "pngfile.h"
#include "testpattern.h"
#include "viewerwindow.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

namespace {

// Ports of this test program: 37000 and up (see CMakeLists.txt).
constexpr quint16 kPortSeed = 37000;
// Each wait uses this as an upper bound. The QTRY macros and spy waits return as soon as their
// condition holds, so a passing run is not slowed.
constexpr int kWaitMs = 30000;  // the machine may be busy: conditions, not times

// Whether a loopback UDP port can be bound exclusively at this moment; the probe closes on return.
bool portIsFree(quint16 port)
{
    QUdpSocket probe;
    return probe.bind(QHostAddress(QHostAddress::LocalHost), port, QAbstractSocket::DontShareAddress);
}

// The frame's pixels are the simulator's pattern for frame n.
bool isPattern(const Frame &f, uint32_t n)
{
    // A negative result means no sample differs from the pattern for frame n over the whole
    // described frame.
    return findTestPatternMismatch(f.pixels.data(), f.info.bytes, f.info.width, f.info.height, f.info.bits,
                                   n) < 0;
}

// A helper's failure ends the test function too.
#define STEP(call)                         \
    do {                                   \
        call;                              \
        if (QTest::currentTestFailed())    \
            return;                        \
    } while (false)

template <typename T>
T *child(QWidget &w, const char *name)
{
    // A missing widget aborts the run through qFatal, so callers never see null.
    T *c = w.findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no widget %s", name);
    return c;
}

// A window with its log lines kept.
struct Viewer {
    // The window lives on the heap, so it exists before the constructor body connects to it.
    std::unique_ptr<ViewerWindow> window = std::make_unique<ViewerWindow>();
    QStringList log;
    Viewer()
    {
        // Every logged line is kept; the bool argument of the signal is ignored.
        QObject::connect(window.get(), &ViewerWindow::logged,
                         [this](const QString &text, bool) { log.append(text); });
        window->show();
    }
    ~Viewer()
    {
        // The log is printed only when the test function has failed, to show what the window
        // reported.
        if (QTest::currentTestFailed())
            qWarning("the window's log:\n  %s", qPrintable(log.join(QStringLiteral("\n  "))));
    }
    // Lets a test write v->start(...) and *v as if Viewer were the window.
    ViewerWindow *operator->() { return window.get(); }
    ViewerWindow &operator*() { return *window; }
    // Substring match against every kept line, so callers may pass just the start of a message.
    bool logged(const QString &text) const
    {
        for (const QString &line : log)
            if (line.contains(text))
                return true;
        return false;
    }
};

}  // namespace

class TestViewerE2e : public QObject
{
    Q_OBJECT

private slots:
    // Starts one server for every test function. It shares the ports in base and the download
    // folder.
    void initTestCase();
    void cleanupTestCase();
    void liveFramesAndFigures();
    void settingChangeShowsNewSize_data();
    void settingChangeShowsNewSize();
    void memoryPlaybackAndFiles();
    void diskRecordingOpensAsRawFile();
    void errorsShowInTheWindow_data();
    void errorsShowInTheWindow();
    void screenshotRun_data();
    void screenshotRun();

private:
    ViewerOptions options(bool live = false) const;
    void openCamera(Viewer &v);
    void apply(Viewer &v, uint32_t width, uint32_t height, uint32_t bits);

    // Handed to the server as its download folder; it lives as long as the test object.
    QTemporaryDir folder;
    QProcess server;
    // Stays 0 until initTestCase finds a free port pair.
    quint16 base = 0;
};

void TestViewerE2e::initTestCase()
{
    qputenv("ARVEX_CLIENT_LOOPBACK_ONLY", "1");
    QVERIFY(folder.isValid());
    QString err;
    // Up to 40 pairs, from 37000/37001 through 37078/37079.
    for (int attempt = 0; attempt < 40; ++attempt) {
        base = quint16(kPortSeed + 2 * attempt);
        if (!portIsFree(base) || !portIsFree(quint16(base + 1)))
            continue;
        server.start(QStringLiteral(ARVEX_REMOTE_PATH),
                     {"--headless", "--log", "--listen", "127.0.0.1", "--port-base", QString::number(base),
                      "--download-folder", folder.path()});
        QVERIFY2(server.waitForStarted(kWaitMs), qPrintable(server.errorString()));
        QElapsedTimer clock;
        clock.start();
        err.clear();
        // Reads stderr in 100 ms polls until the ready line appears, the server exits, or kWaitMs
        // passes.
        while (clock.elapsed() < kWaitMs && server.state() == QProcess::Running &&
               !err.contains(QLatin1String("arvex-remote: serving on"))) {
            server.waitForReadyRead(100);
            err += QString::fromLocal8Bit(server.readAllStandardError());
        }
        // The server is left running for the rest of the test functions.
        if (err.contains(QLatin1String("arvex-remote: serving on")))
            return;
        // Only a port taken between the probe and the server's bind ("Cannot listen") moves on to
        // the next pair. Any other failure ends the search and reports the collected stderr.
        server.waitForFinished(kWaitMs);
        if (!err.contains(QLatin1String("Cannot listen")))
            break;
    }
    QFAIL(qPrintable(QStringLiteral("no server started: ") + err));
}

void TestViewerE2e::cleanupTestCase()
{
    if (server.state() != QProcess::NotRunning) {
        server.terminate();
        // terminate asks the server to exit; kill is used only if it has not finished within
        // kWaitMs.
        if (!server.waitForFinished(kWaitMs)) {
            server.kill();
            server.waitForFinished(kWaitMs);
        }
    }
}

ViewerOptions TestViewerE2e::options(bool live) const
{
    ViewerOptions o;
    o.address = QStringLiteral("127.0.0.1");
    o.portBase = base;
    o.live = live;
    return o;
}

void TestViewerE2e::openCamera(Viewer &v)
{
    // As a user does it: discover, pick the camera, open.
    v->start(options());
    QListWidget *list = child<QListWidget>(*v, "deviceList");
    QTRY_VERIFY_WITH_TIMEOUT(list->count() > 0, kWaitMs);
    // The first entry must be the camera, not a raw file, for the open below to reach a live
    // camera.
    QVERIFY(list->item(0)->text().startsWith(QLatin1String("Camera: Vantrel Elm")));
    list->setCurrentRow(0);
    QTest::mouseClick(child<QPushButton>(*v, "openButton"), Qt::LeftButton);
    // Open counts as done only once bitsCombo has entries, since apply relies on findData over
    // them.
    QTRY_VERIFY_WITH_TIMEOUT(v->deviceIsOpen() && child<QComboBox>(*v, "bitsCombo")->count() > 0, kWaitMs);
    QVERIFY(child<QLabel>(*v, "openLabel")->text().contains(QLatin1String("Camera: Vantrel Elm")));
    // Opening a camera does not start the live view by itself.
    QVERIFY(!v->link().isLive());
}

// Through the settings panel, as a user does it; the answers read back.
void TestViewerE2e::apply(Viewer &v, uint32_t width, uint32_t height, uint32_t bits)
{
    QComboBox *bitsCombo = child<QComboBox>(*v, "bitsCombo");
    const int index = bitsCombo->findData(bits);
    // The depth must be one the camera lists; a failure here ends the caller through STEP.
    QVERIFY2(index >= 0, "the camera offers the depth");
    bitsCombo->setCurrentIndex(index);
    child<QSpinBox>(*v, "widthSpin")->setValue(int(width));
    child<QSpinBox>(*v, "heightSpin")->setValue(int(height));
    // Created before the click, so the answer emitted while the click is handled is counted.
    QSignalSpy applied(&v->link(), &DeviceLink::settingsApplied);
    QTest::mouseClick(child<QPushButton>(*v, "applySettingsButton"), Qt::LeftButton);
    QVERIFY(applied.wait(kWaitMs));
    // The first signal argument lists one answer per setting. Each must be answered with exactly
    // the requested value. The second argument is the view read back.
    const auto answers = applied.first().at(0).value<QList<SettingAnswer>>();
    for (const SettingAnswer &a : answers)
        QVERIFY2(a.answered && a.value == a.requested, qPrintable(answerText(a)));
    const auto view = applied.first().at(1).value<SettingsView>();
    QCOMPARE(view.width, width);
    QCOMPARE(view.height, height);
    QCOMPARE(view.bits, bits);
    QVERIFY(child<QLabel>(*v, "settingsAnswerLabel")->text().contains(QLatin1String("taken")));
}

void TestViewerE2e::liveFramesAndFigures()
{
    Viewer v;
    // The live flag opens and starts streaming straight from the options, without the device list.
    v->start(options(true));
    QTRY_VERIFY_WITH_TIMEOUT(v->framesShown() >= 5, kWaitMs);
    QVERIFY(child<QPushButton>(*v, "liveButton")->isChecked());
    // Opened from the command line without a discovery: the window still says where it is connected.
    QVERIFY(child<QLabel>(*v, "serverLabel")->text().startsWith(QLatin1String("Connected to 127.0.0.1")));
    FramePtr f = v->shownFrame();
    QCOMPARE(f->origin, FrameOrigin::Live);
    // A live frame's index counts frames since the open, and its pixels must match the pattern for
    // that number.
    QVERIFY2(isPattern(*f, f->index), "a live frame is the pattern for its number since the open");
    QVERIFY(f->info.counters.received > 0);

    // The figures move: rates, the last image's counters, size, drops.
    const uint64_t published = v->link().frames().counts().published;
    QTRY_VERIFY_WITH_TIMEOUT(v->link().frames().counts().published > published + 10, kWaitMs);
    // Group 1 is the frame rate and must be above zero. segments must be at least 1; the other
    // figures may be any count.
    const QRegularExpression figures(QStringLiteral(
        R"(^([0-9.]+) fps \([0-9.]+ shown\), [0-9.]+ MB/s  \|  segments [1-9][0-9]*, missing \d+, resend requests \d+, resent \d+  \|  \d+ x \d+, \d+ bits  \|  dropped \d+$)"));
    QTRY_VERIFY_WITH_TIMEOUT(figures.match(v->figuresText()).hasMatch() &&
                                 figures.match(v->figuresText()).captured(1).toDouble() > 0,
                             kWaitMs);

    // Paused: the pixel under the cursor, zoom 1:1 and back to fit.
    QTest::mouseClick(child<QPushButton>(*v, "liveButton"), Qt::LeftButton);
    // The pause is asynchronous, so this waits for the link to report it before the view is
    // measured.
    QTRY_VERIFY_WITH_TIMEOUT(!v->link().isLive(), kWaitMs);
    ImageView *view = child<ImageView>(*v, "imageView");
    QTest::mouseClick(child<QPushButton>(*v, "oneToOneButton"), Qt::LeftButton);
    QCOMPARE(view->zoom(), 1.0);
    const QPoint at(view->width() / 2, view->height() / 2);
    QTest::mouseMove(view, at);
    // The widget point under the cursor becomes an image pixel, and the label must show exactly
    // pixelText for it.
    const QPoint pixel = view->imagePixel(at);
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(*v, "pixelLabel")->text(),
                              pixelText(*v->shownFrame(), pixel.x(), pixel.y()), kWaitMs);
    QVERIFY(!child<QLabel>(*v, "pixelLabel")->text().isEmpty());
    QTest::mouseClick(child<QPushButton>(*v, "fitButton"), Qt::LeftButton);
    QVERIFY(view->fitting());
}

void TestViewerE2e::settingChangeShowsNewSize_data()
{
    QTest::addColumn<uint32_t>("width");
    QTest::addColumn<uint32_t>("height");
    QTest::addColumn<uint32_t>("bits");
    QTest::newRow("640 x 480, 12 bits") << 640u << 480u << 12u;
    QTest::newRow("320 x 200, RGB 24") << 320u << 200u << 24u;
    QTest::newRow("1280 x 1024, 16 bits") << 1280u << 1024u << 16u;
    QTest::newRow("200 x 100, RGB 48") << 200u << 100u << 48u;
}

void TestViewerE2e::settingChangeShowsNewSize()
{
    QFETCH(uint32_t, width);
    QFETCH(uint32_t, height);
    QFETCH(uint32_t, bits);
    Viewer v;
    STEP(openCamera(v));
    STEP(apply(v, width, height, bits));
    QTest::mouseClick(child<QPushButton>(*v, "liveButton"), Qt::LeftButton);
    // Frames of the old format may still arrive after the click, so this waits until the shown
    // frame has the new size and depth.
    QTRY_VERIFY_WITH_TIMEOUT(v->shownFrame() && v->shownFrame()->info.width == width &&
                                 v->shownFrame()->info.height == height && v->shownFrame()->info.bits == bits,
                             kWaitMs);
    const FramePtr f = v->shownFrame();
    QVERIFY(isPattern(*f, f->index));
    ImageView *view = child<ImageView>(*v, "imageView");
    QCOMPARE(view->sourceSize(), QSize(int(width), int(height)));
    // The image the view holds has the drawn size worked out for the source, which may be smaller
    // than the frame when zoomed out.
    QCOMPARE(view->image().size(), view->drawnSize(view->sourceSize()));
    QTRY_VERIFY_WITH_TIMEOUT(
        v->figuresText().contains(QStringLiteral("%1 x %2, %3 bits").arg(width).arg(height).arg(bits)), kWaitMs);
}

void TestViewerE2e::memoryPlaybackAndFiles()
{
    Viewer v;
    STEP(openCamera(v));
    STEP(apply(v, 320, 240, 12));
    child<QSpinBox>(*v, "grabFramesSpin")->setValue(12);
    child<QSpinBox>(*v, "triggerSpin")->setValue(4);
    QSignalSpy stopped(&v->link(), &DeviceLink::grabStopped);
    QTest::mouseClick(child<QPushButton>(*v, "grabButton"), Qt::LeftButton);
    QVERIFY(stopped.wait(kWaitMs));
    // The grabStopped argument is the number of frames recorded.
    QCOMPARE(stopped.first().at(0).value<uint32_t>(), 12u);
    QSlider *slider = child<QSlider>(*v, "frameSlider");
    QVERIFY(slider->isEnabled());
    // The slider runs over indices 0..11 for 12 frames.
    QCOMPARE(slider->maximum(), 11);
    QVERIFY(child<QLabel>(*v, "grabLabel")->text().contains(QLatin1String("12 frames")));

    // Scrub to frame 7: the window shows memory frame 7, bit for bit.
    slider->setValue(7);
    QTRY_VERIFY_WITH_TIMEOUT(v->shownFrame() && v->shownFrame()->origin == FrameOrigin::Memory &&
                                 v->shownFrame()->index == 7,
                             kWaitMs);
    QVERIFY(isPattern(*v->shownFrame(), 7));
    QCOMPARE(child<QLabel>(*v, "frameIndexLabel")->text(), QStringLiteral("frame 7 of 12"));

    // Play moves on by itself, and wraps around.
    QTest::mouseClick(child<QPushButton>(*v, "playButton"), Qt::LeftButton);
    // The index can drop below 7 only after playback passes 11 and starts again from the
    // beginning, so this proves the wrap.
    QTRY_VERIFY_WITH_TIMEOUT(v->shownFrame()->index < 7, kWaitMs);
    QTest::mouseClick(child<QPushButton>(*v, "playButton"), Qt::LeftButton);
    QVERIFY(!child<QPushButton>(*v, "playButton")->isChecked());

    // The frame shown as a 16-bit PNG.
    slider->setValue(3);
    QTRY_VERIFY_WITH_TIMEOUT(v->shownFrame()->index == 3, kWaitMs);
    QTemporaryDir out;
    const QString shot = out.filePath(QStringLiteral("shown.png"));
    QSignalSpy saved(&v->link(), &DeviceLink::saved);
    // Saving runs asynchronously and ends with the saved signal.
    v->saveShownFrame(shot);
    QVERIFY(saved.wait(kWaitMs));
    const QImage png(shot);
    QCOMPARE(png.format(), QImage::Format_Grayscale16);
    QCOMPARE(png.size(), QSize(320, 240));
    const uint16_t sample = reinterpret_cast<const uint16_t *>(png.constScanLine(10))[20];
    // 12-bit samples are written into a 16-bit PNG shifted up 4 bits. Pixel (20, 10) of frame 3
    // holds 20 + 20 + 9 = 49.
    QCOMPARE(uint32_t(sample >> 4), (20u + 2 * 10 + 3 * 3) % 4096);

    // A range as a numbered sequence, with progress.
    child<QSpinBox>(*v, "sequenceFromSpin")->setValue(2);
    child<QSpinBox>(*v, "sequenceToSpin")->setValue(5);
    child<QLineEdit>(*v, "sequenceFolderEdit")->setText(out.path());
    child<QLineEdit>(*v, "sequencePrefixEdit")->setText(QStringLiteral("seq"));
    QSignalSpy progress(&v->link(), &DeviceLink::sequenceProgress);
    QSignalSpy finished(&v->link(), &DeviceLink::sequenceFinished);
    QTest::mouseClick(child<QPushButton>(*v, "sequenceButton"), Qt::LeftButton);
    QVERIFY(finished.wait(kWaitMs));
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(1).toString()));
    QCOMPARE(progress.count(), 4);
    QCOMPARE(progress.last().at(0).value<uint32_t>(), 4u);
    for (uint32_t k = 2; k <= 5; ++k) {
        const QImage frame(sequenceFileName(out.path(), QStringLiteral("seq"), k));
        QCOMPARE(frame.format(), QImage::Format_Grayscale16);
        const uint16_t s = reinterpret_cast<const uint16_t *>(frame.constScanLine(1))[1];
        // Pixel (1, 1) of frame k holds 1 + 2 + 3k.
        QCOMPARE(uint32_t(s >> 4), (1u + 2 + 3 * k) % 4096);
    }
    // Nothing is written past the end of the range.
    QVERIFY(!QFile::exists(sequenceFileName(out.path(), QStringLiteral("seq"), 6)));

    // Cancel at once: the run says so and stops early.
    child<QSpinBox>(*v, "sequenceFromSpin")->setValue(0);
    child<QSpinBox>(*v, "sequenceToSpin")->setValue(11);
    child<QLineEdit>(*v, "sequencePrefixEdit")->setText(QStringLiteral("cancelled"));
    finished.clear();
    QTest::mouseClick(child<QPushButton>(*v, "sequenceButton"), Qt::LeftButton);
    // Cancel is clicked straight after start, before the event loop has run, so the run should end
    // before the last frame of 0..11.
    QTest::mouseClick(child<QPushButton>(*v, "sequenceCancelButton"), Qt::LeftButton);
    QVERIFY(finished.wait(kWaitMs));
    QVERIFY(!finished.first().at(0).toBool());
    QVERIFY(finished.first().at(1).toString().contains(QLatin1String("cancelled")));
    QVERIFY(!QFile::exists(sequenceFileName(out.path(), QStringLiteral("cancelled"), 11)));
}

void TestViewerE2e::diskRecordingOpensAsRawFile()
{
    Viewer v;
    STEP(openCamera(v));
    STEP(apply(v, 640, 480, 8));  // 300 KiB frames: past the 1 MiB under which a recording is removed
    // The folder and volume are passed to the server as typed, with a backslash separator.
    child<QLineEdit>(*v, "diskFolderEdit")->setText(QStringLiteral("Rec\\ViewerTake"));
    child<QLineEdit>(*v, "diskVolumesEdit")->setText(QStringLiteral("D"));
    QSignalSpy state(&v->link(), &DeviceLink::diskState);
    QTest::mouseClick(child<QPushButton>(*v, "diskStartButton"), Qt::LeftButton);
    // Stops only after progress reports at least 10 recorded frames.
    QTRY_VERIFY_WITH_TIMEOUT(!state.isEmpty() && state.last().at(0).value<arvex::DiskProgress>().frames() >= 10,
                             kWaitMs);
    // The test relies on a discovery after the stop; its list is where the new recording shows up.
    QSignalSpy discovered(&v->link(), &DeviceLink::discovered);
    QTest::mouseClick(child<QPushButton>(*v, "diskStopButton"), Qt::LeftButton);
    QVERIFY(discovered.wait(kWaitMs));
    QVERIFY(child<QLabel>(*v, "diskLabel")->text().startsWith(QLatin1String("Stopped")));

    // The recording, from the raw-file server's list.
    QListWidget *list = child<QListWidget>(*v, "deviceList");
    int row = -1;
    // Keeps the last row whose text names the recording.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().contains(QLatin1String("ViewerTake")))
            row = i;
    QVERIFY2(row >= 0, "the recording is listed");
    list->setCurrentRow(row);
    QSignalSpy opened(&v->link(), &DeviceLink::opened);
    QTest::mouseClick(child<QPushButton>(*v, "openButton"), Qt::LeftButton);
    QVERIFY(opened.wait(kWaitMs));
    // The opened signal carries the entry. It must be a raw file with the frames recorded.
    const DeviceEntry raw = opened.first().at(0).value<DeviceEntry>();
    QVERIFY(raw.rawFile);
    QVERIFY(raw.frames >= 10);
    // A raw recording is shown as memory frames, starting at frame 0 at the width it was recorded
    // with.
    QTRY_VERIFY_WITH_TIMEOUT(v->shownFrame() && v->shownFrame()->origin == FrameOrigin::Memory &&
                                 v->shownFrame()->index == 0 && v->shownFrame()->info.width == 640,
                             kWaitMs);
    // The recording's frames are numbered from its start, so frame k is the pattern for k.
    QVERIFY(isPattern(*v->shownFrame(), 0));
    QVERIFY(!child<QSpinBox>(*v, "widthSpin")->isEnabled());  // a raw file keeps its format
    child<QSlider>(*v, "frameSlider")->setValue(3);
    QTRY_VERIFY_WITH_TIMEOUT(v->shownFrame()->index == 3, kWaitMs);
    QVERIFY(isPattern(*v->shownFrame(), 3));
}

void TestViewerE2e::errorsShowInTheWindow_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("logged");
    QTest::newRow("a silent server") << "silent" << "Discover: ";
    QTest::newRow("a raw file that is not there") << "absent raw" << "Open: raw file 999";
    QTest::newRow("a refused path") << "refused path" << "Write to disk: ";
    QTest::newRow("a frame past the recording") << "past" << "Frame 50: ";
    QTest::newRow("a datagram size the server refuses") << "packet" << "Live image: ";
    QTest::newRow("a transfer that stays incomplete")
        << "incomplete" << "Frame 4: 3 segments still missing [segments 1797, missing 9, resend requests 8, resent 0]";
}

// Each error reaches the log and the status line while the window keeps
// working (the waits below run its event loop).
void TestViewerE2e::errorsShowInTheWindow()
{
    QFETCH(QString, scenario);
    QFETCH(QString, logged);
    Viewer v;
    if (scenario == "silent") {
        // Nothing listens on a free pair above base + 500, so discovery goes unanswered.
        quint16 silent = quint16(base + 500);
        while (!portIsFree(silent) || !portIsFree(quint16(silent + 1)))
            silent = quint16(silent + 2);
        ViewerOptions o = options();
        o.portBase = silent;
        v->start(o);
    } else if (scenario == "incomplete") {
        // Loopback loses nothing: the failure as the session's thread reports it.
        ReadFailure f;
        f.index = 4;
        f.kind = arvex::ErrorKind::Incomplete;
        f.message = QStringLiteral("3 segments still missing");
        // These counters appear in the expected log line as segments 1797, missing 9, resend
        // requests 8, resent 0.
        f.counters.received = 1797;
        f.counters.missing = 9;
        f.counters.resendRequests = 8;
        emit v->link().readFailed(f);
    } else if (scenario == "absent raw") {
        ViewerOptions o = options();
        // Raw file 999 is not offered by the server, so the open fails with its number in the
        // message.
        o.rawFile = 999;
        v->start(o);
    } else {
        STEP(openCamera(v));
        if (scenario == "refused path") {
            // The path climbs out of the folder and is expected to be refused with a "Write to
            // disk: " message.
            child<QLineEdit>(*v, "diskFolderEdit")->setText(QStringLiteral("..\\outside"));
            QTest::mouseClick(child<QPushButton>(*v, "diskStartButton"), Qt::LeftButton);
        } else if (scenario == "past") {
            QSignalSpy stopped(&v->link(), &DeviceLink::grabStopped);
            child<QSpinBox>(*v, "grabFramesSpin")->setValue(3);
            QTest::mouseClick(child<QPushButton>(*v, "grabButton"), Qt::LeftButton);
            QVERIFY(stopped.wait(kWaitMs));
            // Only frames 0..2 were recorded, so asking for 50 is past the end.
            v->link().requestFrame(50);
        } else if (scenario == "packet") {
            STEP(apply(v, 1280, 1024, 16));
            child<QSpinBox>(*v, "packetSpin")->setValue(32);  // more than 65536 segments
            QSignalSpy applied(&v->link(), &DeviceLink::settingsApplied);
            QTest::mouseClick(child<QPushButton>(*v, "applySettingsButton"), Qt::LeftButton);
            QVERIFY(applied.wait(kWaitMs));
            QTest::mouseClick(child<QPushButton>(*v, "liveButton"), Qt::LeftButton);
        }
    }
    // The error must reach the log while the window keeps running its event loop.
    QTRY_VERIFY_WITH_TIMEOUT(v.logged(logged), kWaitMs);
    // The status line shows the error unless the live view has already stopped and reported that
    // instead.
    QVERIFY(child<QLabel>(*v, "messageLabel")->text().contains(logged) ||
            v.logged(QStringLiteral("Live view stopped")));
    if (scenario == "packet") {
        // Refused reads in a row end the live view, with the reason.
        QTRY_VERIFY_WITH_TIMEOUT(v.logged(QStringLiteral("Live view stopped")), kWaitMs);
        // After the stop the live button must no longer be checked.
        QVERIFY(!child<QPushButton>(*v, "liveButton")->isChecked());
    }
}

void TestViewerE2e::screenshotRun_data()
{
    // %SILENT% is filled in too, with a free port pair that has no server behind it.
    QTest::addColumn<QStringList>("args");  // %BASE% and %FILE% filled in
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("written");
    QTest::newRow("live, after 3 frames")
        << QStringList{"--address", "127.0.0.1", "--port-base", "%BASE%", "--live", "--screenshot", "%FILE%",
                       "--after-frames", "3"}
        << 0 << "after" << true;
    QTest::newRow("no server")
        << QStringList{"--address", "127.0.0.1", "--port-base", "%SILENT%", "--live", "--screenshot", "%FILE%",
                       "--screenshot-wait", "20"}
        << 1 << "no screenshot: Open" << false;
    // A bad option value ends the run with status 2 and names the option.
    QTest::newRow("bad option") << QStringList{"--after-frames", "x"} << 2 << "--after-frames" << false;
}

void TestViewerE2e::screenshotRun()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(bool, written);
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("window.png"));
    // Searched from base + 600 so it stays clear of the pair used by the silent scenario.
    quint16 silent = quint16(base + 600);
    while (!portIsFree(silent) || !portIsFree(quint16(silent + 1)))
        silent = quint16(silent + 2);
    // The placeholders are replaced inside each argument; the bad-option row has none.
    for (QString &a : args) {
        a.replace(QLatin1String("%BASE%"), QString::number(base));
        a.replace(QLatin1String("%SILENT%"), QString::number(silent));
        a.replace(QLatin1String("%FILE%"), file);
    }
    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child runs on the offscreen platform and is held to loopback, like the tests in this
    // process.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ARVEX_CLIENT_LOOPBACK_ONLY"), QStringLiteral("1"));
    viewer.setProcessEnvironment(env);
    viewer.start(QStringLiteral(ARVEX_VIEWER_PATH), args);
    // Twice kWaitMs, because the child runs its own waits before it writes or gives up.
    QVERIFY(viewer.waitForFinished(2 * kWaitMs));
    // stdout and stderr are joined, so the expected text may come from either.
    const QString text = QString::fromLocal8Bit(viewer.readAllStandardOutput() + viewer.readAllStandardError());
    // A crash would also set an exit code, so a normal exit is checked first.
    QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
    QVERIFY2(viewer.exitCode() == status, qPrintable(text));
    QVERIFY2(text.contains(output), qPrintable(text));
    QCOMPARE(QFile::exists(file), written);
    if (written) {
        const QImage shot(file);
        QVERIFY(!shot.isNull());
        // The saved PNG is the whole window, at least 800 x 600.
        QVERIFY(shot.width() >= 800 && shot.height() >= 600);
    }
}

// QTEST_MAIN creates a QApplication, which the viewer's widgets need.
QTEST_MAIN(TestViewerE2e)
#include "tst_viewer_e2e.moc"
