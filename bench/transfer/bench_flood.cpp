// Benchmark: the server's image throughput under a flood of junk datagrams
// against a quiet run. An in-process camera server on the simulated camera
// (127.0.0.1) serves 1280 x 1024 8-bit images to a client of the library's
// API that reads them one after another; a second thread sends junk to the
// server's port from 127.0.0.2 at a fixed rate. Kinds of junk:
//   - "unknown": a command with an unknown sub-command, logged (and folded)
//     as "Unknown Command: 77", logging on, the lines through the headless
//     log writer into /dev/null;
//   - "garbage": random lengths and bytes, random packet types;
//   - "refused": unknown commands from an address outside --allow.
// Target: throughput falls by no more than 10 % against the quiet run.
// Not a test: it says "met" or "NOT met", and exits non-zero only when an
// image read failed.
//
//   bench_flood [SECONDS [RATE]]     (default 8 s each, quiet and flooded, in
//                                    4 turns; 20000 datagrams/s)
#include "benchrig.h"
#include "foldedlog.h"

#include "protocol.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

namespace {

// Ports of this benchmark: the server 38000 and up.
constexpr quint16 kServerPort = 38000;
constexpr double kTargetFall = 0.10;
constexpr int kTurns = 4;

using Clock = std::chrono::steady_clock;

enum class Junk { Unknown, Garbage, Refused };

const char *junkName(Junk junk)
{
    switch (junk) {
    case Junk::Unknown:
        return "unknown command";
    case Junk::Garbage:
        return "garbage";
    case Junk::Refused:
        return "refused address";
    }
    return "";
}

// Sends junk to 127.0.0.1:port from 127.0.0.2 at `rate` datagrams a second
// until stopped; counts what it sent.
class Flooder
{
public:
    Flooder(quint16 port, Junk junk, int rate) : kind(junk), perSecond(rate)
    {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7F000002);
        bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from);
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        worker = std::thread([this] { run(); });
    }
    ~Flooder()
    {
        stop = true;
        worker.join();
        close(fd);
    }
    uint64_t sent() const { return count; }

private:
    void run()
    {
        std::mt19937 random(7);
        uint8_t datagram[1500];
        const auto start = Clock::now();
        const auto step = std::chrono::nanoseconds(1000000000LL / perSecond);
        while (!stop) {
            size_t length = 0;
            if (kind == Junk::Garbage) {
                length = 1 + random() % sizeof datagram;
                for (size_t i = 0; i < length; ++i)
                    datagram[i] = uint8_t(random());
                // Not an image request: it would take the camera from the reader.
                if (length > 11 && datagram[3] == PKT_COMMAND && datagram[8] == CMD_READ_IMAGE)
                    datagram[8] = 77;
            } else {
                length = buildCommandRequest(datagram, uint16_t(count), 77, nullptr, 0);
            }
            sendto(fd, datagram, length, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
            ++count;
            // Paced by the clock: each datagram at its own moment.
            const auto due = start + step * int64_t(count.load());
            while (!stop && Clock::now() < due)
                std::this_thread::sleep_until(std::min(due, Clock::now() + std::chrono::milliseconds(1)));
        }
    }

    Junk kind;
    int perSecond;
    int fd = -1;
    sockaddr_in to{};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> count{0};
    std::thread worker;
};

struct Run {
    double bytes = 0;
    double seconds = 0;
    int images = 0;
    int failed = 0;
    uint64_t junk = 0;

    double megabytesPerSecond() const { return seconds > 0 ? bytes / seconds / 1e6 : 0; }
    void add(const Run &other)
    {
        bytes += other.bytes;
        seconds += other.seconds;
        images += other.images;
        failed += other.failed;
        junk += other.junk;
    }
};

Run measure(ServerRig &rig, uint32_t packet, double seconds)
{
    Run run;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        const auto read = rig.read(packet, false);
        if (!read) {
            ++run.failed;
            continue;
        }
        ++run.images;
        run.bytes += double(read->info.bytes);
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return run;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 8.0;
    const int rate = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20000;

    ServerRig rig;
    if (!rig.start(kServerPort, 4, 0) || !rig.setFormat(1280, 1024, 8)) {
        std::fprintf(stderr, "bench_flood: cannot start: %s\n", rig.lastError().c_str());
        return 1;
    }
    // The server logs as headless --log does; the lines go nowhere.
    FoldedLogWriter writer([](const QString &) {});
    QObject::connect(&rig.monitor(), &QCameraMonitor::plainLog, &app,
                     [&writer](const QString &line) { writer.add(0, line); },
                     Qt::DirectConnection);
    rig.monitor().setLogEnabled(true);

    std::printf("Image throughput under a flood of %d junk datagrams/s against a quiet run, "
                "%.0f s each;\n1280 x 1024 8-bit live images, logging on. %s\n\n",
                rate, seconds, loadText().c_str());
    std::printf("%-6s %-7s %-16s %11s %11s %8s %7s %9s\n", "delay", "packet", "junk", "quiet MB/s",
                "flood MB/s", "fall", "failed", "junk sent");
    bool allMet = true;
    int failedReads = 0;
    for (const auto &[delay, packet] : {std::pair<int, uint32_t>{4, 1472}, {0, 8988}}) {
        rig.setTransferOptions(delay, 0);
        for (Junk junk : {Junk::Unknown, Junk::Garbage, Junk::Refused}) {
            rig.monitor().setAllowList(junk == Junk::Refused
                                           ? *AllowList::fromText(QStringLiteral("127.0.0.1"))
                                           : AllowList());
            measure(rig, packet, 0.5);  // warm-up
            // Quiet and flooded spells taken in turns, so that the machine's
            // other load falls on both alike.
            Run quiet, flood;
            for (int turn = 0; turn < kTurns; ++turn) {
                quiet.add(measure(rig, packet, seconds / kTurns));
                Flooder flooder(rig.portBase(), junk, rate);
                Run spell = measure(rig, packet, seconds / kTurns);
                spell.junk = flooder.sent();
                flood.add(spell);
            }
            const double fall = 1.0 - flood.megabytesPerSecond() / quiet.megabytesPerSecond();
            const bool met = fall <= kTargetFall;
            allMet = allMet && met;
            failedReads += quiet.failed + flood.failed;
            std::printf("%-6d %-7u %-16s %11.1f %11.1f %7.1f%% %7d %9llu %s\n", delay, packet,
                        junkName(junk), quiet.megabytesPerSecond(), flood.megabytesPerSecond(),
                        fall * 100.0, flood.failed, static_cast<unsigned long long>(flood.junk),
                        met ? "" : "(target missed)");
            std::fflush(stdout);
        }
    }
    rig.monitor().setAllowList(AllowList());
    writer.flush();
    std::printf("\nthroughput under the flood within %.0f %% of the quiet run: %s\n",
                kTargetFall * 100.0, allMet ? "met" : "NOT met");
    if (failedReads)
        std::printf("%d image read(s) failed\n", failedReads);
    return failedReads ? 1 : 0;
}
