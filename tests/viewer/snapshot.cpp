// Pictures of arvex-viewer's real window for the documentation, against a
// real arvex-remote --headless on 127.0.0.1: the live view with its
// histogram, and a memory recording played back. Run under a display:
//   xvfb-run -a -s "-screen 0 1400x1000x24" BUILD/tests/viewer/arvex_viewer_snapshot DIR
#include "imageview.h"
#include "viewerstyle.h"
#include "viewerwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QUdpSocket>

#include <cstdio>
#include <functional>

namespace {

constexpr quint16 kPortSeed = 37700;

// Runs the event loop in slices of up to 20 ms until done() holds, and returns false once more
// than ms milliseconds have passed. done is checked before each slice, so a condition that already
// holds returns at once. With a done that is always false, it becomes a pause that keeps the
// window painting and the sockets serviced.
bool waitFor(const std::function<bool()> &done, int ms = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Finds a widget of type T by object name anywhere under w. A missing name aborts the program
// through qFatal instead of returning null, so callers use the result directly.
template <typename T>
T *child(QWidget &w, const char *name)
{
    T *c = w.findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no widget %s", name);
    return c;
}

// Tells whether a loopback UDP port can be bound exclusively right now. The probe socket closes on
// return, so the answer holds only at that moment.
bool portIsFree(quint16 port)
{
    QUdpSocket probe;
    return probe.bind(QHostAddress(QHostAddress::LocalHost), port, QAbstractSocket::DontShareAddress);
}

// Prints the reason to stderr and returns 1, which main passes on as its exit status.
int fail(const char *what)
{
    std::fprintf(stderr, "arvex_viewer_snapshot: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    // QApplication takes argc by reference and removes the Qt options it recognises, so the count
    // check below sees only the remaining arguments.
    QApplication app(argc, argv);
    if (argc != 2)
        return fail("usage: arvex_viewer_snapshot DIR");
    const QString dir = QString::fromLocal8Bit(argv[1]);
    qputenv("ARVEX_CLIENT_LOOPBACK_ONLY", "1");
    applyViewerStyle(app);

    // The server is given base and base+1, so the search moves in pairs: 37700/37701, then
    // 37702/37703, until both ports bind.
    quint16 base = kPortSeed;
    while (!portIsFree(base) || !portIsFree(quint16(base + 1)))
        base = quint16(base + 2);
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // ARVEX_REMOTE_PATH is a string literal macro supplied by the build, since QStringLiteral
    // needs a literal.
    server.start(QStringLiteral(ARVEX_REMOTE_PATH),
                 {"--headless", "--listen", "127.0.0.1", "--port-base", QString::number(base)});
    // waitForStarted only means the process was launched, not that it listens yet, which is why
    // discovery is retried below.
    if (!server.waitForStarted())
        return fail("arvex-remote did not start");

    ViewerWindow window;
    window.show();
    ViewerOptions o;
    o.address = QStringLiteral("127.0.0.1");
    o.portBase = base;
    // The server needs a moment to bind: discover until it answers.
    QListWidget *devices = child<QListWidget>(window, "deviceList");
    // Up to 10 discoveries of 3 s each, each one re-run through start, stopping as soon as the
    // device list has an entry.
    for (int attempt = 0; attempt < 10 && devices->count() == 0; ++attempt) {
        window.start(o);
        waitFor([&] { return devices->count() > 0; }, 3000);
    }
    if (devices->count() == 0)
        return fail("no camera discovered");
    devices->setCurrentRow(0);
    child<QPushButton>(window, "openButton")->click();
    // Waiting for bitsCombo to fill matters because findData below returns -1 on an empty combo.
    if (!waitFor([&] { return window.deviceIsOpen() && child<QComboBox>(window, "bitsCombo")->count() > 0; }))
        return fail("the camera did not open");

    // Live, 12 bits: the pattern's ramp through automatic levels.
    QComboBox *bits = child<QComboBox>(window, "bitsCombo");
    bits->setCurrentIndex(bits->findData(12u));
    // The spy exists before the click, so a settingsApplied emitted while the click is handled is
    // still counted.
    QSignalSpy applied(&window.link(), &DeviceLink::settingsApplied);
    child<QPushButton>(window, "applySettingsButton")->click();
    if (!waitFor([&] { return applied.count() > 0; }))
        return fail("the settings were not applied");
    child<QPushButton>(window, "liveButton")->click();
    const uint64_t before = window.framesShown();
    // More than 60 frames past the count at the click, with the last one at 12 bits, so the
    // histogram and levels shown belong to the new depth.
    if (!waitFor([&] { return window.framesShown() > before + 60 && window.shownFrame()->info.bits == 12; }))
        return fail("no live frames");
    ImageView *view = child<ImageView>(window, "imageView");
    // Places the cursor inside the image, two thirds across and one third down, so the pixel
    // readout has a value to show.
    QTest::mouseMove(view, QPoint(view->width() * 2 / 3, view->height() / 3));
    waitFor([&] { return false; }, 1200);  // the figures settle on their half-second pace
    // grab() renders the whole window into a pixmap, and save picks the PNG format from the file
    // extension.
    if (!window.grab().save(dir + QStringLiteral("/viewer-live.png")))
        return fail("cannot write viewer-live.png");

    // A memory recording of 100 frames in RGB played back at frame 42.
    child<QPushButton>(window, "liveButton")->click();
    // The second liveButton click just above stops the live view before the depth changes to 24.
    bits->setCurrentIndex(bits->findData(24u));
    // Cleared so the wait below counts only the answer to this second apply.
    applied.clear();
    child<QPushButton>(window, "applySettingsButton")->click();
    if (!waitFor([&] { return applied.count() > 0; }))
        return fail("the settings were not applied");
    // Puts the third tab in front so its controls appear in the picture.
    child<QTabWidget>(window, "panelTabs")->setCurrentIndex(2);
    child<QSpinBox>(window, "grabFramesSpin")->setValue(100);
    child<QSpinBox>(window, "triggerSpin")->setValue(25);
    // Created before the grab click so a quick grabStopped is not missed.
    QSignalSpy stopped(&window.link(), &DeviceLink::grabStopped);
    child<QPushButton>(window, "grabButton")->click();
    if (!waitFor([&] { return stopped.count() > 0; }))
        return fail("the grab did not end");
    child<QSlider>(window, "frameSlider")->setValue(42);
    // The slider change is handled asynchronously, so this waits until the memory frame 42 itself
    // is the one shown.
    if (!waitFor([&] { return window.shownFrame()->origin == FrameOrigin::Memory && window.shownFrame()->index == 42; }))
        return fail("memory frame 42 was not shown");
    QTest::mouseMove(view, QPoint(view->width() / 3, view->height() / 2));
    waitFor([&] { return false; }, 600);
    if (!window.grab().save(dir + QStringLiteral("/viewer-playback.png")))
        return fail("cannot write viewer-playback.png");

    window.close();
    // On Unix terminate sends SIGTERM, and waitForFinished then blocks for up to its default 30 s.
    server.terminate();
    server.waitForFinished();
    std::printf("viewer-live.png and viewer-playback.png in %s\n", argv[1]);
    return 0;
}
