// arvex::Session: connecting, options, the target, sessions and the generic
// command.
#include "sessionimpl.h"

#include "answerform.h"
#include "commandnames.h"
#include "protocol.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace arvex {

namespace {

// The public header spells the defaults and bounds out; they are the library's.
static_assert(kMinPacketSize == ::kMinPacketSize && kMaxPacketSize == ::kMaxPacketSize);
// These asserts tie the public argument limit and each SessionOptions default to the library's own
// constants at compile time, so changing either side alone stops the build instead of letting the
// two drift apart.
static_assert(kMaxCommandArgs == kClientMaxCommandArgs);
static_assert(SessionOptions{}.portBase == kDefaultPortBase);
static_assert(SessionOptions{}.timeoutMs == kClientDefaultTimeoutMs);
static_assert(SessionOptions{}.packetSize == kDefaultImagePacketSize);
static_assert(SessionOptions{}.resendRounds == kDefaultResendRounds);
static_assert(SessionOptions{}.receiveBufferBytes == kClientDefaultReceiveBuffer);

// Names a sub-command for messages. It uses the name from subCommandName, and when that is empty
// it falls back to the number, so an unnamed 77 reads "sub-command 77".
QString whatOf(uint32_t subCommand)
{
    const QString name = ::subCommandName(subCommand);
    return name.isEmpty() ? QStringLiteral("sub-command %1").arg(subCommand) : name;
}

}  // namespace

// Every public call starts with this check. It yields no error once the inner session has started,
// which only a successful connect() does; otherwise it yields an InvalidArgument error that the
// caller returns as it is.
std::optional<Error> Session::Impl::notConnected() const
{
    if (session.started())
        return std::nullopt;
    return makeError(ErrorKind::InvalidArgument, QStringLiteral("the session is not connected"));
}

// Sends the sub-command on the channel and selector of the current target. Three failures get
// separate kinds: no reply at all becomes the session's last error, a result other than RESULT_OK
// becomes Refused with that result attached, and a reply whose shape answerFormProblem rejects
// becomes BadReply. Only a reply that passes all three is returned.
Result<Reply> Session::Impl::ask(uint32_t subCommand, const QVector<uint32_t> &args)
{
    if (auto e = notConnected())
        return *e;
    auto reply = session.command(channel(), subCommand, args, selector());
    if (!reply)
        return toError(session.lastError());
    const uint8_t result = reply->header.resultOrSelector;
    // A result of RESULT_REFUSED gets the " (refused)" suffix in the message; any other non-OK
    // result is given only as its number.
    if (result != RESULT_OK)
        return makeError(ErrorKind::Refused,
                         QStringLiteral("%1: the server answered with result %2%3")
                             .arg(whatOf(subCommand))
                             .arg(result)
                             .arg(result == RESULT_REFUSED ? QStringLiteral(" (refused)")
                                                           : QString()),
                         result);
    const QString problem = answerFormProblem(subCommand, args, *reply);
    if (!problem.isEmpty())
        return makeError(ErrorKind::BadReply,
                         QStringLiteral("%1: %2").arg(whatOf(subCommand), problem));
    return std::move(*reply);
}

// For sub-commands where only success matters; the reply, already checked by ask, is dropped.
Status Session::Impl::acknowledged(uint32_t subCommand, const QVector<uint32_t> &args)
{
    const auto reply = ask(subCommand, args);
    if (!reply)
        return reply.error();
    return Status();
}

Result<uint32_t> Session::Impl::word(uint32_t subCommand, const QVector<uint32_t> &args)
{
    const auto reply = ask(subCommand, args);
    if (!reply)
        return reply.error();
    // The value is word 0 of a reply that has already passed ask's result and form checks.
    return reply->command().value(0);
}

Session::Session() : d(std::make_unique<Impl>()) {}
Session::~Session() = default;
Session::Session(Session &&) noexcept = default;
Session &Session::operator=(Session &&) noexcept = default;

// Every option is validated before the host is resolved. Options, address and target are stored
// only after the inner session starts, so a failure at any step leaves those fields as they were.
Status Session::connect(const std::string &host, const SessionOptions &options)
{
    // portBase is not range-checked here, and receiveBufferBytes has only a lower bound, so zero
    // passes.
    if (!packetSizeAllowed(options.packetSize) || options.timeoutMs < 1 ||
        options.timeoutMs > kMaxTimeoutMs || options.resendRounds < 0 ||
        options.resendRounds > kMaxResendRounds || options.receiveBufferBytes < 0)
        return makeError(ErrorKind::InvalidArgument,
                         QStringLiteral("session options out of range (packet size %1..%2, "
                                        "time-out 1..%3 ms, resend rounds 0..%4)")
                             .arg(kMinPacketSize)
                             .arg(kMaxPacketSize)
                             .arg(kMaxTimeoutMs)
                             .arg(kMaxResendRounds));
    QString why;
    // The host has to resolve to an IPv4 address. On failure resolveIPv4 fills why, which becomes
    // the message of the Network error.
    const QHostAddress address = resolveIPv4(QString::fromStdString(host), &why);
    if (address.isNull())
        return makeError(ErrorKind::Network, why);
    ::SessionOptions o;
    o.server = address;
    o.portBase = options.portBase;
    o.timeoutMs = options.timeoutMs;
    o.receiveBufferBytes = options.receiveBufferBytes;
    o.loopbackOnly = options.loopbackOnly;
    if (!d->session.start(o))
        return toError(d->session.lastError());
    d->options = options;
    // loopbackOnly is stored as the inner session reports it after start, not as it was requested,
    // so options() shows the setting in effect.
    d->options.loopbackOnly = d->session.options().loopbackOnly;
    d->address = address;
    // A new connection starts on the default target and drops any target set earlier.
    d->target = Target();
    return Status();
}

bool Session::connected() const { return d->session.started(); }
const SessionOptions &Session::options() const { return d->options; }
std::string Session::serverAddress() const { return d->address.toString().toStdString(); }
uint16_t Session::localPort() const { return d->session.localPort(); }
int Session::receiveBufferBytes() const { return d->session.receiveBufferBytes(); }
bool Session::receiveBufferCut() const { return d->session.receiveBufferCut(); }

// Updates both the stored options and the inner session, with the same 1..kMaxTimeoutMs range as
// connect. There is no notConnected check here.
Status Session::setTimeout(int milliseconds)
{
    if (milliseconds < 1 || milliseconds > kMaxTimeoutMs)
        return makeError(ErrorKind::InvalidArgument,
                         QStringLiteral("time-out %1 ms is outside 1..%2").arg(milliseconds).arg(kMaxTimeoutMs));
    d->options.timeoutMs = milliseconds;
    d->session.setTimeout(milliseconds);
    return Status();
}

// The packet size is kept only in d->options; the inner session is not told of it.
Status Session::setPacketSize(uint32_t bytes)
{
    if (!packetSizeAllowed(bytes))
        return makeError(ErrorKind::InvalidArgument, QStringLiteral("packet size %1 is outside %2..%3")
                                                         .arg(bytes)
                                                         .arg(kMinPacketSize)
                                                         .arg(kMaxPacketSize));
    d->options.packetSize = bytes;
    return Status();
}

// Like the packet size, the resend rounds are stored only in d->options.
Status Session::setResendRounds(int rounds)
{
    if (rounds < 0 || rounds > kMaxResendRounds)
        return makeError(ErrorKind::InvalidArgument, QStringLiteral("%1 resend rounds is outside 0..%2")
                                                         .arg(rounds)
                                                         .arg(kMaxResendRounds));
    d->options.resendRounds = rounds;
    return Status();
}

// The target is not checked. It only takes effect through channel() and selector() on the next
// request.
void Session::setTarget(const Target &target) { d->target = target; }
Target Session::target() const { return d->target; }

// The camera is enumerated first because the server opens only what its last enumeration found. A
// failed enumeration gets the camera channel's silence hint, while a failed open is returned
// without it. The target becomes the camera only after both steps succeed.
Status Session::openCamera(uint32_t memoryMb)
{
    if (auto e = d->notConnected())
        return *e;
    // The server opens only what its last enumeration found.
    if (!d->session.enumerateCameras()) {
        Error e = toError(d->session.lastError());
        addSilenceHint(e, Channel::Camera);
        return e;
    }
    if (!d->session.openCamera(memoryMb))
        return toError(d->session.lastError());
    d->target = Target::camera();
    return Status();
}

Status Session::openRawFile(int number)
{
    if (auto e = d->notConnected())
        return *e;
    // The number must fit in 16 bits, so 65536 is rejected before anything is sent.
    if (number < 0 || number > 0xFFFF)
        return makeError(ErrorKind::InvalidArgument,
                         QStringLiteral("raw file %1 is outside 0..65535").arg(number));
    if (!d->session.enumerateRawFiles()) {
        Error e = toError(d->session.lastError());
        addSilenceHint(e, Channel::RawFile);
        return e;
    }
    if (!d->session.openRawFile(number))
        return toError(d->session.lastError());
    d->target = Target::raw(number);
    return Status();
}

// close and nop go to the current target through the inner session directly, without ask's result
// and form checks; only the session's own failure is reported. close leaves the stored target
// unchanged.
Status Session::close()
{
    if (auto e = d->notConnected())
        return *e;
    if (!d->session.close(d->channel(), d->selector()))
        return toError(d->session.lastError());
    return Status();
}

Status Session::nop()
{
    if (auto e = d->notConnected())
        return *e;
    if (!d->session.nop(d->channel(), d->selector()))
        return toError(d->session.lastError());
    return Status();
}

// Generic command: unlike ask, it checks neither the result nor the form, so a refusal or an
// unusual answer comes back as data for the caller. An acknowledgement fills only the flag, result
// and size; a reply also copies the sub-command, value length and value bytes.
Result<CommandAnswer> Session::command(uint32_t subCommand, const std::vector<uint32_t> &args)
{
    if (auto e = d->notConnected())
        return *e;
    const QVector<uint32_t> words(args.begin(), args.end());
    const auto reply = d->session.command(d->channel(), subCommand, words, d->selector());
    if (!reply)
        return toError(d->session.lastError());
    CommandAnswer answer;
    answer.acknowledgement = reply->isAck();
    answer.result = reply->header.resultOrSelector;
    answer.size = size_t(reply->bytes.size());
    if (!answer.acknowledgement) {
        const CommandReply values = reply->command();
        answer.subCommand = values.subCommand;
        answer.valueLength = values.valueLength;
        std::memcpy(answer.values.data(), values.values, answer.values.size());
    }
    return answer;
}

// Reads value word index as little-endian 32 bits. Indices past the last whole word in values give
// 0; with 64 value bytes, for example, only 0..15 are read.
uint32_t CommandAnswer::word(size_t index) const
{
    if (index >= values.size() / 4)
        return 0;
    return qFromLittleEndian<quint32>(values.data() + 4 * index);
}

}  // namespace arvex
