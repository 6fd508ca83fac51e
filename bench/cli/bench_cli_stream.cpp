// Benchmark: `arvex-client stream` at delay 0, 1280 x 1024 16-bit images,
// against the client library's own read loop and against a loop of
// one-process reads (`arvex-client read --out F.tif`, one process an image),
// the same server (arvex-remote --headless on 127.0.0.1) in the same run,
// round by round. Prints images per second and the ratios. Not a test.
//
//   bench_cli_stream [SECONDS] [ROUNDS]   (defaults 5 seconds a phase, 3 rounds)
#include "benchsession.h"

#include <arvex/client.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Ports of this benchmark: 39200 and up.
constexpr quint16 kPortSeed = 39200;
constexpr uint32_t kWidth = 1280, kHeight = 1024, kBits = 16;
constexpr double kTarget = 0.95;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The camera open at the benchmark's format (the server keeps it between
// sessions, so every phase reads the same images).
bool openAtFormat(quint16 base, std::string *error)
{
    arvex::Session s;
    arvex::SessionOptions o;
    o.portBase = base;
    arvex::Status st = s.connect("127.0.0.1", o);
    if (st)
        st = s.openCamera(256);
    if (!st) {
        *error = st.error().message;
        return false;
    }
    return applyImageFormat(s, kWidth, kHeight, kBits, error);
}

// The library's own loop: one session, one buffer, reads back to back.
double libraryLoop(quint16 base, double seconds, uint64_t *failed)
{
    arvex::Session s;
    arvex::SessionOptions o;
    o.portBase = base;
    if (!s.connect("127.0.0.1", o))
        return 0;
    std::vector<uint8_t> buffer(size_t(kWidth) * kHeight * 2);
    return readBackToBack(s, buffer, seconds, failed);
}

QProcess *client(quint16 base, const QStringList &args)
{
    auto *p = new QProcess;
    p->start(QStringLiteral(ARVEX_CLIENT_PATH),
             QStringList{"--port-base", QString::number(base)} + args);
    return p;
}

// arvex-client stream for `seconds`: its own figure, from its JSON summary.
double streamCommand(quint16 base, double seconds, uint64_t *failed)
{
    QProcess *p = client(base, {"stream", "127.0.0.1", "--seconds", QString::number(seconds), "--json"});
    p->waitForFinished(int(seconds * 1000) + 60000);
    const QList<QByteArray> lines = p->readAllStandardOutput().trimmed().split('\n');
    const bool ok = p->exitCode() == 0;
    delete p;
    if (!ok)
        return 0;
    const QJsonObject summary = QJsonDocument::fromJson(lines.last()).object();
    *failed += uint64_t(summary.value(QLatin1String("failed")).toInt());
    return summary.value(QLatin1String("framesPerSecond")).toDouble();
}

// One process an image, each writing its TIFF, for `seconds`.
double oneProcessLoop(quint16 base, double seconds, const QString &file, uint64_t *failed)
{
    uint64_t frames = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) {
        QProcess *p = client(base, {"read", "127.0.0.1", "--out", file});
        p->waitForFinished(60000);
        if (p->exitCode() == 0)
            ++frames;
        else
            ++*failed;
        delete p;
    }
    return double(frames) * 1000.0 / double(clock.elapsed());
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 5;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    qputenv("ARVEX_CLIENT_LOOPBACK_ONLY", "1");
    QTemporaryDir folder;

    const quint16 base = freePortBase(kPortSeed);
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral(ARVEX_REMOTE_PATH),
                 {"--headless", "--listen", "127.0.0.1", "--port-base", QString::number(base),
                  "--net-performance", "0", "--download-folder", folder.path()});
    if (!server.waitForStarted()) {
        std::fprintf(stderr, "bench_cli_stream: arvex-remote did not start\n");
        return 1;
    }
    std::string error;
    QElapsedTimer wait;
    wait.start();
    while (!openAtFormat(base, &error)) {
        if (wait.elapsed() > 20000) {
            std::fprintf(stderr, "bench_cli_stream: %s\n", error.c_str());
            return 1;
        }
        QThread::msleep(50);
    }
    std::printf("bench_cli_stream: %u x %u at %u bits, delay 0, %.0f s a phase, %d rounds\n", kWidth,
                kHeight, kBits, seconds, rounds);
    const QString file = folder.filePath(QStringLiteral("one.tif"));
    std::vector<double> library, stream, processes;
    for (int round = 0; round < rounds; ++round) {
        uint64_t libFailed = 0, streamFailed = 0, procFailed = 0;
        const double lib = libraryLoop(base, seconds, &libFailed);
        const double str = streamCommand(base, seconds, &streamFailed);
        const double proc = oneProcessLoop(base, seconds, file, &procFailed);
        if (lib == 0 || str == 0 || proc == 0) {
            std::fprintf(stderr, "bench_cli_stream: a phase read nothing\n");
            return 1;
        }
        std::printf("round %d: library loop %6.1f img/s (%llu failed) | stream %6.1f img/s (%llu failed) | "
                    "one process an image %5.1f img/s (%llu failed)\n",
                    round + 1, lib, (unsigned long long)libFailed, str, (unsigned long long)streamFailed,
                    proc, (unsigned long long)procFailed);
        std::fflush(stdout);
        library.push_back(lib);
        stream.push_back(str);
        processes.push_back(proc);
    }
    const double lib = median(library), str = median(stream), proc = median(processes);
    std::printf("median: library loop %.1f img/s, stream %.1f img/s (%.3f x the library, target >= %.2f: %s), "
                "one process an image %.1f img/s (stream %.1f x that)\n",
                lib, str, str / lib, kTarget, str / lib >= kTarget ? "met" : "NOT met", proc, str / proc);
    server.terminate();
    server.waitForFinished(10000);
    return 0;
}
