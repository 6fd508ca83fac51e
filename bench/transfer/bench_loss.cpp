// Benchmark: image transfers through real packet loss. The process moves
// into a network namespace of its own that holds loopback alone, where an
// nftables rule drops image segments on their way to the client: a share
// at random, or bursts of consecutive segments. An in-process server on the
// simulated camera sends 1280 x 1024 images to a client of the library's
// API whose receive buffer is the system's default; every image must come
// back bit for bit. Printed per case: the segments the rule dropped, the
// resend rounds the images needed and the time to a complete image.
// Not a test; needs root (the namespace) and nftables.
//
//   bench_loss [IMAGES]     (default 10 images per case)
#include "benchrig.h"
#include "privatenetwork.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Ports of this benchmark: 38200 and up (inside its own namespace anyway).
constexpr quint16 kServerPort = 38200;
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 1024;
// Enough rounds to see what the worst case needs; the client's default is 8.
constexpr int kRounds = 100;

struct Case {
    netloss::Loss loss;
    int delayUs;
    uint32_t bits;
    uint32_t packet;
};

std::vector<Case> cases()
{
    std::vector<Case> out;
    for (const netloss::Loss &loss : {netloss::Loss::none(), netloss::Loss::random(100),
                                      netloss::Loss::random(1000), netloss::Loss::bursts()})
        for (int delay : {0, 4})
            for (uint32_t bits : {8u, 16u})
                for (uint32_t packet : {1488u, 8988u})
                    out.push_back(Case{loss, delay, bits, packet});
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    // First, before any thread exists: every thread after it shares the namespace.
    const QString notPrivate = netloss::enterPrivateNetwork();
    QCoreApplication app(argc, argv);
    if (!notPrivate.isEmpty()) {
        std::fprintf(stderr, "bench_loss: %s\n", qPrintable(notPrivate));
        return 1;
    }
    if (const QString why = netloss::lossToolReady(); !why.isEmpty()) {
        std::fprintf(stderr, "bench_loss: %s\n", qPrintable(why));
        return 1;
    }
    const int images = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    ServerRig rig;
    rig.clientOptions.receiveBufferBytes = 0;  // the system's default
    rig.clientOptions.resendRounds = kRounds;
    if (!rig.start(kServerPort, 4, 0)) {
        std::fprintf(stderr, "bench_loss: cannot start: %s\n", rig.lastError().c_str());
        return 1;
    }
    std::printf("Image transfers through nftables loss in a private namespace; %d images of "
                "%u x %u per case;\nclient receive buffer %d bytes (the system's default), "
                "resend rounds up to %d. %s\n\n",
                images, kWidth, kHeight, rig.session().receiveBufferBytes(), kRounds,
                loadText().c_str());
    std::printf("%-12s %5s %4s %6s %9s %8s %8s %11s %17s\n", "loss", "delay", "bits", "packet",
                "images", "dropped", "socket", "rounds", "time ms");
    std::printf("%-12s %5s %4s %6s %9s %8s %8s %11s %17s\n", "", "us", "", "bytes", "bit-exact",
                "by nft", "drops", "median/max", "median/max");
    int failures = 0;
    for (const Case &c : cases()) {
        if (!rig.setFormat(kWidth, kHeight, c.bits)) {
            std::fprintf(stderr, "bench_loss: format refused: %s\n", rig.lastError().c_str());
            return 1;
        }
        rig.setTransferOptions(c.delayUs, 0);
        if (const QString why = netloss::setLoss(c.loss, rig.session().localPort()); !why.isEmpty()) {
            std::fprintf(stderr, "bench_loss: %s\n", qPrintable(why));
            return 1;
        }
        std::vector<double> rounds, times;
        int exact = 0;
        uint64_t socketDrops = 0;
        for (int i = 0; i < images; ++i) {
            netloss::startImage();
            const std::optional<TimedRead> read = rig.read(c.packet, true);
            socketDrops += rig.session().lastReadCounters().kernelDrops;
            if (!read) {
                std::fprintf(stderr, "  %s, delay %d, %u bits, %u bytes: %s\n",
                             qPrintable(c.loss.name()), c.delayUs, c.bits, c.packet,
                             rig.lastError().c_str());
                continue;
            }
            exact += read->correct ? 1 : 0;
            rounds.push_back(read->info.resendRounds);
            times.push_back(read->wholeSeconds * 1000.0);
        }
        failures += images - exact;
        const uint64_t dropped = netloss::droppedSegments();
        const Summary r = summarizeLow(rounds);
        const Summary t = summarizeLow(times);
        const double maxRounds = rounds.empty() ? 0 : *std::max_element(rounds.begin(), rounds.end());
        const double maxTime = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
        std::printf("%-12s %5d %4u %6u %5d/%-3d %8llu %8llu %5.0f/%-5.0f %8.1f/%-8.1f\n",
                    qPrintable(c.loss.name()), c.delayUs, c.bits, c.packet, exact, images,
                    static_cast<unsigned long long>(dropped),
                    static_cast<unsigned long long>(socketDrops), r.median, maxRounds, t.median,
                    maxTime);
        std::fflush(stdout);
    }
    netloss::setLoss(netloss::Loss::none(), 0);
    std::printf("\n%s: %d image(s) not bit-exact or incomplete\n", failures ? "FAIL" : "OK",
                failures);
    return failures ? 1 : 0;
}
