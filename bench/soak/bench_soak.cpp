// Benchmark: a long soak of one arvex-remote (started as a child process,
// headless, logging on into /dev/null) under mixed clients, all on loopback:
//   - 127.0.0.1: live images of the camera through the client library, 5 %
//     of the first send and 1 % of the resends dropped on purpose; every
//     25th image a request from a fresh socket that goes away before its
//     segments come, and a resend request that never gets its final
//     datagram;
//   - 127.0.0.2: frame k of three raw files on the raw-file server, 5 %
//     dropped;
//   - 127.0.0.3: write-to-disk starts and stops on the camera server (a
//     fraction of a second each, into volume E; the bench deletes each
//     recording once stopped);
//   - 127.0.0.4: junk to both servers (random bytes, types and lengths;
//     commands that would change what the readers rely on left out).
// Every completed image must be the test pattern bit for bit. Every
// SAMPLE seconds a row: the server's resident memory, threads and open
// descriptors (from /proc, between two recordings), and the clients' counts. The verdict compares
// the last sample with the one after the warm-up: memory within 16 MiB,
// threads and descriptors equal, no image wrong.
// Not a test (scripts/test.sh does not run it). Run it in a private
// network namespace, at a low priority:
//
//   unshare --net sh -c 'ip link set lo up; nice -n 10 build/bench/soak/bench_soak 1800'
//
//   bench_soak [SECONDS [SAMPLE_SECONDS]]     (default 1800 and 30)
#include "arvex/client.h"
#include "clientsession.h"
#include "imagereader.h"
#include "junkdatagram.h"
#include "loopbackclient.h"
#include "patterncheck.h"
#include "rawfile.h"
#include "testpattern.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Ports of this benchmark: 38400 and up.
constexpr quint16 kPortSeed = 38400;
constexpr int kWarmUpSamples = 2;
constexpr qint64 kMemoryToleranceKb = 16 * 1024;
const QHostAddress kServer(QStringLiteral("127.0.0.1"));

struct RawFileShape {
    uint32_t width, height, bits, frames;
};
const RawFileShape kRawFiles[] = {{320, 240, 8, 40}, {256, 200, 12, 30}, {200, 150, 16, 20}};

struct Tally {
    std::atomic<uint64_t> complete{0};
    std::atomic<uint64_t> incomplete{0};  // gave up after its rounds, or timed out
    std::atomic<uint64_t> wrong{0};       // completed, but not the pattern
    std::atomic<uint64_t> dropped{0};     // segments dropped on purpose
    std::atomic<uint64_t> abandoned{0};   // requests whose client went away
    std::atomic<uint64_t> recordings{0};  // write-to-disk start and stop pairs
    std::atomic<uint64_t> junk{0};
};

struct Shared {
    quint16 portBase = 0;
    QString volumeE;
    std::atomic<bool> stop{false};
    std::mutex problemMutex;  // guards firstProblem
    QString firstProblem;
    // Held while a recording runs: its writer thread and file would make a
    // sample taken then look like growth.
    std::mutex recordingGate;
    Tally camera, raw, disk, junk;

    void note(const QString &problem)
    {
        std::lock_guard<std::mutex> lock(problemMutex);
        if (firstProblem.isEmpty())
            firstProblem = problem;
    }
};

SessionOptions sessionOptions(const Shared &shared)
{
    SessionOptions options;
    options.server = kServer;
    options.portBase = shared.portBase;
    options.timeoutMs = 500;
    options.loopbackOnly = true;
    return options;
}

// Drops `percent` of the first send and a fifth of that in resends.
std::function<bool(uint32_t, int)> dropper(quint32 seed, int percent, std::atomic<uint64_t> &dropped)
{
    auto random = std::make_shared<QRandomGenerator>(seed);
    return [random, percent, &dropped](uint32_t, int round) {
        const bool drop = int(random->bounded(500)) < (round == 0 ? 5 * percent : percent);
        dropped += drop;
        return drop;
    };
}

// 127.0.0.1: live images, a client that goes away, an unfinished resend.
void cameraClient(Shared &shared)
{
    ClientSession session;
    if (!session.start(sessionOptions(shared)))
        return shared.note(session.lastError().message);
    ImageReader reader(session);
    ImageReadOptions read;
    read.packetSize = 1472;
    read.discard = dropper(11, 5, shared.camera.dropped);
    bool open = false;
    for (uint64_t i = 0; !shared.stop; ++i) {
        if (!open) {
            open = session.enumerateCameras() && session.openCamera(16);
            if (!open)
                continue;
        }
        if (i % 25 == 24) {
            // A request from a socket that is gone before the segments come.
            ClientSession gone;
            if (gone.start(sessionOptions(shared))) {
                uint8_t request[kReadImageRequestSize];
                const size_t length = buildReadImageRequest(
                    request, gone.nextRequestId(), ReadImageRequest{0, 0, gone.localPort(), 1472});
                gone.send(Channel::Camera, request, length);
                ++shared.camera.abandoned;
            }
        }
        const auto image = reader.read(read);
        if (!image) {
            ++shared.camera.incomplete;
            open = false;
            continue;
        }
        const ImageDescription &d = image->description;
        if (isSomePatternFrame(image->data, d.width, d.height, d.bitsPerPixel)) {
            ++shared.camera.complete;
        } else {
            ++shared.camera.wrong;
            shared.note(QStringLiteral("live image %1 is not the pattern").arg(i));
        }
        if (i % 25 == 12) {
            // Asks for two segments again and never says it is done.
            const QByteArray part = resendDatagram(session.nextRequestId(), {0, 1}, false);
            session.send(Channel::Camera, reinterpret_cast<const uint8_t *>(part.constData()),
                         size_t(part.size()));
        }
    }
}

// 127.0.0.2: frame k of the raw files.
void rawFileClient(Shared &shared)
{
    ClientSession session;
    if (!session.start(sessionOptions(shared)))
        return shared.note(session.lastError().message);
    ImageReader reader(session);
    ImageReadOptions read;
    read.channel = Channel::RawFile;
    read.source = 2;
    read.packetSize = 1472;
    read.discard = dropper(22, 5, shared.raw.dropped);
    QRandomGenerator random(33);
    bool open = false;
    while (!shared.stop) {
        if (!open) {
            open = session.enumerateRawFiles().has_value();
            for (int f = 0; open && f < 3; ++f)
                open = session.openRawFile(f);
            if (!open)
                continue;
        }
        const int f = int(random.bounded(3));
        read.selector = uint8_t(f);
        read.index = random.bounded(kRawFiles[f].frames);
        const auto image = reader.read(read);
        if (!image) {
            ++shared.raw.incomplete;
            open = false;
            continue;
        }
        const ImageDescription &d = image->description;
        if (d.width == kRawFiles[f].width && d.height == kRawFiles[f].height &&
            d.bitsPerPixel == kRawFiles[f].bits &&
            isPatternFrame(image->data, d.width, d.height, d.bitsPerPixel, read.index)) {
            ++shared.raw.complete;
        } else {
            ++shared.raw.wrong;
            shared.note(QStringLiteral("raw file %1 frame %2 is not the pattern").arg(f).arg(read.index));
        }
    }
}

// 127.0.0.3: write-to-disk started and stopped again and again.
void diskClient(Shared &shared)
{
    arvex::Session session;
    arvex::SessionOptions options;
    options.portBase = shared.portBase;
    options.timeoutMs = 2000;
    options.loopbackOnly = true;
    if (!session.connect("127.0.0.1", options))
        return shared.note(QStringLiteral("write-to-disk client: no session"));
    for (uint64_t n = 0; !shared.stop; ++n) {
        const QString folder = QStringLiteral("soak%1").arg(n % 4);
        arvex::DiskRecording recording;
        recording.folder = folder.toStdString();
        recording.volumes = "E";
        std::unique_lock<std::mutex> recordingRuns(shared.recordingGate);
        if (!session.startWriteToDisk(recording)) {
            recordingRuns.unlock();
            ++shared.disk.incomplete;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session.writeToDiskProgress();
        if (session.stopWriteToDisk())
            ++shared.disk.recordings;
        else
            ++shared.disk.incomplete;
        recordingRuns.unlock();
        QFile::remove(QDir(shared.volumeE).filePath(folder + QStringLiteral(".00.raw")));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
}

// 127.0.0.4: junk.
void junkClient(Shared &shared)
{
    LoopbackClient client(QHostAddress(QStringLiteral("127.0.0.4")));
    QRandomGenerator random(55);
    const std::vector<uint32_t> stateChanging = {
        CMD_OPEN, CMD_CLOSE, CMD_READ_DEFAULT_SETTINGS, CMD_REFRESH_CAMERA_SETTINGS, CMD_SET_SETTING,
        CMD_READ_IMAGE, CMD_MEMORY_START_GRAB, CMD_MEMORY_STOP_GRAB, CMD_RESET, CMD_SAVE_RAW_FILE,
        CMD_READ_SETTINGS_FROM_FLASH, CMD_WRITE_TO_DISK, CMD_CALIBRATE, CMD_LIVE};
    while (!shared.stop) {
        const QByteArray datagram = junkDatagram(random, stateChanging);
        client.send(kServer, quint16(shared.portBase + random.bounded(2)), datagram);
        ++shared.junk.junk;
        client.drain(1);
    }
}

struct Sample {
    qint64 rssKb = 0;
    int threads = 0;
    int descriptors = 0;
};

Sample sampleProcess(qint64 pid)
{
    Sample s;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                s.rssKb = line.mid(6).trimmed().split(' ').first().toLongLong();
            if (line.startsWith("Threads:"))
                s.threads = line.mid(8).trimmed().toInt();
        }
    }
    s.descriptors = int(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                            .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                            .size());
    return s;
}

bool writeRawFiles(const QString &folder)
{
    for (int f = 0; f < 3; ++f) {
        const RawFileShape &shape = kRawFiles[f];
        const RawFileHeader header = makeRawFileHeader(shape.width, shape.height, shape.bits);
        QString error;
        const bool written = writeRawFile(
            QDir(folder).filePath(QStringLiteral("file%1.raw").arg(f)), header, shape.frames,
            [&](uint32_t k, uint8_t *out, QString *) {
                renderTestPattern(out, shape.width, shape.height, shape.bits, k);
                return true;
            },
            &error);
        if (!written) {
            std::fprintf(stderr, "bench_soak: %s\n", qPrintable(error));
            return false;
        }
    }
    return true;
}

bool startServer(QProcess &server, const QString &download, const QString &volumeE, quint16 *base)
{
    server.setStandardOutputFile(QProcess::nullDevice());
    for (int attempt = 0; attempt < 50; ++attempt) {
        *base = quint16(kPortSeed + 2 * attempt);
        server.start(QStringLiteral(ARVEX_REMOTE_PATH),
                     {"--headless", "--listen", "127.0.0.1", "--port-base", QString::number(*base),
                      "--download-folder", download, "--volume", QStringLiteral("E=") + volumeE,
                      "--log"});
        QByteArray err;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            server.waitForReadyRead(100);
            err += server.readAllStandardError();
            if (err.contains("serving on"))
                return true;
            if (server.state() == QProcess::NotRunning)
                break;
        }
        server.waitForFinished(5000);
        if (!err.contains("Cannot listen")) {
            std::fprintf(stderr, "bench_soak: arvex-remote did not start: %s\n", err.constData());
            return false;
        }
    }
    return false;
}

QString counts(const Tally &t)
{
    return QStringLiteral("%1/%2/%3").arg(t.complete).arg(t.incomplete).arg(t.wrong);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1800;
    const int sampleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;

    QTemporaryDir root;
    const QString download = root.filePath(QStringLiteral("download"));
    const QString volumeE = root.filePath(QStringLiteral("recordings"));
    if (!root.isValid() || !QDir().mkpath(download) || !QDir().mkpath(volumeE) ||
        !writeRawFiles(download))
        return 1;
    Shared shared;
    shared.volumeE = volumeE;
    QProcess server;
    if (!startServer(server, download, volumeE, &shared.portBase))
        return 1;
    // The log lines (--log) are read and thrown away, so that the pipe
    // never fills; the folding keeps them few.
    QObject::connect(&server, &QProcess::readyReadStandardError, [&server] {
        server.readAllStandardError();
    });
    const qint64 pid = server.processId();
    {
        // The camera at a size the recordings keep small: 320 x 256, 16 bits.
        ClientSession setup;
        setup.start(sessionOptions(shared));
        setup.enumerateCameras();
        setup.openCamera(16);
        for (const auto &[id, value] : {std::pair<uint32_t, uint32_t>{109, 320}, {110, 256}, {3, 16}})
            setup.command(Channel::Camera, CMD_SET_SETTING, {id, value});
    }

    std::printf("Soak of arvex-remote (pid %lld) for %d s on 127.0.0.1 port %u; a row every %d s.\n"
                "Images: complete/incomplete/wrong.\n\n",
                static_cast<long long>(pid), seconds, unsigned(shared.portBase), sampleSeconds);
    std::printf("%6s %9s %7s %5s  %-20s %-20s %10s %9s %10s\n", "s", "RSS kB", "threads", "fds",
                "live images", "raw-file images", "recordings", "abandoned", "junk");
    std::vector<std::thread> clients;
    clients.emplace_back(cameraClient, std::ref(shared));
    clients.emplace_back(rawFileClient, std::ref(shared));
    clients.emplace_back(diskClient, std::ref(shared));
    clients.emplace_back(junkClient, std::ref(shared));

    std::vector<Sample> samples;
    QElapsedTimer clock;
    clock.start();
    bool alive = true;
    while (clock.elapsed() < qint64(seconds) * 1000 && alive) {
        const qint64 due = qint64(samples.size() + 1) * sampleSeconds * 1000;
        while (clock.elapsed() < due && alive) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
            alive = server.state() == QProcess::Running;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        std::unique_lock<std::mutex> noRecording(shared.recordingGate);
        const Sample s = sampleProcess(pid);
        noRecording.unlock();
        samples.push_back(s);
        std::printf("%6lld %9lld %7d %5d  %-20s %-20s %10llu %9llu %10llu\n",
                    static_cast<long long>(clock.elapsed() / 1000), static_cast<long long>(s.rssKb),
                    s.threads, s.descriptors, qPrintable(counts(shared.camera)),
                    qPrintable(counts(shared.raw)),
                    static_cast<unsigned long long>(shared.disk.recordings.load()),
                    static_cast<unsigned long long>(shared.camera.abandoned.load()),
                    static_cast<unsigned long long>(shared.junk.junk.load()));
        std::fflush(stdout);
    }
    shared.stop = true;
    for (std::thread &t : clients)
        t.join();
    server.terminate();
    const bool clean = server.waitForFinished(10000) && server.exitStatus() == QProcess::NormalExit &&
                       server.exitCode() == 0;

    if (samples.size() <= size_t(kWarmUpSamples)) {
        std::fprintf(stderr, "bench_soak: too short for a verdict\n");
        return 1;
    }
    const Sample &base = samples[kWarmUpSamples - 1];
    const Sample &last = samples.back();
    qint64 peak = 0;
    for (const Sample &s : samples)
        peak = std::max(peak, s.rssKb);
    const uint64_t wrong = shared.camera.wrong + shared.raw.wrong;
    const bool flat = last.rssKb - base.rssKb <= kMemoryToleranceKb && last.threads == base.threads &&
                      last.descriptors == base.descriptors;
    std::printf("\nafter warm-up (%d s): RSS %lld kB, %d threads, %d descriptors; at the end: RSS "
                "%lld kB (peak %lld kB), %d threads, %d descriptors\n",
                kWarmUpSamples * sampleSeconds, static_cast<long long>(base.rssKb), base.threads,
                base.descriptors, static_cast<long long>(last.rssKb), static_cast<long long>(peak),
                last.threads, last.descriptors);
    std::printf("images: live %s, raw files %s (complete/incomplete/wrong); segments dropped on "
                "purpose %llu; recordings %llu; abandoned requests %llu; junk datagrams %llu; "
                "server stopped %s\n",
                qPrintable(counts(shared.camera)), qPrintable(counts(shared.raw)),
                static_cast<unsigned long long>(shared.camera.dropped + shared.raw.dropped),
                static_cast<unsigned long long>(shared.disk.recordings.load()),
                static_cast<unsigned long long>(shared.camera.abandoned.load()),
                static_cast<unsigned long long>(shared.junk.junk.load()),
                clean ? "cleanly (status 0)" : "NOT cleanly");
    if (!shared.firstProblem.isEmpty())
        std::printf("first problem: %s\n", qPrintable(shared.firstProblem));
    const bool ok = flat && wrong == 0 && clean && alive;
    std::printf("%s: memory, threads and descriptors %s, %llu image(s) wrong\n", ok ? "OK" : "FAIL",
                flat ? "flat" : "NOT flat", static_cast<unsigned long long>(wrong));
    return ok ? 0 : 1;
}
