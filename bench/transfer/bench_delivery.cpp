// Benchmark: uncompressed 1280 x 1024 images at 8 and 16 bits, delay 0, in
// datagrams of 1488 and 8988 bytes: the raw loopback limit (best of sendto,
// sendmmsg and UDP_SEGMENT, receiver with and without UDP_GRO) beside what
// a client of an in-process server receives complete and correct, round by
// round in one run. Both are timed per image from the kernel's receipt of
// the description (the server's CommandReply) to the last byte; the client's
// whole read (request to last byte, the simulated camera's read-out
// included) is printed beside. Not a test.
//
//   bench_delivery [ROUNDS] [IMAGES] [--server-only] [--no-verify] [--bits B] [--packet P]
//     defaults 5 rounds, 40 images a round; --server-only skips the raw
//     senders (for profiling the server and client alone); --bits and
//     --packet keep one case; --no-verify counts every read as correct
//     (for profiling the receive path without the pattern check)
#include "benchrig.h"
#include "kernelcounters.h"
#include "rawloopback.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Ports of this benchmark: the raw receivers 36000.., the server 36100..
constexpr quint16 kRawPort = 36000;
constexpr quint16 kServerPort = 36100;
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 1024;
// A case is met when the median delivery rate reaches at least 0.9 of the raw limit's median and
// every read completed correctly.
constexpr double kTarget = 0.9;

// Pairs a raw sender with whether the raw receiver coalesces (UDP_GRO); each variant's per-image
// rates are gathered apart, and the variant with the best median becomes the raw limit.
struct Variant {
    RawSender sender;
    bool coalesce;
};

constexpr Variant kVariants[] = {
    {RawSender::SendTo, false},
    {RawSender::SendMmsg, false},
    {RawSender::Segmentation, false},
    {RawSender::Segmentation, true},
};
// Counted from the table, so adding a row to kVariants extends every loop and printout below; four
// here.
constexpr int kVariantCount = int(sizeof kVariants / sizeof kVariants[0]);

// Decimal gigabytes: 1.31e9 bytes a second prints as 1.31.
double gbps(double bytesPerSecond) { return bytesPerSecond / 1e9; }

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Both counts are clamped to at least 1, so a non-numeric value (atoi gives 0) becomes 1; the
    // flags are read only from the third argument on, so ROUNDS and IMAGES must come first.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int images = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    bool serverOnly = false;
    bool verify = true;
    // Zero means no filter: every bit depth or packet size is run.
    uint32_t onlyBits = 0, onlyPacket = 0;
    // Unknown arguments are ignored, as are --bits and --packet given without a following value.
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--server-only") == 0)
            serverOnly = true;
        else if (std::strcmp(argv[i], "--no-verify") == 0)
            verify = false;
        else if (std::strcmp(argv[i], "--bits") == 0 && i + 1 < argc)
            onlyBits = uint32_t(std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--packet") == 0 && i + 1 < argc)
            onlyPacket = uint32_t(std::atoi(argv[++i]));
    }

    ServerRig rig;
    if (!rig.start(kServerPort, 0, 0)) {
        std::fprintf(stderr, "server did not start: %s\n", rig.lastError().c_str());
        return 1;
    }
    std::printf("bench_delivery: %ux%u, delay 0, %d rounds of %d images, %s\n", kWidth, kHeight,
                rounds, images, loadText().c_str());
    std::printf("client receive buffer %d bytes%s, UDP_GRO %s\n",
                rig.session().receiveBufferBytes(),
                rig.session().receiveBufferCut() ? " (cut by the system limit)" : "",
                rig.lowLevel().coalescing() ? "on" : "off");

    bool allMet = true;
    for (uint32_t bits : {8u, 16u}) {
        if (onlyBits && bits != onlyBits)
            continue;
        // The format is set once per bit depth, before both packet sizes are run at it.
        if (!rig.setFormat(kWidth, kHeight, bits)) {
            std::fprintf(stderr, "format refused: %s\n", rig.lastError().c_str());
            return 1;
        }
        // One byte a pixel up to 8 bits, two above: 1280 x 1024 gives 1,310,720 bytes at 8 bits
        // and 2,621,440 at 16.
        const uint32_t imageBytes = kWidth * kHeight * (bits <= 8 ? 1 : 2);
        for (uint32_t packet : {1488u, 8988u}) {
            if (onlyPacket && packet != onlyPacket)
                continue;
            // Per image, so that both sides see the same spread of
            // interference from the rest of the machine.
            std::vector<double> variantRates[kVariantCount];
            // Delivered and whole hold bytes per second per read, with 0 pushed for a failed or
            // wrong read so it drags the summary down; the CPU vectors hold microseconds and only
            // get entries from reads that returned.
            std::vector<double> delivered, whole, clientCpu, serverCpu;
            uint64_t rawLost = 0, rawDrops = 0;
            int reads = 0, correct = 0, failed = 0;
            // The session's counters are running totals, so this case's client figures are printed
            // as differences against this snapshot.
            const arvex::TransferCounters countersBefore = rig.session().totalCounters();
            // Sums kernel counter deltas over the client read spells only; the raw runs fall
            // outside each before/after pair.
            KernelCounters serverKernel;
            for (int r = 0; r < rounds; ++r) {
                // Raw runs and client reads alternate round by round; with --server-only no raw
                // run is made and every variantRates vector stays empty.
                for (int v = 0; v < kVariantCount && !serverOnly; ++v) {
                    RawRun run;
                    run.sender = kVariants[v].sender;
                    run.coalesce = kVariants[v].coalesce;
                    run.imageBytes = imageBytes;
                    run.packetSize = packet;
                    run.images = images;
                    run.maxSeconds = 0.3;
                    run.firstPort = kRawPort;
                    const RawResult result = measureRawLoopback(run);
                    variantRates[v].insert(variantRates[v].end(), result.imageRates.begin(),
                                           result.imageRates.end());
                    rawLost += result.lost;
                    rawDrops += result.socketDrops;
                }
                // Taken after this round's raw runs, so drops they caused are not charged to the
                // server.
                const KernelCounters before = KernelCounters::read();
                for (int i = 0; i < images; ++i) {
                    auto read = rig.read(packet, verify);
                    // With --no-verify a read that returned at all is counted as correct.
                    if (read && !verify)
                        read->correct = true;
                    ++reads;
                    if (!read) {
                        ++failed;
                        delivered.push_back(0);
                        whole.push_back(0);
                        continue;
                    }
                    correct += read->correct ? 1 : 0;
                    clientCpu.push_back(read->clientCpuSeconds * 1e6);
                    serverCpu.push_back(read->serverCpuSeconds * 1e6);
                    // For example 1,310,720 bytes delivered in 1 ms is 1.31e9 bytes a second,
                    // printed as 1.31 GB/s.
                    delivered.push_back(read->correct ? imageBytes / read->deliverySeconds : 0);
                    whole.push_back(read->correct ? imageBytes / read->wholeSeconds : 0);
                }
                // Only the three counters below are accumulated from each round's delta.
                const KernelCounters d = KernelCounters::read().since(before);
                serverKernel.receiveBufferErrors += d.receiveBufferErrors;
                serverKernel.sendBufferErrors += d.sendBufferErrors;
                serverKernel.loopbackDrops += d.loopbackDrops;
            }
            const arvex::TransferCounters c = rig.session().totalCounters();
            // The raw limit: the sender (and receiver mode) with the best median.
            Summary raw;
            // Only a strictly higher median replaces the current pick, so on a tie the earlier
            // variant in kVariants is named.
            int bestVariant = 0;
            for (int v = 0; v < kVariantCount; ++v) {
                const Summary s = summarizeHigh(variantRates[v]);
                if (s.median > raw.median) {
                    raw = s;
                    bestVariant = v;
                }
            }
            const Summary server = summarizeHigh(delivered);
            const Summary reading = summarizeHigh(whole);
            // A raw median of zero or less gives a ratio of 0, which cannot meet the target.
            const double ratio = raw.median > 0 ? server.median / raw.median : 0;
            const double bestRatio = raw.best > 0 ? server.best / raw.best : 0;
            // Any failed read or any read that was not correct fails the case, whatever the ratio.
            const bool met = ratio >= kTarget && failed == 0 && correct == reads;
            allMet = allMet && met;

            std::printf("\n%u bits, %u-byte datagrams, %u bytes an image (GB/s per image: "
                        "best, median)\n",
                        bits, packet, imageBytes);
            // The per-variant table is printed only when raw runs took place.
            for (int v = 0; v < kVariantCount && !serverOnly; ++v) {
                const Summary s = summarizeHigh(variantRates[v]);
                std::printf("  raw %-11s receiver GRO %-3s  best %6.2f  median %6.2f\n",
                            rawSenderName(kVariants[v].sender), kVariants[v].coalesce ? "on" : "off",
                            gbps(s.best), gbps(s.median));
            }
            std::printf("  raw limit (%s, GRO %s)  best %6.2f  median %6.2f"
                        "  (lost %llu datagrams, socket drops %llu)\n",
                        rawSenderName(kVariants[bestVariant].sender),
                        kVariants[bestVariant].coalesce ? "on" : "off", gbps(raw.best),
                        gbps(raw.median), static_cast<unsigned long long>(rawLost),
                        static_cast<unsigned long long>(rawDrops));
            std::printf("  server to client, delivery      best %6.2f  median %6.2f"
                        "  (description received to last byte)\n",
                        gbps(server.best), gbps(server.median));
            std::printf("  server to client, whole read    best %6.2f  median %6.2f"
                        "  (request to last byte, camera read-out included)\n",
                        gbps(reading.best), gbps(reading.median));
            // CPU times go through summarizeLow, the rates above through summarizeHigh.
            std::printf("  CPU per read (us, median): client %.0f, server %.0f (camera read-out, "
                        "layout and sends)\n",
                        summarizeLow(clientCpu).median, summarizeLow(serverCpu).median);
            // The in-place share is the change in inPlace over the change in received, the divisor
            // held at 1 or more so a case with nothing received prints 0 %; for example 900 of
            // 1,000 prints 90 %.
            std::printf("  reads %d, correct %d, failed %d; client: read in place %.0f %%, "
                        "missing %llu, resend requests %llu, receive drops %llu; kernel during "
                        "reads: %s\n",
                        reads, correct, failed,
                        100.0 * double(c.inPlace - countersBefore.inPlace) /
                            double(std::max<uint64_t>(1, c.received -
                                                             countersBefore.received)),
                        static_cast<unsigned long long>(c.missing -
                                                        countersBefore.missing),
                        static_cast<unsigned long long>(c.resendRequests -
                                                        countersBefore.resendRequests),
                        static_cast<unsigned long long>(c.kernelDrops - countersBefore.kernelDrops),
                        serverKernel.text().c_str());
            std::printf("  delivery / raw limit: median %.2f, best %.2f  -> target %.1f %s\n",
                        ratio, bestRatio, kTarget, met ? "met" : "NOT met");
        }
    }
    std::printf("\n%s\n", allMet ? "all delivery targets met" : "some delivery targets not met");
    // The exit status is 0 even when targets are missed; only a server that does not start or a
    // refused format returns 1.
    return 0;
}
