// The image read-out over a client session.
#include "imagereader.h"

#include "datagramreceiver.h"
#include "segmentassembly.h"

#include <algorithm>

namespace {

// Restores the session's handlers whatever way read() returns.
class HandlerScope
{
public:
    explicit HandlerScope(ClientSession &s) : session(s) {}
    ~HandlerScope()
    {
        session.setSegmentHandler(nullptr);
        session.setReplyObserver(nullptr);
        session.setReceivePlanner(nullptr);
    }

private:
    ClientSession &session;
};

}  // namespace

ImageReader::ImageReader(ClientSession &s) : session(s) {}

bool ImageReader::fail(ClientErrorKind kind, const QString &message, uint8_t result)
{
    error.kind = kind;
    error.message = message;
    error.result = result;
    return false;
}

// What one read keeps between the handlers the session calls and the loop.
struct ImageReader::Transfer {
    explicit Transfer(const ImageReadOptions &o) : options(o) {}
    const ImageReadOptions &options;
    uint16_t id = 0;
    std::optional<ImageDescription> description;
    std::chrono::steady_clock::time_point describedAt;
    QString replyProblem;
    int round = 0;
    bool lastSeen = false;
    uint64_t arrivals = 0;
    // The longest pause between two segments of one wait (the first send,
    // or one resend window) so far, and when the last one came: what a
    // quiet spell is measured against. Pauses between waits do not count.
    std::chrono::steady_clock::duration longestGap{0};
    std::chrono::steady_clock::time_point lastArrival;
    uint64_t waitFrom = 0;  // arrivals when the current wait began
};

void ImageReader::describe(Transfer &t, const Reply &reply)
{
    if (reply.header.requestId != t.id || reply.isAck() || t.description)
        return;
    t.describedAt = reply.arrivedAt;
    t.description = decodeImageReply(reply.command(), &t.replyProblem);
    if (!t.description)
        return;
    uint8_t *target = t.options.target ? t.options.target(*t.description) : nullptr;
    if (!assembly.reset(t.description->sendSize, t.options.packetSize, target)) {
        t.replyProblem = QStringLiteral("%1 bytes cannot come in packets of %2")
                             .arg(t.description->sendSize)
                             .arg(t.options.packetSize);
        t.description.reset();
    }
}

void ImageReader::take(Transfer &t, const SegmentHeader &header, const uint8_t *payload,
                       size_t size)
{
    TransferCounters &counters = session.counters();
    if (!t.description) {
        ++counters.strayDatagrams;
        return;
    }
    if (t.options.discard && t.options.discard(header.index, t.round))
        return;
    const SegmentAssembly::Outcome outcome = assembly.add(header, payload, size);
    if (outcome != SegmentAssembly::Outcome::Rejected) {
        const auto now = std::chrono::steady_clock::now();
        if (t.arrivals > t.waitFrom)
            t.longestGap = std::max(t.longestGap, now - t.lastArrival);
        t.lastArrival = now;
    }
    switch (outcome) {
    case SegmentAssembly::Outcome::Added:
        ++t.arrivals;
        if (t.round > 0)
            ++counters.segmentsResent;
        if (t.options.progress)
            t.options.progress(assembly.receivedCount(), assembly.layout().count);
        break;
    case SegmentAssembly::Outcome::Duplicate:
        ++t.arrivals;
        ++counters.duplicates;
        break;
    case SegmentAssembly::Outcome::Rejected:
        ++counters.strayDatagrams;
        return;
    }
    if (header.last)
        t.lastSeen = true;
}

void ImageReader::install(Transfer &t)
{
    // The layout is known from the reply on: segments before it belong to
    // no transfer of ours (a late resend for an earlier image, say).
    session.setReplyObserver([this, &t](const Reply &reply) { describe(t, reply); });
    session.setSegmentHandler([this, &t](const SegmentHeader &header, const uint8_t *payload,
                                         size_t size) { take(t, header, payload, size); });
    // Once the layout is known, the segments expected next are read straight
    // into their places.
    session.setReceivePlanner([this, &t](uint32_t maxPlaces) -> ReceivePlan {
        ReceivePlan plan;
        plan.packetSize = t.options.packetSize;
        if (!t.description || maxPlaces == 0)
            return plan;  // no places: the description may come next, or none are wanted
        plan.count = assembly.nextRun(maxPlaces, &plan.firstIndex);
        if (plan.count > 0)
            plan.first = assembly.placeOf(plan.firstIndex);
        return plan;
    });
}

bool ImageReader::requestImage(Transfer &t)
{
    const ImageReadOptions &o = t.options;
    uint8_t request[kReadImageRequestSize];
    const size_t length = buildReadImageRequest(
        request, t.id, ReadImageRequest{o.source, o.index, session.localPort(), o.packetSize},
        o.selector);
    if (!session.send(o.channel, request, length)) {
        error = session.lastError();
        return false;
    }
    const auto reply = session.waitForReply(o.channel, t.id, PKT_COMMAND);
    if (!reply) {
        error = session.lastError();
        return false;
    }
    if (reply->isAck())
        return refused(reply->header.resultOrSelector, o.packetSize);
    if (!t.description)
        return fail(ClientErrorKind::BadReply,
                    QStringLiteral("bad image description: %1").arg(t.replyProblem));
    return true;
}

bool ImageReader::refused(uint8_t result, uint32_t packetSize)
{
    if (result == RESULT_READ_FAILED)
        return fail(ClientErrorKind::ErrorResult,
                    QStringLiteral("the server could not read the image (result 7): the source "
                                   "or frame is not there, or the driver failed"),
                    result);
    if (result == RESULT_REFUSED)
        return fail(ClientErrorKind::ErrorResult,
                    QStringLiteral("the server refused the request (result 9): nothing is open, "
                                   "or packet size %1 is outside %2..%3 or the image needs more "
                                   "than %4 segments")
                        .arg(packetSize)
                        .arg(kMinPacketSize)
                        .arg(kMaxPacketSize)
                        .arg(kMaxSegments),
                    result);
    return fail(ClientErrorKind::ErrorResult,
                QStringLiteral("the server answered the image request with result %1").arg(result),
                result);
}

int ImageReader::quietSpellMs(const Transfer &t, int quietMs) const
{
    // Until segments flow, the server may still be busy (reading the image,
    // another client's transfer): the whole time-out. Once they flow, a
    // pause far longer than any between them so far means the rest was lost.
    if (t.arrivals - t.waitFrom < 2)
        return quietMs;
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(t.longestGap).count();
    return int(std::min<int64_t>(quietMs, std::max<int64_t>(kMinQuietMs, kQuietGaps * gap)));
}

bool ImageReader::awaitSegments(Transfer &t, int quietMs, uint64_t from)
{
    t.waitFrom = from;
    while (!assembly.complete() && !t.lastSeen) {
        const uint64_t before = t.arrivals;
        const bool moved = session.waitForSegments(quietSpellMs(t, quietMs), [&] {
            return assembly.complete() || t.lastSeen || t.arrivals != before;
        });
        if (!moved)
            break;
    }
    return t.arrivals != t.waitFrom;
}

uint32_t ImageReader::resendWindow(uint32_t packetSize) const
{
    // As many segments as the receive buffer holds: a resend sent back to
    // back into a small buffer (the system's default) would mostly overflow
    // it again. A large buffer takes the whole list at once.
    const int buffer = session.receiveBufferBytes();
    return std::max<uint32_t>(kMinResendWindow, buffer > 0 ? uint32_t(buffer) / packetSize : 0);
}

bool ImageReader::collect(Transfer &t)
{
    const int quietMs = t.options.quietMs < 0 ? session.options().timeoutMs : t.options.quietMs;
    // The first send counts from the start: at delay 0 most of it may have
    // come while the description was awaited.
    awaitSegments(t, quietMs, 0);
    for (;;) {
        if (assembly.complete())
            return true;
        const QVector<uint16_t> missing = assembly.missing();
        session.counters().segmentsMissing += uint64_t(missing.size());
        if (t.round >= t.options.maxResendRounds)
            return fail(ClientErrorKind::Incomplete,
                        QStringLiteral("%1 of %2 image segments still missing after %3 resend "
                                       "rounds")
                            .arg(missing.size())
                            .arg(assembly.layout().count)
                            .arg(t.round));
        ++t.round;
        // One round asks for every missing segment, a window at a time, each
        // window waited for before the next is asked for. A window that
        // brings nothing back ends the round early: the server has gone, or
        // moved on to another client's image, and the rounds stay bounded in
        // time.
        const int window = int(resendWindow(t.options.packetSize));
        for (int from = 0; from < missing.size() && !assembly.complete(); from += window) {
            t.lastSeen = false;
            if (!askAgain(missing.mid(from, window), t.options))
                return false;
            if (!awaitSegments(t, quietMs, t.arrivals))
                break;
        }
    }
}

bool ImageReader::askAgain(const QVector<uint16_t> &missing, const ImageReadOptions &options)
{
    const QVector<QByteArray> datagrams =
        buildResendDatagrams(missing, session.nextRequestId(), options.selector);
    for (int i = 1; i < datagrams.size(); ++i)
        session.nextRequestId();  // the ids the later datagrams took
    for (const QByteArray &datagram : datagrams) {
        if (!session.send(options.channel, reinterpret_cast<const uint8_t *>(datagram.constData()),
                          size_t(datagram.size()))) {
            error = session.lastError();
            return false;
        }
        ++session.counters().resendRequests;
    }
    return true;
}

std::optional<ReceivedImage> ImageReader::read(const ImageReadOptions &options)
{
    error = ClientError();
    if (!packetSizeAllowed(options.packetSize)) {
        fail(ClientErrorKind::InvalidArgument, QStringLiteral("packet size %1 is outside %2..%3")
                                                   .arg(options.packetSize)
                                                   .arg(kMinPacketSize)
                                                   .arg(kMaxPacketSize));
        return std::nullopt;
    }
    Transfer t(options);
    t.id = session.nextRequestId();
    HandlerScope scope(session);
    install(t);
    if (!requestImage(t) || !collect(t))
        return std::nullopt;
    ReceivedImage image;
    image.description = *t.description;
    image.inTarget = assembly.inTarget();
    if (!image.inTarget)
        image.data = assembly.data();
    image.resendRounds = t.round;
    image.describedAt = t.describedAt;
    return image;
}
