// arvex-client's commands on the client library.
#include "clientcli.h"

#include "cameracommands.h"
#include "clientsession.h"
#include "clinumbers.h"
#include "commandnames.h"
#include "imagecommands.h"
#include "replytext.h"
#include "w2dcommands.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

// Camera memory in MB that open sends when --memory is absent.
constexpr uint32_t kDefaultMemoryMb = 256;

// The commands handled directly in this file. Camera, w2d and image commands are recognized by
// their own modules' predicates.
const QStringList &commandList()
{
    static const QStringList commands = {
        QStringLiteral("discover"), QStringLiteral("raw-list"), QStringLiteral("raw-info"),
        QStringLiteral("open"),     QStringLiteral("close"),    QStringLiteral("nop"),
        QStringLiteral("command")};
    return commands;
}

// Accepts an optional sign and 1 to 10 decimal digits, then checks the range. Ten digits keep
// toLongLong within range, so "4294967295" passes the pattern and is then compared with high.
// "0x10", spaces and an empty string fail the pattern. Example: decimalIn("-5", 1, 65534) fails
// only on the range.
std::optional<long long> decimalIn(const QString &text, long long low, long long high)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]{1,10}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    const long long v = text.toLongLong();
    if (v < low || v > high)
        return std::nullopt;
    return v;
}

// Requires four dot-separated groups of one to three digits, each at most 255. "1.2.3" and a group
// of "256" fail. Used both to check the address and to decide whether w2d and grab words are
// swapped.
bool isStrictIPv4(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return false;
    for (int i = 1; i <= 4; ++i) {
        if (m.captured(i).toInt() > 255)
            return false;
    }
    return true;
}

// Maps a session error kind to the exit status described in clientHelp. Time-outs and incomplete
// replies share ExitTimedOut. Bad replies, network errors, too-small buffers and any other kind
// fall through to ExitNetwork.
int exitFor(ClientErrorKind kind)
{
    switch (kind) {
    case ClientErrorKind::None:
        return ExitOk;
    case ClientErrorKind::TimedOut:
    case ClientErrorKind::Incomplete:
        return ExitTimedOut;
    case ClientErrorKind::InvalidArgument:
        return ExitUsage;
    case ClientErrorKind::ErrorResult:
        return ExitErrorResult;
    case ClientErrorKind::NotAllowed:
        return ExitNotAllowed;
    case ClientErrorKind::BadReply:
    case ClientErrorKind::Network:
    case ClientErrorKind::BufferTooSmall:
        break;
    }
    return ExitNetwork;
}

}  // namespace

int clientExitFor(ClientErrorKind kind)
{
    return exitFor(kind);
}

namespace {

// Prints the session's last error and returns its exit status. It must run right after the failing
// call, before another session call replaces lastError.
int reportError(const ClientSession &session, QTextStream &err)
{
    err << "arvex-client: " << session.lastError().message << "\n";
    err.flush();
    return exitFor(session.lastError().kind);
}

void printLines(QTextStream &out, const QStringList &lines, const char *indent = "  ")
{
    for (const QString &line : lines)
        out << indent << line << "\n";
}

// --raw selects the raw-file server, with the file number as the selector. Without it, the camera
// server is used with selector 0.
Channel channelOf(const ClientInvocation &inv)
{
    return inv.raw ? Channel::RawFile : Channel::Camera;
}

uint8_t selectorOf(const ClientInvocation &inv)
{
    return inv.raw ? uint8_t(*inv.raw) : 0;
}

QString serverText(const ClientSession &session, Channel channel)
{
    return QStringLiteral("%1 port %2")
        .arg(session.options().server.toString())
        .arg(session.serverPort(channel));
}

// Both requests go out before either reply is awaited. Each uses its own request id, so each wait
// picks out its own server's enumerate reply.
int runDiscover(ClientSession &session, QTextStream &out, QTextStream &err)
{
    // Both servers are asked at once: a silent one (nothing to serve) then
    // costs one time-out, not two.
    uint8_t cameraRequest[kHeaderSize];
    uint8_t rawRequest[kHeaderSize];
    const uint16_t cameraId = session.nextRequestId();
    const uint16_t rawId = session.nextRequestId();
    buildEnumerateRequest(cameraRequest, cameraId);
    buildEnumerateRequest(rawRequest, rawId);
    if (!session.send(Channel::Camera, cameraRequest, kHeaderSize) ||
        !session.send(Channel::RawFile, rawRequest, kHeaderSize))
        return reportError(session, err);

    const auto camera = session.discoveryFrom(
        session.waitForReply(Channel::Camera, cameraId, PKT_ENUMERATE),
        QStringLiteral("camera enumeration"));
    // Copied now because the raw-file wait that follows overwrites lastError.
    const ClientError cameraError = session.lastError();
    const auto raw = session.discoveryFrom(
        session.waitForReply(Channel::RawFile, rawId, PKT_ENUMERATE),
        QStringLiteral("raw-file enumeration"));
    const ClientError rawError = session.lastError();

    out << "camera server " << serverText(session, Channel::Camera) << ":\n";
    if (camera) {
        printLines(out, deviceLines(*camera, false));
        out << "  " << identityLine(camera->identity) << "\n";
    } else {
        out << "  no camera (" << cameraError.message << ")\n";
    }
    out << "raw-file server " << serverText(session, Channel::RawFile) << ":\n";
    if (raw) {
        out << "  raw files: " << raw->rawCount << "\n";
        out << "  " << identityLine(raw->identity) << "\n";
    } else {
        out << "  no raw files (" << rawError.message << ")\n";
    }
    out.flush();
    // Success when at least one server answered.
    if (camera || raw)
        return ExitOk;
    err << "arvex-client: neither server answered; a server stays silent when it has nothing "
           "to serve, so there may be no server, no camera and no raw file\n";
    err.flush();
    // When both fail, the camera's error kind decides unless it was a plain time-out, in which
    // case the raw-file kind decides. Example: a camera time-out with a raw-file network error
    // gives ExitNetwork.
    return exitFor(cameraError.kind != ClientErrorKind::TimedOut ? cameraError.kind
                                                                  : rawError.kind);
}

// The raw-file server answers information requests from its last
// enumeration, so every raw-file command enumerates first.
std::optional<int32_t> enumerateRaw(ClientSession &session, QTextStream &err)
{
    // On failure the message is printed here, with a hint added for time-outs. Callers still read
    // lastError for the exit status, so no session call may come in between.
    const auto count = session.enumerateRawFiles();
    if (!count) {
        if (session.lastError().kind == ClientErrorKind::TimedOut) {
            err << "arvex-client: " << session.lastError().message
                << "; the raw-file server stays silent when it has no raw files\n";
            err.flush();
        } else {
            reportError(session, err);
        }
    }
    return count;
}

int runRawList(ClientSession &session, QTextStream &out, QTextStream &err)
{
    const auto count = enumerateRaw(session, err);
    if (!count)
        return exitFor(session.lastError().kind);
    out << "raw files on " << serverText(session, Channel::RawFile) << ": " << *count << "\n";
    // Indexes run 0 to count - 1 from this enumeration. The first failing info request stops the
    // listing with that error, after the earlier files are already written.
    for (int32_t i = 0; i < *count; ++i) {
        const auto info = session.rawInfo(i);
        if (!info)
            return reportError(session, err);
        out << "raw file " << i << ":\n";
        printLines(out, deviceLines(*info, true));
    }
    out.flush();
    return ExitOk;
}

int runRawInfo(ClientSession &session, const ClientInvocation &inv, QTextStream &out,
               QTextStream &err)
{
    if (!enumerateRaw(session, err))
        return exitFor(session.lastError().kind);
    // parseClientArguments always sets rawIndex for raw-info, so the dereference holds.
    const auto info = session.rawInfo(*inv.rawIndex);
    if (!info)
        return reportError(session, err);
    out << "raw file " << *inv.rawIndex << ":\n";
    printLines(out, deviceLines(*info, true));
    out << "  " << identityLine(info->identity) << "\n";
    out.flush();
    return ExitOk;
}

int runOpen(ClientSession &session, const ClientInvocation &inv, QTextStream &out,
            QTextStream &err)
{
    // The server opens only what its last enumeration found.
    if (inv.raw) {
        // The selector passed to openRawFile comes from --raw, checked as 0..65535 at parse time.
        if (!enumerateRaw(session, err))
            return exitFor(session.lastError().kind);
        if (!session.openRawFile(*inv.raw))
            return reportError(session, err);
        out << "opened raw file " << *inv.raw << "\n";
    } else {
        // A camera open enumerates first. A time-out there gets its own hint and exits
        // ExitTimedOut without going through reportError.
        if (!session.enumerateCameras()) {
            if (session.lastError().kind == ClientErrorKind::TimedOut) {
                err << "arvex-client: " << session.lastError().message
                    << "; the camera server stays silent when it has no camera\n";
                err.flush();
                return ExitTimedOut;
            }
            return reportError(session, err);
        }
        // Example: without --memory the camera opens with 256 MB.
        const uint32_t memory = inv.memoryMb.value_or(kDefaultMemoryMb);
        if (!session.openCamera(memory))
            return reportError(session, err);
        out << "opened the camera (" << memory << " MB of camera memory)\n";
    }
    out.flush();
    return ExitOk;
}

int runCommand(ClientSession &session, const ClientInvocation &inv, QTextStream &out,
               QTextStream &err)
{
    // The generic command prints the reply even when its result is an error, and then returns
    // through reportError.
    const auto reply = session.command(channelOf(inv), inv.subCommand, inv.args, selectorOf(inv));
    if (!reply) {
        // A time-out on a sub-command number that has no name gets a hint, because servers stay
        // silent on sub-commands outside the protocol.
        if (session.lastError().kind == ClientErrorKind::TimedOut &&
            subCommandName(inv.subCommand).isEmpty()) {
            err << "arvex-client: " << session.lastError().message << "; sub-command "
                << inv.subCommand << " is not one of the protocol's, and a server does not "
                << "answer those\n";
            err.flush();
            return ExitTimedOut;
        }
        return reportError(session, err);
    }
    printLines(out, commandReplyLines(*reply, inv.subCommand, inv.args), "");
    out.flush();
    if (reply->header.resultOrSelector != RESULT_OK)
        return reportError(session, err);
    return ExitOk;
}

int runCameraCommand(ClientSession &session, const ClientInvocation &inv, QTextStream &out,
                     QTextStream &err)
{
    // Unlike runCommand, nothing is printed for an error result. A reply that describeCameraAnswer
    // cannot read exits ExitNetwork, the status for malformed replies.
    const auto reply = session.command(channelOf(inv), inv.subCommand, inv.args, selectorOf(inv));
    if (!reply)
        return reportError(session, err);
    if (reply->header.resultOrSelector != RESULT_OK)
        return reportError(session, err);
    const CameraCommandText text = describeCameraAnswer(inv.command, inv.subCommand, inv.args, *reply);
    if (!text.ok) {
        err << "arvex-client: " << text.error << "\n";
        err.flush();
        return ExitNetwork;
    }
    printLines(out, text.lines, "");
    out.flush();
    return ExitOk;
}

}  // namespace

// Walks the arguments from index 1, treating index 0 as the program name. It sorts positional
// words from options, then checks the command, the address and the command-specific words. *out is
// written only on success. A failure writes *error when it is given and returns false.
bool parseClientArguments(const QStringList &arguments, ClientInvocation *out, QString *error)
{
    ClientInvocation inv;
    QStringList positional;
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };

    QStringList w2dOptions;
    QStringList imageOptions;
    bool optionsEnded = false;
    for (int i = 1; i < arguments.size(); ++i) {
        QString arg = arguments.at(i);
        // A word is positional after "--", when it does not start with "-", when it is "-" alone,
        // or when a digit follows the dash. This lets negative numbers such as "-5" reach command
        // arguments.
        if (optionsEnded || !arg.startsWith(QLatin1String("-")) || arg == QLatin1String("-") ||
            (arg.size() > 1 && (arg.at(1).isDigit()))) {
            positional << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            inv.help = true;
            continue;
        }
        QString value;
        // "name=value" is split only when the "=" stands past index 2. "--raw=3" gives "--raw" and
        // "3", while "-a=1" is kept whole and then fails as an unknown option.
        const int equals = arg.indexOf(QLatin1Char('='));
        bool haveValue = false;
        if (equals > 2) {
            value = arg.mid(equals + 1);
            arg = arg.left(equals);
            haveValue = true;
        }
        // w2d and image options are stored as name/value pairs and checked once the command is
        // known. Only a missing value fails at this point.
        if (isW2dOption(arg)) {  // checked with its command, below
            if (!haveValue) {
                if (i + 1 >= arguments.size())
                    return fail(QStringLiteral("%1 needs a value").arg(arg));
                value = arguments.at(++i);
            }
            w2dOptions << arg << value;
            continue;
        }
        if (isImageOption(arg)) {  // checked with its command, below
            if (!haveValue) {
                if (i + 1 >= arguments.size())
                    return fail(QStringLiteral("%1 needs a value").arg(arg));
                value = arguments.at(++i);
            }
            imageOptions << arg << value;
            continue;
        }
        // The remaining known options all take a value, either after "=" or from the next word.
        static const QStringList withValue = {QStringLiteral("--port-base"),
                                              QStringLiteral("--timeout"), QStringLiteral("--raw"),
                                              QStringLiteral("--memory")};
        if (!withValue.contains(arg))
            return fail(QStringLiteral("unknown option %1 (see --help)").arg(arguments.at(i)));
        if (!haveValue) {
            if (i + 1 >= arguments.size())
                return fail(QStringLiteral("%1 needs a value").arg(arg));
            value = arguments.at(++i);
        }
        if (arg == QLatin1String("--port-base")) {
            const auto v = decimalIn(value, 1, 65534);
            if (!v)
                return fail(QStringLiteral("--port-base: \"%1\" is not a number from 1 to 65534")
                                .arg(value));
            // The upper bound 65534 leaves room for the raw-file server on port base + 1.
            inv.portBase = quint16(*v);
        } else if (arg == QLatin1String("--timeout")) {
            const auto v = decimalIn(value, 1, 600000);
            if (!v)
                return fail(QStringLiteral("--timeout: \"%1\" is not a number of milliseconds "
                                           "from 1 to 600000")
                                .arg(value));
            inv.timeoutMs = int(*v);
        } else if (arg == QLatin1String("--raw")) {
            const auto v = decimalIn(value, 0, 65535);
            if (!v)
                return fail(
                    QStringLiteral("--raw: \"%1\" is not a raw-file number from 0 to 65535")
                        .arg(value));
            inv.raw = int(*v);
        } else {
            // --memory accepts the full unsigned 32-bit range, including 0.
            const auto v = decimalIn(value, 0, 0xFFFFFFFFLL);
            if (!v)
                return fail(QStringLiteral("--memory: \"%1\" is not a number of megabytes")
                                .arg(value));
            inv.memoryMb = uint32_t(*v);
        }
    }

    // --help wins over everything: the rest of the command line is not checked.
    if (inv.help) {
        *out = inv;
        return true;
    }
    if (positional.isEmpty())
        return fail(QStringLiteral("no command given (see --help)"));
    inv.command = positional.takeFirst();
    if (!commandList().contains(inv.command) && !isCameraCommand(inv.command) &&
        !isW2dCommand(inv.command) && !isImageCommand(inv.command))
        return fail(QStringLiteral("unknown command \"%1\" (see --help)").arg(inv.command));
    // "w2d start ADDRESS": the action may come before the address.
    if ((inv.command == QLatin1String("w2d") || inv.command == QLatin1String("grab")) &&
        positional.size() >= 2 &&
        !isStrictIPv4(positional.at(0)))
        positional.swapItemsAt(0, 1);
    // An option belonging to another command family fails here, naming the first such option.
    if (!w2dOptions.isEmpty() && !isW2dCommand(inv.command))
        return fail(QStringLiteral("%1 takes no %2").arg(inv.command, w2dOptions.first()));
    if (!imageOptions.isEmpty() && !isImageCommand(inv.command))
        return fail(QStringLiteral("%1 takes no %2").arg(inv.command, imageOptions.first()));
    // For w2d and grab, the first two words were swapped when the first is not an IPv4 address.
    // "w2d start ADDRESS" and "w2d ADDRESS start" therefore both leave the address first.
    if (positional.isEmpty())
        return fail(QStringLiteral("%1: the server's IPv4 address is missing").arg(inv.command));
    inv.address = positional.takeFirst();
    if (!isStrictIPv4(inv.address))
        return fail(QStringLiteral("\"%1\" is not an IPv4 address").arg(inv.address));

    // --raw is allowed only on commands that can address a raw file. --memory is allowed only on
    // open, and never together with --raw.
    const QString &c = inv.command;
    const bool takesRaw = c == QLatin1String("open") || c == QLatin1String("close") ||
                          c == QLatin1String("nop") || c == QLatin1String("command") ||
                          isCameraCommand(c) || isImageCommand(c);
    if (inv.raw && !takesRaw)
        return fail(QStringLiteral("%1 takes no --raw").arg(c));
    if (inv.memoryMb && c != QLatin1String("open"))
        return fail(QStringLiteral("%1 takes no --memory").arg(c));
    if (inv.memoryMb && inv.raw)
        return fail(QStringLiteral("open: --memory is for the camera, --raw for a raw file; "
                                   "give one"));

    if (c == QLatin1String("raw-info")) {
        if (positional.size() != 1)
            return fail(QStringLiteral("raw-info needs one raw-file index"));
        // The range 0..0x7FFFFFFF keeps the index within int32_t.
        const auto v = decimalIn(positional.at(0), 0, 0x7FFFFFFF);
        if (!v)
            return fail(QStringLiteral("raw-info: \"%1\" is not a raw-file index")
                            .arg(positional.at(0)));
        inv.rawIndex = int32_t(*v);
    } else if (c == QLatin1String("command")) {
        if (positional.isEmpty())
            return fail(QStringLiteral("command needs a sub-command (number or name)"));
        const auto sub = subCommandFromText(positional.takeFirst());
        if (!sub)
            return fail(QStringLiteral("command: unknown sub-command (see --help)"));
        inv.subCommand = *sub;
        // After the sub-command, at most kClientMaxCommandArgs words follow, and each must pass
        // parseWireNumber.
        if (positional.size() > kClientMaxCommandArgs)
            return fail(QStringLiteral("command: at most %1 arguments").arg(kClientMaxCommandArgs));
        for (const QString &text : positional) {
            const auto v = parseWireNumber(text);
            if (!v)
                return fail(QStringLiteral("command: \"%1\" is not a 32-bit number").arg(text));
            inv.args << *v;
        }
    } else if (isW2dCommand(c)) {
        // The remaining words are followed by the option pairs, and parseW2dCommand checks them
        // now, so a bad line fails as a usage error before any session starts.
        inv.words = positional + w2dOptions;
        QString why;
        if (!parseW2dCommand(c, inv.words, &why))
            return fail(why);
    } else if (isImageCommand(c)) {
        inv.words = positional + imageOptions;
        QString why;
        if (!parseImageCommand(c, inv.words, &why))
            return fail(why);
    } else if (isCameraCommand(c)) {
        QString why;
        if (!parseCameraCommand(c, positional, &inv.subCommand, &inv.args, &why))
            return fail(why);
    } else if (!positional.isEmpty()) {
        return fail(QStringLiteral("%1: unexpected argument \"%2\"").arg(c, positional.at(0)));
    }

    *out = inv;
    return true;
}

// Packs "name=number" entries into lines starting with three spaces and kept within 78 characters.
// The length check comes before appending, so an entry that does not fit starts a new line.
QString clientHelp()
{
    QString names;
    int count = 0;
    const SubCommandName *table = subCommandNames(&count);
    QString line = QStringLiteral("   ");
    for (int i = 0; i < count; ++i) {
        const QString entry = QStringLiteral(" %1=%2").arg(table[i].name).arg(table[i].number);
        if (line.size() + entry.size() > 78) {
            names += line + QLatin1Char('\n');
            line = QStringLiteral("   ");
        }
        line += entry;
    }
    names += line + QLatin1Char('\n');

    return QStringLiteral(
               "Usage: arvex-client [--port-base N] [--timeout MS] COMMAND ADDRESS [ARGS]\n"
               "Talks to an Arvex Remote Control server at the IPv4 ADDRESS: the camera\n"
               "server on the port base, the raw-file server on the port base + 1.\n"
               "\n"
               "Commands:\n"
               "  discover ADDRESS           ask both servers who they are: the camera's\n"
               "                             description and the number of raw files\n"
               "  raw-list ADDRESS           list every raw file with its information\n"
               "  raw-info ADDRESS N         information on raw file N (index from 0)\n"
               "  open ADDRESS [--memory MB] open the camera, allocating MB of camera memory\n"
               "                             (default 256)\n"
               "  open ADDRESS --raw N       open raw file N on the raw-file server\n"
               "  close ADDRESS [--raw N]    close the camera, or raw file N\n"
               "  nop ADDRESS [--raw N]      a no-operation round trip\n"
               "  command ADDRESS SUB [ARGS...] [--raw N]\n"
               "                             send any sub-command (number or name) with\n"
               "                             32-bit arguments (decimal, 0x hex, or negative;\n"
               "                             the first goes to offset 16); prints the\n"
               "                             acknowledgement or the reply's values\n") +
           cameraCommandHelp() + w2dCommandHelp() + imageCommandHelp() +
           QStringLiteral(
               "Raw-file commands enumerate the raw files first; open enumerates the\n"
               "cameras first (a server opens only what its last enumeration found).\n"
               "A server does not answer when it has nothing to report (no camera, no raw\n"
               "file, a refused open, an unknown sub-command): that shows as a time-out.\n"
               "\n"
               "Options:\n"
               "  --port-base N   port of the camera server (1 to 65534, default 1030)\n"
               "  --timeout MS    how long to wait for each reply (default 1000)\n"
               "  --raw N         address raw file N on the raw-file server (0 to 65535)\n"
               "  --memory MB     camera memory to allocate at open\n"
               "  --help, -h      show this text\n"
               "\n"
               "Sub-command names:\n") +
           names +
           QStringLiteral(
               "\n"
               "Exit status: 0 success; 1 no reply within the time-out; 2 bad command line;\n"
               "3 the server answered with an error result; 4 socket error or malformed\n"
               "reply; 5 address refused (ARVEX_CLIENT_LOOPBACK_ONLY=1, set by the tests,\n"
               "allows 127.0.0.0/8 only); 6 the output file could not be written.\n");
}

// Starts a session from the invocation's options and exits with its error if that fails. A receive
// buffer cut by the system limit only produces a note. Commands are then dispatched by name. After
// parseClientArguments, the only command left for the final runCommand is "command".
int runClient(const ClientInvocation &inv, QTextStream &out, QTextStream &err)
{
    SessionOptions options;
    options.server = QHostAddress(inv.address);
    options.portBase = inv.portBase;
    options.timeoutMs = inv.timeoutMs;
    options.loopbackOnly = inv.loopbackOnly;
    ClientSession session;
    if (!session.start(options))
        return reportError(session, err);
    if (session.receiveBufferCut()) {
        err << "arvex-client: note: the system limit cut the receive buffer to "
            << session.receiveBufferBytes() << " bytes (asked " << options.receiveBufferBytes
            << "); raise net.core.rmem_max for large images\n";
        err.flush();
    }

    const QString &c = inv.command;
    if (c == QLatin1String("discover"))
        return runDiscover(session, out, err);
    if (c == QLatin1String("raw-list"))
        return runRawList(session, out, err);
    if (c == QLatin1String("raw-info"))
        return runRawInfo(session, inv, out, err);
    if (c == QLatin1String("open"))
        return runOpen(session, inv, out, err);
    if (c == QLatin1String("close")) {
        if (!session.close(channelOf(inv), selectorOf(inv)))
            return reportError(session, err);
        out << (inv.raw ? QStringLiteral("closed raw file %1\n").arg(*inv.raw)
                        : QStringLiteral("closed the camera\n"));
        out.flush();
        return ExitOk;
    }
    if (c == QLatin1String("nop")) {
        if (!session.nop(channelOf(inv), selectorOf(inv)))
            return reportError(session, err);
        out << "nop acknowledged by " << serverText(session, channelOf(inv)) << "\n";
        out.flush();
        return ExitOk;
    }
    if (isCameraCommand(c))
        return runCameraCommand(session, inv, out, err);
    if (isImageCommand(c)) {
        // The words were already accepted by parseClientArguments, so a failure here exits
        // ExitUsage without printing anything.
        const auto parsed = parseImageCommand(c, inv.words, nullptr);
        if (!parsed)
            return ExitUsage;
        return runImageCommand(session, *parsed, inv.raw, out, err);
    }
    if (isW2dCommand(c)) {
        QString why;
        const auto parsed = parseW2dCommand(c, inv.words, &why);
        if (!parsed) {
            err << "arvex-client: " << why << "\n";
            err.flush();
            return ExitUsage;
        }
        // w2d errors come back as a ClientError and map through exitFor just like session errors.
        const ClientError error = runW2dCommand(session, *parsed, out);
        if (error.kind == ClientErrorKind::None)
            return ExitOk;
        err << "arvex-client: " << error.message << "\n";
        err.flush();
        return exitFor(error.kind);
    }
    return runCommand(session, inv, out, err);
}
