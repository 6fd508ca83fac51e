// Benchmark: CMD_NOP round-trip latency against a real arvex-remote --headless
// on 127.0.0.1, and the server process's CPU use while idle and under load.
//
//   bench_nop_latency [REQUESTS] [IDLE_SECONDS]     (defaults 5000, 3)
#include "arvex/client.h"
#include "processcpu.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <vector>

namespace {

// Ports of the benchmark: 27800 and up (tests use 27000..27799).
constexpr quint16 kPortSeed = 27800;

// Rounded index into a non-empty sorted vector: n = 5000, p = 0.99 gives 4949.01 + 0.5, truncated
// to 4949; std::min keeps p = 1 on the last element.
double percentile(const std::vector<double> &sorted, double p)
{
    const size_t index = std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5));
    return sorted[index];
}

// Tries up to 50 bases in steps of 2 from kPortSeed, reading the server's stderr; "serving on"
// means ready, "Cannot listen" moves on to the next base, and any other outcome gives up.
bool startServer(QProcess *server, const QString &folder, quint16 *base)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        *base = quint16(kPortSeed + 2 * attempt);
        server->start(QStringLiteral(ARVEX_REMOTE_PATH),
                      {"--headless", "--listen", "127.0.0.1", "--port-base",
                       QString::number(*base), "--download-folder", folder});
        QByteArray err;
        QElapsedTimer clock;
        clock.start();
        // Up to 10 s an attempt, ending early once the process has exited.
        while (clock.elapsed() < 10000) {
            server->waitForReadyRead(100);
            err += server->readAllStandardError();
            if (err.contains("serving on"))
                return true;
            if (server->state() == QProcess::NotRunning)
                break;
        }
        // The previous process is reaped before the same QProcess starts again.
        server->waitForFinished(5000);
        if (!err.contains("Cannot listen")) {
            std::fprintf(stderr, "arvex-remote did not start: %s\n", err.constData());
            return false;
        }
    }
    return false;
}

struct Latency {
    double p50 = 0, p99 = 0, max = 0, mean = 0;
    int failures = 0;
};

// The target is set once, so every NOP in the series goes to it; failed NOPs are counted and left
// out of the timings, which are in microseconds.
Latency measureNops(arvex::Session &session, const arvex::Target &target, int requests)
{
    session.setTarget(target);
    std::vector<double> us;
    us.reserve(size_t(requests));
    Latency result;
    for (int i = 0; i < requests; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = session.nop().ok();
        const auto end = std::chrono::steady_clock::now();
        if (!ok) {
            ++result.failures;
            continue;
        }
        us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    // When every request failed, all figures stay 0 and only `failures` is set.
    if (us.empty())
        return result;
    std::sort(us.begin(), us.end());
    result.p50 = percentile(us, 0.50);
    result.p99 = percentile(us, 0.99);
    result.max = us.back();
    double sum = 0;
    for (double v : us)
        sum += v;
    result.mean = sum / double(us.size());
    return result;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int requests = args.size() > 1 ? args[1].toInt() : 5000;
    const int idleSeconds = args.size() > 2 ? args[2].toInt() : 3;
    if (requests <= 0 || idleSeconds <= 0) {
        std::fprintf(stderr, "usage: bench_nop_latency [REQUESTS] [IDLE_SECONDS]\n");
        return 2;
    }

    QTemporaryDir folder;
    QProcess server;
    quint16 base = 0;
    if (!folder.isValid() || !startServer(&server, folder.path(), &base))
        return 1;
    const qint64 pid = server.processId();

    arvex::SessionOptions options;
    options.portBase = base;
    options.loopbackOnly = true;
    arvex::Session session;
    if (const arvex::Status connected = session.connect("127.0.0.1", options); !connected) {
        std::fprintf(stderr, "%s\n", connected.error().message.c_str());
        return 1;
    }

    // Idle: the server has no client; its threads wait in the kernel.
    QThread::msleep(500);
    // Idle share is CPU seconds over wall seconds: 0.006 s of CPU across 3 s reads as 0.2 % of one
    // core.
    const double idleStart = threadCpuSeconds(pid);
    QElapsedTimer idleClock;
    idleClock.start();
    QThread::sleep(unsigned(idleSeconds));
    const double idleEnd = threadCpuSeconds(pid);
    const double idleCpu = (idleEnd - idleStart) / (double(idleClock.elapsed()) / 1000.0);

    // Warm-up results are discarded and fall outside the load window.
    measureNops(session, arvex::Target::camera(), 200);  // warm-up
    const double loadStart = threadCpuSeconds(pid);
    QElapsedTimer loadClock;
    loadClock.start();
    // The load window spans both series, so loadCpu averages the camera and raw-file servers
    // together.
    const Latency camera = measureNops(session, arvex::Target::camera(), requests);
    const Latency raw = measureNops(session, arvex::Target::raw(0), requests);
    const double loadSeconds = double(loadClock.elapsed()) / 1000.0;
    const double loadEnd = threadCpuSeconds(pid);
    const double loadCpu = (loadEnd - loadStart) / loadSeconds;
    // Any -1 from threadCpuSeconds aborts, but only after every measurement has run.
    if (std::min({idleStart, idleEnd, loadStart, loadEnd}) < 0) {
        std::fprintf(stderr, "cannot read the server's CPU time from /proc/%lld/task\n",
                     static_cast<long long>(pid));
        ::kill(pid_t(pid), SIGTERM);
        server.waitForFinished(10000);
        return 1;
    }

    std::printf("arvex-remote --headless on 127.0.0.1, port base %u, pid %lld\n", unsigned(base),
                static_cast<long long>(pid));
    std::printf("CMD_NOP round trip, %d requests each, one at a time (microseconds):\n",
                requests);
    for (const auto &[name, l] : {std::make_pair("camera server  ", camera),
                                  std::make_pair("raw-file server", raw)})
        std::printf("  %s  p50 %7.1f  p99 %7.1f  max %8.1f  mean %7.1f  failures %d\n", name,
                    l.p50, l.p99, l.max, l.mean, l.failures);
    // Two series of `requests` each, failed ones included, over the shared load window.
    std::printf("  throughput %.0f requests/s\n", 2.0 * requests / loadSeconds);
    std::printf("server CPU idle (%d s): %.2f %% of one core\n", idleSeconds, idleCpu * 100.0);
    std::printf("server CPU under the NOP load: %.1f %% of one core\n", loadCpu * 100.0);
    const bool idleMet = idleCpu < 0.005;
    // The worse p99 of the two servers decides.
    const bool latencyMet = std::max(camera.p99, raw.p99) < 100.0;
    std::printf("idle CPU < 0.5 %% of a core: %s; NOP round trip p99 < 100 us: %s\n",
                idleMet ? "met" : "NOT met", latencyMet ? "met" : "NOT met");

    ::kill(pid_t(pid), SIGTERM);
    // Failing to exit within 10 s or a non-zero exit code fails the run.
    if (!server.waitForFinished(10000) || server.exitCode() != 0) {
        std::fprintf(stderr, "arvex-remote did not stop cleanly\n");
        return 1;
    }
    // Any failed NOP gives exit code 1 whatever the met lines say; missed targets alone do not.
    return camera.failures + raw.failures == 0 ? 0 : 1;
}
