// Benchmark: CPU use of an idle camera server on the simulated camera in
// this process, before and after it replied to clients that had vanished
// (their ports closed, so ICMP errors wait on its socket). A receive loop
// that spins shows here as a core's worth of CPU.
//
//   bench_idle_cpu [SECONDS]     (default 2 per window)
#include "drivertable.h"
#include "protocol.h"
#include "qcameramonitor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <QUdpSocket>

#include <cstdio>
#include <memory>
#include <vector>

#include <time.h>

namespace {

// Ports of the benchmark: 27900 and up (bench_nop_latency has 27800..27899).
constexpr quint16 kPortSeed = 27900;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kVanishedClients = 20;
constexpr int kRequestsEach = 4;

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The process's CPU use while the calling thread sleeps, as a share of one core.
double idleShare(int seconds)
{
    const double before = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QThread::sleep(unsigned(seconds));
    return (processCpuSeconds() - before) / (double(wall.elapsed()) / 1000.0);
}

QByteArray enumerateDatagram(uint16_t id)
{
    QByteArray d(int(kHeaderSize), 0);
    buildEnumerateRequest(reinterpret_cast<uint8_t *>(d.data()), id);
    return d;
}

// Replies to closed ports: each socket asks, then goes before the answer.
void sendFromVanishedClients(quint16 port)
{
    for (int c = 0; c < kVanishedClients; ++c) {
        QUdpSocket gone;
        gone.bind(QHostAddress(kLoopback), 0);
        for (int i = 0; i < kRequestsEach; ++i)
            gone.writeDatagram(enumerateDatagram(uint16_t(i)), QHostAddress(kLoopback), port);
    }
}

// A live client's NOP answered: everything sent before it has been handled.
bool answered(quint16 port)
{
    QUdpSocket client;
    if (!client.bind(QHostAddress(kLoopback), 0))
        return false;
    uint8_t nop[16];
    const size_t size = buildCommandRequest(nop, 0x4242, CMD_NOP, nullptr, 0);
    client.writeDatagram(reinterpret_cast<const char *>(nop), qint64(size), QHostAddress(kLoopback),
                         port);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        if (!client.hasPendingDatagrams() && !client.waitForReadyRead(100))
            continue;
        QByteArray reply(int(client.pendingDatagramSize()), 0);
        client.readDatagram(reply.data(), reply.size());
        if (decodeHeader(reinterpret_cast<const uint8_t *>(reply.constData()), size_t(reply.size()))
                .requestId == 0x4242)
            return true;
    }
    return false;
}

std::unique_ptr<QCameraMonitor> startServer()
{
    for (quint16 base = kPortSeed; base < kPortSeed + 100; base += 2) {
        auto monitor = std::make_unique<QCameraMonitor>(simulatedDriverTable());
        monitor->setMode(CameraMode);
        monitor->setPortBase(base);
        if (monitor->startServer(kLoopback, 0xFF000000u, 0x020000000001LL, 1500, 4, 0))
            return monitor;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int seconds = args.size() > 1 ? args[1].toInt() : 2;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_idle_cpu [SECONDS]\n");
        return 2;
    }
    std::unique_ptr<QCameraMonitor> server = startServer();
    if (!server) {
        std::fprintf(stderr, "no free port for the camera server from %u\n", unsigned(kPortSeed));
        return 1;
    }
    const quint16 port = server->listenPortNumber();
    QThread::msleep(200);
    const double idle = idleShare(seconds);
    sendFromVanishedClients(port);
    if (!answered(port)) {
        std::fprintf(stderr, "the server stopped answering after the vanished clients\n");
        return 1;
    }
    const double afterErrors = idleShare(seconds);
    server->stopServer();

    std::printf("camera server in this process on 127.0.0.1 port %u, simulated camera\n",
                unsigned(port));
    std::printf("CPU idle (%d s): %.2f %% of one core\n", seconds, idle * 100.0);
    std::printf("CPU idle after replies to %d vanished clients (%d s): %.2f %% of one core\n",
                kVanishedClients, seconds, afterErrors * 100.0);
    const bool met = idle < 0.005 && afterErrors < 0.005;
    std::printf("idle CPU < 0.5 %% of a core in both windows: %s\n", met ? "met" : "NOT met");
    return 0;
}
