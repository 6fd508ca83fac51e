// The client's request/reply exchange over one UDP socket.
#include "clientsession.h"

#include "datagramreceiver.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

QString endpointText(const QHostAddress &address, quint16 port)
{
    return QStringLiteral("%1 port %2").arg(address.toString()).arg(port);
}

}  // namespace

bool isLoopbackAddress(const QHostAddress &address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok && (v4 >> 24) == 127;
}

// Resolves a dotted literal or a host name through getaddrinfo, limited to AF_INET, and takes the
// first result. On failure it returns a null QHostAddress and, if asked, writes a message to
// `error`.
QHostAddress resolveIPv4(const QString &host, QString *error)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    const QByteArray name = host.toUtf8();
    // An empty name, or one holding a NUL byte, is refused before getaddrinfo, which reads a C
    // string and would see only the part before the NUL. Both cases are reported as EAI_NONAME.
    const int status = name.isEmpty() || name.contains('\0')
                           ? EAI_NONAME
                           : getaddrinfo(name.constData(), nullptr, &hints, &found);
    // A zero status with no result list is also a failure, so gai_strerror is given EAI_NONAME
    // rather than 0.
    if (status != 0 || !found) {
        if (error)
            *error = QStringLiteral("\"%1\" is not an IPv4 address or a known host name (%2)")
                         .arg(host, QString::fromLocal8Bit(gai_strerror(status ? status : EAI_NONAME)));
        return QHostAddress();
    }
    // With AF_INET hints every result is a sockaddr_in. Its network-order address is turned into
    // host order for QHostAddress's quint32 constructor, and the list is freed only after that
    // copy.
    const auto *in = reinterpret_cast<const sockaddr_in *>(found->ai_addr);
    const QHostAddress address(quint32(ntohl(in->sin_addr.s_addr)));
    freeaddrinfo(found);
    return address;
}

// Decodes the stored bytes. Whether they form a command reply is left to the decoder's `valid`
// flag, which command() below checks.
CommandReply Reply::command() const
{
    return decodeCommandReply(reinterpret_cast<const uint8_t *>(bytes.constData()),
                              size_t(bytes.size()));
}

DiscoveryReply Reply::discovery() const
{
    return decodeDiscoveryReply(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                size_t(bytes.size()));
}

ClientSession::ClientSession()
{
    // A random first id keeps late replies meant for an earlier client on
    // the same port from being taken for ours.
    requestId = uint16_t(QRandomGenerator::global()->bounded(65536));
}

ClientSession::~ClientSession()
{
    closeSocket();
}

// Resetting fd to -1 lets start() and the destructor call this again without closing the
// descriptor twice.
void ClientSession::closeSocket()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    boundPort = 0;
}

// Records the error and always returns false, so callers can write `return fail(...)`. `result`
// only means something for ErrorResult.
bool ClientSession::fail(ClientErrorKind kind, const QString &message, uint8_t result)
{
    error.kind = kind;
    error.message = message;
    error.result = result;
    return false;
}

bool ClientSession::checkDestination()
{
    if (opts.server.protocol() != QAbstractSocket::IPv4Protocol)
        return fail(ClientErrorKind::Network,
                    QStringLiteral("%1 is not an IPv4 address").arg(opts.server.toString()));
    if (opts.loopbackOnly && !isLoopbackAddress(opts.server))
        return fail(ClientErrorKind::NotAllowed,
                    QStringLiteral("refusing to send to %1: this run may send to 127.0.0.0/8 only")
                        .arg(opts.server.toString()));
    return true;
}

// The steps run in a fixed order: close any earlier socket, copy the options, apply the
// environment override, clear the last error, then check the destination before any socket is
// opened. Binding INADDR_ANY with port 0 lets the kernel choose a local port, which getsockname
// then reads back.
bool ClientSession::start(const SessionOptions &options)
{
    closeSocket();
    opts = options;
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, so only
    // exactly 1 turns this on. The environment can add the restriction but never lift one set in
    // the options.
    if (qEnvironmentVariableIntValue("ARVEX_CLIENT_LOOPBACK_ONLY") == 1)
        opts.loopbackOnly = true;
    error = ClientError();
    if (!checkDestination())
        return false;
    serverAddress = opts.server.toIPv4Address();
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof any;
    // One test covers socket, bind and getsockname. errno is read into `why` before closeSocket,
    // because close may change errno.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&any), &length) != 0) {
        const QString why = qt_error_string(errno);
        closeSocket();
        return fail(ClientErrorKind::Network, QStringLiteral("cannot open a UDP socket: %1").arg(why));
    }
    boundPort = ntohs(any.sin_port);

    // Image segments arrive in bursts faster than a small default buffer
    // drains. SO_RCVBUFFORCE passes the system limit when privileged. 0
    // keeps the system's default.
    int want = opts.receiveBufferBytes;
    bool forced = false;
    if (want > 0) {
#ifdef SO_RCVBUFFORCE
        // If SO_RCVBUFFORCE is absent or refused, which happens when unprivileged, plain SO_RCVBUF
        // is tried next; the kernel caps that value.
        forced = setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &want, sizeof(want)) == 0;
#endif
        if (!forced)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &want, sizeof(want));
    }
    int got = 0;
    length = sizeof(got);
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &got, &length) == 0)
        grantedBuffer = got / 2;  // Linux reports twice the size set (its bookkeeping half)
    // The receiver is created once and reused by later start() calls. attach reports whether
    // coalesced receiving is in use.
    if (!receiver)
        receiver = std::make_unique<DatagramReceiver>();
    coalesced = receiver->attach(fd, opts.coalesce);
    return true;
}

quint16 ClientSession::localPort() const
{
    return boundPort;
}

// The camera channel uses portBase itself; the raw-file channel is kRawFilePortOffset above it.
quint16 ClientSession::serverPort(Channel channel) const
{
    return quint16(opts.portBase + (channel == Channel::RawFile ? kRawFilePortOffset : 0));
}

// Pre-increment on a uint16_t wraps from 65535 to 0. The first id sent is therefore the random
// start plus one.
uint16_t ClientSession::nextRequestId()
{
    return ++requestId;
}

// After a full send, the request id (the 16 bits at byte 6) is stored with the destination port in
// `outstanding`. handleDatagram accepts a reply only from that port. A partial send counts as a
// failure and is not recorded.
bool ClientSession::send(Channel channel, const uint8_t *request, size_t length)
{
    if (fd < 0)
        return fail(ClientErrorKind::InvalidArgument, QStringLiteral("the session is not started"));
    if (!checkDestination())
        return false;
    const quint16 port = serverPort(channel);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(serverAddress);
    to.sin_port = htons(port);
    const ssize_t sent = ::sendto(fd, request, length, 0, reinterpret_cast<const sockaddr *>(&to),
                                  sizeof to);
    if (sent != ssize_t(length))
        return fail(ClientErrorKind::Network, QStringLiteral("cannot send to %1: %2")
                                                  .arg(endpointText(opts.server, port),
                                                       qt_error_string(errno)));
    outstanding.insert(readU16(request, length, 6), port);
    return true;
}

// Passes every queued datagram to handleDatagram, then copies the receiver's drop and in-place
// counters into the transfer statistics.
void ClientSession::drain()
{
    receiver->drain([this](const ReceivedDatagram &datagram) { handleDatagram(datagram); });
    transfer.receiveDrops = receiver->kernelDrops();
    transfer.segmentsInPlace = receiver->placedInPlace();
}

// Each datagram is sorted in a set order. Anything not from the server address is stray. Next, a
// valid segment header makes it a segment. Otherwise it must be at least a header long, carry an
// outstanding id, and come from that id's port. A later reply with the same id replaces an earlier
// one in `replies`.
void ClientSession::handleDatagram(const ReceivedDatagram &datagram)
{
    if (datagram.sender != serverAddress) {
        ++transfer.strayDatagrams;
        return;
    }
    SegmentHeader segment;
    // When the receiver has put the payload elsewhere, `data` holds only the header, so only
    // kSegmentHeaderSize bytes are decoded. `size` still counts the whole datagram in both
    // layouts, so the payload length is size minus the header.
    if (decodeSegmentHeader(datagram.data, datagram.payload ? kSegmentHeaderSize : datagram.size,
                            &segment)) {
        ++transfer.segmentsReceived;
        if (segmentHandler)
            segmentHandler(segment,
                           datagram.payload ? datagram.payload
                                            : datagram.data + kSegmentHeaderSize,
                           datagram.size - kSegmentHeaderSize);
        return;
    }
    const uint8_t *data = datagram.data;
    const size_t size = datagram.size;
    // The header is decoded before the length test; its fields are used only once size is at least
    // kHeaderSize.
    const PacketHeader header = decodeHeader(data, size);
    // A reply comes from the port its request went to; the same id from
    // another port answers something else.
    const auto pending = outstanding.constFind(header.requestId);
    if (size < kHeaderSize || pending == outstanding.cend() || pending.value() != datagram.port) {
        ++transfer.strayDatagrams;
        return;
    }
    Reply reply;
    reply.bytes = QByteArray(reinterpret_cast<const char *>(data), int(size));
    reply.header = header;
    reply.senderPort = datagram.port;
    reply.arrivedAt = datagram.arrival;
    replies.insert(header.requestId, reply);
    if (replyObserver)
        replyObserver(reply);
}

// Blocks until the socket is readable or the time runs out. Callers ignore the result and check
// the clock again themselves.
bool ClientSession::waitForDatagrams(int timeoutMs)
{
    pollfd pfd{fd, POLLIN, 0};
    return poll(&pfd, 1, timeoutMs) > 0;
}

// A negative timeout means the session default. Each pass drains the socket, looks for the id, and
// otherwise sleeps for the time left. For example, with a limit of 1000 ms and 300 ms gone, poll
// waits at most 700 ms. A found reply is removed from both maps even when its type is wrong.
std::optional<Reply> ClientSession::waitForReply(Channel channel, uint16_t id, uint8_t type,
                                                 int timeoutMs)
{
    if (fd < 0) {
        fail(ClientErrorKind::InvalidArgument, QStringLiteral("the session is not started"));
        return std::nullopt;
    }
    const int limit = timeoutMs < 0 ? opts.timeoutMs : timeoutMs;
    const quint16 port = serverPort(channel);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        drain();
        auto it = replies.find(id);
        if (it != replies.end()) {
            const Reply reply = it.value();
            replies.erase(it);
            outstanding.remove(id);
            if (reply.header.type != type) {
                fail(ClientErrorKind::BadReply,
                     QStringLiteral("%1 answered request %2 with packet type %3, not %4")
                         .arg(endpointText(opts.server, port))
                         .arg(id)
                         .arg(reply.header.type)
                         .arg(type));
                return std::nullopt;
            }
            return reply;
        }
        const qint64 remaining = limit - clock.elapsed();
        if (remaining <= 0)
            break;
        waitForDatagrams(int(remaining));
    }
    // Forgetting the id on time-out makes any late reply to it count as stray.
    outstanding.remove(id);
    fail(ClientErrorKind::TimedOut, QStringLiteral("no reply from %1 within %2 ms")
                                        .arg(endpointText(opts.server, port))
                                        .arg(limit));
    return std::nullopt;
}

std::optional<Reply> ClientSession::transact(Channel channel, const uint8_t *request,
                                             size_t length)
{
    if (!send(channel, request, length))
        return std::nullopt;
    // The id and type waited for are read back from the request itself, so the wait always matches
    // what was sent.
    const PacketHeader header = decodeHeader(request, length);
    return waitForReply(channel, header.requestId, header.type);
}

// An empty reply keeps the error that transact already set. A non-OK result becomes ErrorResult
// and carries the code. A record of the wrong size becomes BadReply.
std::optional<DiscoveryReply> ClientSession::discoveryFrom(const std::optional<Reply> &reply,
                                                           const QString &what)
{
    if (!reply)
        return std::nullopt;
    if (reply->header.resultOrSelector != RESULT_OK) {
        fail(ClientErrorKind::ErrorResult,
             QStringLiteral("%1: the server answered with result %2")
                 .arg(what)
                 .arg(reply->header.resultOrSelector),
             reply->header.resultOrSelector);
        return std::nullopt;
    }
    const DiscoveryReply record = reply->discovery();
    if (!record.valid) {
        fail(ClientErrorKind::BadReply, QStringLiteral("%1: a reply of %2 bytes, not %3")
                                            .arg(what)
                                            .arg(reply->bytes.size())
                                            .arg(kDiscoveryReplySize));
        return std::nullopt;
    }
    return record;
}

std::optional<DiscoveryReply> ClientSession::enumerateCameras()
{
    uint8_t request[kHeaderSize];
    const size_t n = buildEnumerateRequest(request, nextRequestId());
    return discoveryFrom(transact(Channel::Camera, request, n),
                         QStringLiteral("camera enumeration"));
}

std::optional<int32_t> ClientSession::enumerateRawFiles()
{
    uint8_t request[kHeaderSize];
    const size_t n = buildEnumerateRequest(request, nextRequestId());
    const auto record = discoveryFrom(transact(Channel::RawFile, request, n),
                                      QStringLiteral("raw-file enumeration"));
    if (!record)
        return std::nullopt;
    // Only the raw-file count from the discovery record is returned.
    return record->rawCount;
}

std::optional<DiscoveryReply> ClientSession::rawInfo(int32_t index)
{
    uint8_t request[12];
    const size_t n = buildRawInfoRequest(request, nextRequestId(), index);
    const auto reply = transact(Channel::RawFile, request, n);
    // A missing index is answered with an acknowledgement holding RESULT_NO_RAW_FILE instead of a
    // discovery record. It is caught here so the message names the index.
    if (reply && reply->isAck() && reply->header.resultOrSelector == RESULT_NO_RAW_FILE) {
        fail(ClientErrorKind::ErrorResult,
             QStringLiteral("no raw file with index %1 (result 4)").arg(index),
             RESULT_NO_RAW_FILE);
        return std::nullopt;
    }
    return discoveryFrom(reply, QStringLiteral("raw-file information"));
}

// Succeeds only for an acknowledgement whose result is RESULT_OK. An empty reply returns false and
// keeps the existing error.
bool ClientSession::ackOk(const std::optional<Reply> &reply, const QString &what)
{
    if (!reply)
        return false;
    if (!reply->isAck())
        return fail(ClientErrorKind::BadReply, QStringLiteral("%1: a reply of %2 bytes, not an "
                                                              "acknowledgement")
                                                   .arg(what)
                                                   .arg(reply->bytes.size()));
    if (reply->header.resultOrSelector != RESULT_OK)
        return fail(ClientErrorKind::ErrorResult,
                    QStringLiteral("%1: the server answered with result %2")
                        .arg(what)
                        .arg(reply->header.resultOrSelector),
                    reply->header.resultOrSelector);
    return true;
}

bool ClientSession::openCamera(uint32_t memoryMb)
{
    uint8_t request[kOpenRequestSize];
    const size_t n = buildOpenCameraRequest(request, nextRequestId(), memoryMb);
    const auto reply = transact(Channel::Camera, request, n);
    // A refused open gets no answer, so a time-out gets this hint appended. ackOk then returns
    // false and the TimedOut kind remains.
    if (!reply && error.kind == ClientErrorKind::TimedOut)
        error.message += QStringLiteral(
            "; the server does not answer an open it refused (no camera found, or the driver "
            "failed)");
    return ackOk(reply, QStringLiteral("open"));
}

bool ClientSession::openRawFile(int32_t number)
{
    uint8_t request[kOpenRequestSize];
    const size_t n = buildOpenRawFileRequest(request, nextRequestId(), number);
    const auto reply = transact(Channel::RawFile, request, n);
    if (!reply && error.kind == ClientErrorKind::TimedOut)
        error.message += QStringLiteral(
            "; the server does not answer an open it refused (no such raw file, or it is "
            "already open)");
    return ackOk(reply, QStringLiteral("open of raw file %1").arg(number));
}

bool ClientSession::close(Channel channel, uint8_t selector)
{
    uint8_t request[16];
    // The command carries no arguments; the selector picks the target on the channel.
    const size_t n = buildCommandRequest(request, nextRequestId(), CMD_CLOSE, nullptr, 0, selector);
    return ackOk(transact(channel, request, n), QStringLiteral("close"));
}

bool ClientSession::nop(Channel channel, uint8_t selector)
{
    uint8_t request[16];
    const size_t n = buildCommandRequest(request, nextRequestId(), CMD_NOP, nullptr, 0, selector);
    return ackOk(transact(channel, request, n), QStringLiteral("nop"));
}

// Either an acknowledgement or a full command reply is accepted. A non-OK result records
// ErrorResult but still returns the reply, so a returned value alone does not mean success;
// callers must check error.kind. The buffer holds 16 header bytes plus 4 per argument.
std::optional<Reply> ClientSession::command(Channel channel, uint32_t subCommand,
                                            const QVector<uint32_t> &args, uint8_t selector)
{
    if (args.size() > kClientMaxCommandArgs) {
        fail(ClientErrorKind::InvalidArgument,
             QStringLiteral("at most %1 arguments fit a command").arg(kClientMaxCommandArgs));
        return std::nullopt;
    }
    uint8_t request[16 + 4 * kClientMaxCommandArgs];
    const size_t n = buildCommandRequest(request, nextRequestId(), subCommand, args.constData(),
                                         size_t(args.size()), selector);
    auto reply = transact(channel, request, n);
    if (!reply)
        return std::nullopt;
    if (!reply->isAck() && !reply->command().valid) {
        fail(ClientErrorKind::BadReply,
             QStringLiteral("command %1: a reply of %2 bytes, neither an acknowledgement nor a "
                            "176-byte reply")
                 .arg(subCommand)
                 .arg(reply->bytes.size()));
        return std::nullopt;
    }
    if (reply->header.resultOrSelector != RESULT_OK)
        fail(ClientErrorKind::ErrorResult,
             QStringLiteral("command %1: the server answered with result %2")
                 .arg(subCommand)
                 .arg(reply->header.resultOrSelector),
             reply->header.resultOrSelector);
    return reply;
}

void ClientSession::setSegmentHandler(SegmentHandler handler)
{
    segmentHandler = std::move(handler);
}

void ClientSession::setReplyObserver(ReplyObserver observer)
{
    replyObserver = std::move(observer);
}

// Takes effect only after start() has created the receiver; if called earlier, the planner is
// discarded.
void ClientSession::setReceivePlanner(std::function<ReceivePlan(uint32_t maxPlaces)> planner)
{
    if (receiver)
        receiver->setPlanner(std::move(planner));
}

// `done` is checked after each drain, so the segment handler has seen every datagram drained so
// far. The timeout limits the whole call from its start, not the gap between segments.
bool ClientSession::waitForSegments(int timeoutMs, const std::function<bool()> &done)
{
    if (fd < 0)
        return fail(ClientErrorKind::InvalidArgument, QStringLiteral("the session is not started"));
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        drain();
        if (done())
            return true;
        const qint64 remaining = timeoutMs - clock.elapsed();
        if (remaining <= 0)
            return fail(ClientErrorKind::TimedOut,
                        QStringLiteral("no further image data within %1 ms").arg(timeoutMs));
        waitForDatagrams(int(remaining));
    }
}
