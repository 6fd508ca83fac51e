// The in-process server and client of the transfer benchmarks.
#include "benchrig.h"

#include "drivertable.h"
#include "testpattern.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>

namespace {

// Address and mask handed to startServer on each bind attempt, together with the delay and format
// given to start.
constexpr quint32 kLoopback = 0x7F000001;
constexpr quint32 kLoopbackMask = 0xFF000000;
// Each attempt moves the port base by two, so 50 attempts try even offsets from firstPort up to
// firstPort + 98.
constexpr int kBindAttempts = 50;
// The largest image of the simulated camera: 1280 x 1024 x 6 bytes.
constexpr size_t kBufferBytes = size_t(1280) * 1024 * 6;

// Reads any CPU clock as seconds, so 3 s and 250000000 ns give 3.25; a clock that can't be read
// gives 0.
double cpuSeconds(clockid_t clock)
{
    timespec t{};
    if (clock_gettime(clock, &t) != 0)
        return 0;
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The CPU clock of another thread of this process (the encoding the kernel
// gives per-thread clocks, as pthread_getcpuclockid builds it).
clockid_t threadCpuClock(long tid)
{
    return clockid_t((~tid << 3) | 6);
}

// The server's worker: Qt names the thread after the monitor's class.
long findServerThread()
{
    // Each entry under /proc/self/task is named by a thread id, and its comm file holds that
    // thread's name; 0 means no match, and read then reports no server CPU time.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "QCameraMonitor")
            return task.toLong();
    }
    return 0;
}

}  // namespace

// The one buffer every read goes into, sized once for the largest image.
ServerRig::ServerRig() : buffer(kBufferBytes) {}
ServerRig::~ServerRig()
{
    client = arvex::Session();
    internal.reset();
    if (server)
        server->stopServer();
}

bool ServerRig::start(quint16 firstPort, int delayUs, int format)
{
    // A fresh server for each start, replacing any earlier one.
    server = std::make_unique<QCameraMonitor>(simulatedDriverTable());
    bool started = false;
    // The loop ends at the first base where startServer succeeds, and base keeps that value for
    // the client sessions.
    for (int i = 0; i < kBindAttempts && !started; ++i) {
        base = quint16(firstPort + 2 * i);
        server->setPortBase(base);
        started = server->startServer(kLoopback, kLoopbackMask, 0, 1500, delayUs, format);
    }
    if (!started)
        return false;
    // A copy, so clientOptions keeps the caller's port base and loopback setting for a later
    // start.
    arvex::SessionOptions options = clientOptions;
    options.portBase = base;
    options.loopbackOnly = true;
    arvex::Status opened = client.connect("127.0.0.1", options);
    // The camera is opened only after a successful connect; error gets the message of whichever
    // step failed.
    if (opened)
        opened = client.openCamera(16);
    if (!opened) {
        error = opened.error().message;
        return false;
    }
    // Frame numbers for verification count from the open, so the first read afterwards is checked
    // against frame 0.
    nextFrame = 0;
    // Looked up after startServer, once the worker thread exists.
    serverThread = findServerThread();
    return true;
}

ClientSession &ServerRig::lowLevel()
{
    // Created on the first call and reused afterwards, on the port base of the start before that
    // call.
    if (!internal) {
        internal = std::make_unique<ClientSession>();
        SessionOptions options;
        options.server = QHostAddress(QHostAddress::LocalHost);
        options.portBase = base;
        options.loopbackOnly = true;
        internal->start(options);
    }
    return *internal;
}

bool ServerRig::setFormat(uint32_t w, uint32_t h, uint32_t b)
{
    // Settings go in the order width, height, bits; a refusal stops the loop and leaves the
    // earlier ones applied.
    for (const auto &[name, value] :
         {std::pair<const char *, uint32_t>{"width", w}, {"height", h}, {"bits", b}}) {
        const auto applied = client.applySetting(name, value);
        if (!applied || !applied->taken()) {
            // Tells a setting the server refused apart from a request that failed outright.
            error = applied ? std::string(name) + " not taken" : applied.error().message;
            return false;
        }
    }
    // Stored only once all three are taken, because verify compares against these.
    width = w;
    height = h;
    bits = b;
    return true;
}

std::optional<TimedRead> ServerRig::read(uint32_t packetSize, bool verify)
{
    if (!client.setPacketSize(packetSize)) {
        error = "packet size refused";
        return std::nullopt;
    }
    arvex::ReadOptions options;
    options.decodeJpeg = false;
    // Built even when no server thread was found, but read only when serverThread is nonzero.
    const clockid_t serverClock = threadCpuClock(serverThread);
    const double clientBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double serverBefore = serverThread ? cpuSeconds(serverClock) : 0;
    const auto start = std::chrono::steady_clock::now();
    auto info = client.read(buffer.data(), buffer.size(), options);
    const auto end = std::chrono::steady_clock::now();
    const double clientCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - clientBefore;
    const double serverCpu = serverThread ? cpuSeconds(serverClock) - serverBefore : 0;
    // A read that reached the camera advanced its live counter, whatever
    // came of the transfer.
    const uint32_t frame = nextFrame++;
    if (!info) {
        error = info.error().message;
        return std::nullopt;
    }
    TimedRead timed;
    timed.wholeSeconds = std::chrono::duration<double>(end - start).count();
    timed.deliverySeconds = std::chrono::duration<double>(end - info->describedAt).count();
    timed.clientCpuSeconds = clientCpu;
    timed.serverCpuSeconds = serverCpu;
    // JPEG images are never correct; a negative result from findTestPatternMismatch means no byte
    // differed.
    if (verify)
        timed.correct = info->encoding == arvex::Encoding::Raw &&
                        findTestPatternMismatch(buffer.data(), info->bytes, width, height, bits,
                                                frame) < 0;
    timed.info = std::move(*info);
    timed.data = buffer.data();
    return timed;
}

// Sorts a copy; the median is the upper middle, so {3, 1, 4, 2} sorts to 1 2 3 4 and gives median
// 3 and best 4.
Summary summarizeHigh(std::vector<double> values)
{
    Summary s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.best = values.back();
    s.median = values[values.size() / 2];
    return s;
}

Summary summarizeLow(std::vector<double> values)
{
    Summary s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.best = values.front();
    s.median = values[values.size() / 2];
    return s;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank with rounding: with 5 values and p = 0.9, 0.9 × 4 + 0.5 = 4.1 truncates to
    // index 4; the min keeps p above 1 on the last value.
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

double mean(const std::vector<double> &values)
{
    if (values.empty())
        return 0;
    double sum = 0;
    for (double v : values)
        sum += v;
    return sum / double(values.size());
}

std::string loadText()
{
    // Only the first three fields are read; if the file can't be read they stay empty.
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return "load average " + one + " " + five + " " + fifteen;
}
