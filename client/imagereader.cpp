// The image read-out over a client session.
#include "imagereader.h"

#include "datagramreceiver.h"
#include "segmentassembly.h"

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
    switch (assembly.add(header, payload, size)) {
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
                    QStringLiteral("the server could not read the image (result 7): the driver "
                                   "failed, the source or index is not there, or no camera or "
                                   "raw file is open"),
                    result);
    if (result == RESULT_REFUSED)
        return fail(ClientErrorKind::ErrorResult,
                    QStringLiteral("the server refused the request (result 9): packet size %1 is "
                                   "outside %2..%3 or the image needs more than %4 segments")
                        .arg(packetSize)
                        .arg(kMinPacketSize)
                        .arg(kMaxPacketSize)
                        .arg(kMaxSegments),
                    result);
    return fail(ClientErrorKind::ErrorResult,
                QStringLiteral("the server answered the image request with result %1").arg(result),
                result);
}

bool ImageReader::collect(Transfer &t)
{
    const int quietMs = t.options.quietMs < 0 ? session.options().timeoutMs : t.options.quietMs;
    for (;;) {
        // Until every segment is in, the round's last datagram came, or the
        // data stops for quietMs.
        while (!assembly.complete() && !t.lastSeen) {
            const uint64_t before = t.arrivals;
            const bool moved = session.waitForSegments(quietMs, [&] {
                return assembly.complete() || t.lastSeen || t.arrivals != before;
            });
            if (!moved)
                break;
        }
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
        t.lastSeen = false;
        if (!askAgain(missing, t.options))
            return false;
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
