// Benchmark: arvex-viewer's live view of 1280 x 1024 16-bit images at delay
// 0 against the client library alone, reading the same images from the same
// server (arvex-remote --headless on 127.0.0.1) in the same run, round by
// round: frames per second the library alone reads back to back, the
// viewer's worker receives and its window shows, and the GUI thread's
// longest stall (the longest gap between ticks of a 2 ms timer). Not a test.
//
//   bench_viewer [SECONDS] [ROUNDS] [--packet BYTES] [--viewer-only]
//     defaults 5 seconds per phase, 3 rounds, datagrams of 1472 bytes;
//     --viewer-only leaves the library alone out (for profiling the viewer).
// Runs on the platform Qt picks: under Xvfb (xvfb-run -a) the window is
// drawn by a real X server; QT_QPA_PLATFORM=offscreen draws into memory.
#include "benchsession.h"
#include "viewerstyle.h"
#include "viewerwindow.h"

#include <arvex/client.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

namespace {

// Ports of this benchmark: 37800 and up.
constexpr quint16 kPortSeed = 37800;
constexpr uint32_t kWidth = 1280, kHeight = 1024, kBits = 16;
constexpr double kTarget = 0.9;
constexpr double kStallTargetMs = 50;

bool waitFor(const std::function<bool()> &done, int ms)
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

// The library alone: one session, one buffer, reads back to back.
double libraryAlone(quint16 base, uint32_t packet, double seconds, uint64_t *failed, std::string *error)
{
    arvex::Session s;
    arvex::SessionOptions o;
    o.portBase = base;
    o.packetSize = packet;
    arvex::Status st = s.connect("127.0.0.1", o);
    if (st)
        st = s.openCamera(256);
    if (!st) {
        *error = st.error().message;
        return 0;
    }
    if (!applyImageFormat(s, kWidth, kHeight, kBits, error))
        return 0;
    std::vector<uint8_t> buffer(size_t(kWidth) * kHeight * 2);
    s.read(buffer.data(), buffer.size());  // the first read sizes the server's buffers
    const double rate = readBackToBack(s, buffer, seconds, failed);
    s.close();
    return rate;
}

struct ViewerFigures {
    double received = 0;  // frames per second the worker received
    double shown = 0;     // frames per second the window showed
    double dropped = 0;
    double stallMs = 0;   // the GUI thread's longest stall
    double refresh = 0;   // the display's limit, frames per second
    double guiMsPerFrame = 0;  // the GUI thread's CPU per frame shown
};

double callingThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

ViewerFigures viewerLive(ViewerWindow &window, double seconds, bool *ok)
{
    ViewerFigures f;
    DeviceLink &link = window.link();
    *ok = false;
    QElapsedTimer warm;
    warm.start();
    window.link().setLive(true);
    // Settle: the first frames size buffers and the rate meter.
    const uint64_t first = window.framesShown();
    if (!waitFor([&] { return window.framesShown() > first + 5; }, 20000))
        return f;
    waitFor([] { return false; }, 300);
    const FrameSlot::Counts c0 = link.frames().counts();
    const uint64_t shown0 = window.framesShown();
    const double cpu0 = callingThreadCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    // The GUI thread's pulse: a 2 ms timer whose longest gap is the stall.
    QTimer pulse;
    pulse.setTimerType(Qt::PreciseTimer);
    qint64 last = clock.nsecsElapsed(), longest = 0;
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    pulse.start(2);
    waitFor([&] { return clock.elapsed() >= qint64(seconds * 1000); }, int(seconds * 1000) + 60000);
    pulse.stop();
    const double s = clock.nsecsElapsed() / 1e9;
    const double cpu = callingThreadCpuSeconds() - cpu0;
    const FrameSlot::Counts c1 = link.frames().counts();
    window.link().setLive(false);
    f.received = double(c1.published - c0.published) / s;
    f.shown = double(window.framesShown() - shown0) / s;
    f.dropped = double(c1.dropped - c0.dropped) / s;
    f.stallMs = longest / 1e6;
    f.guiMsPerFrame = window.framesShown() > shown0 ? 1000 * cpu / double(window.framesShown() - shown0) : 0;
    f.refresh = 1000.0 / window.refreshInterval();
    const FramePtr frame = window.shownFrame();
    if (!frame || frame->info.width != kWidth || frame->info.height != kHeight || frame->info.bits != kBits)
        return f;
    *ok = true;
    return f;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 5;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    uint32_t packet = arvex::SessionOptions{}.packetSize;
    bool viewerOnly = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--packet") == 0 && i + 1 < argc)
            packet = uint32_t(std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--viewer-only") == 0)
            viewerOnly = true;
    }
    qputenv("ARVEX_CLIENT_LOOPBACK_ONLY", "1");
    applyViewerStyle(app);

    const quint16 base = freePortBase(kPortSeed);
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral(ARVEX_REMOTE_PATH), {"--headless", "--listen", "127.0.0.1", "--port-base",
                                                     QString::number(base), "--net-performance", "0"});
    if (!server.waitForStarted()) {
        std::fprintf(stderr, "bench_viewer: arvex-remote did not start\n");
        return 1;
    }
    // Until the server answers.
    {
        arvex::Session probe;
        arvex::SessionOptions o;
        o.portBase = base;
        probe.connect("127.0.0.1", o);
        if (!waitFor([&] { return bool(probe.nop()); }, 20000)) {
            std::fprintf(stderr, "bench_viewer: arvex-remote does not answer\n");
            return 1;
        }
    }
    std::printf("bench_viewer: %u x %u at %u bits, delay 0, datagrams of %u bytes, %.0f s per phase, "
                "platform %s\n",
                kWidth, kHeight, kBits, packet, seconds, qPrintable(QGuiApplication::platformName()));

    ViewerWindow window;
    window.show();
    std::vector<double> library, received, shown, dropped, stall;
    double refresh = 0;
    for (int round = 0; round < rounds; ++round) {
        std::string error;
        uint64_t aloneFailed = 0;
        const double alone = viewerOnly ? 1 : libraryAlone(base, packet, seconds, &aloneFailed, &error);
        if (alone == 0) {
            std::fprintf(stderr, "bench_viewer: library alone: %s\n", error.c_str());
            return 1;
        }
        // The viewer opens the camera afresh, as a user would, and sets the
        // format (an open starts from the camera's defaults).
        SettingsRequest format;
        format.width = kWidth;
        format.height = kHeight;
        format.bits = kBits;
        format.packetSize = packet;
        DeviceEntry camera;
        QSignalSpy opened(&window.link(), &DeviceLink::settingsApplied);
        QSignalSpy failures(&window.link(), &DeviceLink::readFailed);
        window.link().connectTo(QStringLiteral("127.0.0.1"), base);
        window.link().openDevice(camera, 256);
        window.link().applySettings(format);
        if (!waitFor([&] { return opened.count() > 0; }, 20000)) {
            std::fprintf(stderr, "bench_viewer: the viewer did not open the camera\n");
            return 1;
        }
        bool ok = false;
        const ViewerFigures v = viewerLive(window, seconds, &ok);
        window.link().closeDevice();
        if (!ok) {
            std::fprintf(stderr, "bench_viewer: the viewer showed no live frames\n");
            return 1;
        }
        std::printf("round %d: library alone %6.1f fps (%llu failed) | viewer received %6.1f fps (%d failed), "
                    "shown %5.1f fps, dropped %6.1f/s | GUI thread %4.1f ms CPU a frame, longest stall %5.1f ms\n",
                    round + 1, alone, (unsigned long long)aloneFailed, v.received, failures.count(), v.shown,
                    v.dropped, v.guiMsPerFrame, v.stallMs);
        std::fflush(stdout);
        library.push_back(alone);
        received.push_back(v.received);
        shown.push_back(v.shown);
        dropped.push_back(v.dropped);
        stall.push_back(v.stallMs);
        refresh = v.refresh;
    }
    const double lib = median(library), rec = median(received), sh = median(shown);
    const double longest = *std::max_element(stall.begin(), stall.end());
    const double showable = std::min(rec, refresh);
    const double receivedRatio = rec / lib;
    const double shownRatio = sh / showable;
    std::printf("medians: library alone %.1f fps, received %.1f fps (%.0f MB/s), shown %.1f fps; display "
                "limit %.1f fps\n",
                lib, rec, rec * kWidth * kHeight * 2 / 1e6, sh, refresh);
    std::printf("received / library alone = %.2f (target >= %.1f): %s\n", receivedRatio, kTarget,
                receivedRatio >= kTarget ? "met" : "NOT met");
    std::printf("shown / min(received, display limit) = %.2f (target >= %.1f): %s\n", shownRatio, kTarget,
                shownRatio >= kTarget ? "met" : "NOT met");
    std::printf("GUI thread's longest stall = %.1f ms (target < %.0f ms): %s\n", longest, kStallTargetMs,
                longest < kStallTargetMs ? "met" : "NOT met");
    window.close();
    server.terminate();
    server.waitForFinished();
    return 0;
}
