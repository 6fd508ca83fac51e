// arvex-client's command line through QCommandLineParser: one option table
// for the parser, the checks and --help.
#include "clientcli.h"

#include "cameracommands.h"
#include "clinumbers.h"
#include "imagecommands.h"
#include "sessioncommands.h"
#include "w2dcommands.h"

#include "textvalues.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

// Marks a word that starts with '-' but is a number, so that the parser
// takes it for a value, not for an option.
const QChar kNumberMark(0xE000);

// One row of the option table that feeds the parser, the checks and --help. Rows with commandOwn
// set are copied as raw text into ClientInvocation::options, where the command checks them. The
// other rows are read and range-checked by readGlobals (port-base, timeout, raw, memory) or only
// tested with isSet (json, verbose).
struct OptionDef {
    QString name;
    QString valueName;  // empty: a flag
    QString help;
    bool commandOwn;    // checked by the command (its words and options)
};

// The vector is built once, on the first call, as a function-local static. addOptions, readGlobals
// and clientHelp therefore all walk the same rows in the same order, and --help lists the options
// in the order given here.
const QVector<OptionDef> &optionDefs()
{
    // A SessionOptions is built on every call, but only the first call reads it, to fill the
    // defaults into the help strings. Those defaults follow the library's own values, so the help
    // text cannot drift from them.
    const arvex::SessionOptions defaults;
    static const QVector<OptionDef> defs = {
        {"port-base", "N", QStringLiteral("port of the camera server; the raw-file server is on "
                                          "N + 1 (1 to 65534, default %1)")
                               .arg(defaults.portBase), false},
        {"timeout", "MS", QStringLiteral("how long to wait for each reply, 1 to %1 (default %2)")
                              .arg(arvex::kMaxTimeoutMs)
                              .arg(defaults.timeoutMs), false},
        {"raw", "N", "address raw file N on the raw-file server (0 to 65535)", false},
        {"memory", "MB", QStringLiteral("camera memory to allocate at open (default %1)")
                             .arg(arvex::kDefaultMemoryMb), false},
        {"json", "", "print one JSON object for scripts (records of long commands as JSON "
                     "lines); docs/client-cli.md has each command's fields", false},
        {"verbose", "", "print the raw words of the answers too", false},
        {"source", "S", "read: 0 a live image, 1 and 2 frame K of the memory recording or raw "
                        "file", true},
        {"index", "K", "read: the frame", true},
        {"frames", "A..B", "read: frames A to B of the memory recording or raw file; grab start: "
                           "frames to record (0: until the memory is full)", true},
        {"count", "N", "read: N live images; save-raw: frames to save (0: to the end)", true},
        {"packet-size", "B", QStringLiteral("read, stream: whole datagrams of B bytes, %1 to %2 "
                                            "(default %3)")
                                 .arg(arvex::kMinPacketSize)
                                 .arg(arvex::kMaxPacketSize)
                                 .arg(defaults.packetSize), true},
        {"out", "FILE", "read, stream: the file to write, by extension .png, .tif, .raw or .jpg; "
                        "%04d in the name stands for the frame number", true},
        {"rounds", "R", QStringLiteral("read, stream: ask for lost segments again up to R times, "
                                       "0 to %1 (default %2)")
                            .arg(arvex::kMaxResendRounds)
                            .arg(defaults.resendRounds), true},
        {"seconds", "S", "stream: stop after S seconds (default: at Ctrl-C)", true},
        {"trigger", "B", "grab start: the trigger position", true},
        {"folder", "PATH", "w2d start: the recording's folder below each volume; w2d stop: "
                           "look the recording up", true},
        {"volumes", "D,E", "w2d start: up to four volume letters (default: the server's first)",
         true},
        {"options", "N", "w2d start: the options word for the driver", true},
        {"watch", "SECONDS", "w2d progress: report every half second for this long", true},
        {"from", "A", "save-raw: the first memory frame", true},
        {"folder-chars", "N", "save-raw: the first N characters of the path name the new "
                              "download folder", true},
    };
    // Returns a reference to the static vector, which lives until the program ends.
    return defs;
}

void addOptions(QCommandLineParser &parser)
{
    // With ParseAsLongOptions, "-timeout" is read as --timeout rather than as the letters t, i, m
    // and so on. The same rule would read "-1" as an unknown option named "1", which is why
    // parseClientArguments marks negative numbers first.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionDef &o : optionDefs()) {
        QCommandLineOption option(o.name, o.help);
        // An empty valueName makes the option a flag with no value, so isSet alone answers for it
        // (json, verbose).
        if (!o.valueName.isEmpty())
            option.setValueName(o.valueName);
        parser.addOption(option);
    }
    // help and version are added outside the table, so readGlobals' commandOwn loop never copies
    // them into the command's options.
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("show this text")));
    parser.addOption(QCommandLineOption(QStringLiteral("version"),
                                        QStringLiteral("show the program's version")));
}

// Removes the kNumberMark that parseClientArguments put in front of a negative number. Every
// option value and positional word passes through here before it is read, so the mark never
// reaches a number parser. Text without the mark comes back unchanged.
QString unmarked(QString text)
{
    if (text.startsWith(kNumberMark))
        text.remove(0, 1);
    return text;
}

// Stores the message only when error is non-null and always returns false, so a caller can end
// with "return fail(error, ...)".
bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

// Names the first unknown option with one dash for a one-letter name and two dashes otherwise: an
// unknown "x" shows as "-x" and "colour" as "--colour". Any other parse failure, such as a missing
// value, keeps Qt's own error text.
QString parserError(const QCommandLineParser &parser)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty())
        return parser.errorText();
    const QString &name = unknown.first();
    return QStringLiteral("unknown option %1%2 (see --help)")
        .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
}

// --port-base, --timeout, --raw, --memory.
bool readGlobals(const QCommandLineParser &parser, ClientInvocation &inv, QString *error)
{
    // Strips the mark from the value, so "--timeout -5" reaches decimalIn as "-5". It then fails
    // the range check with a message quoting "-5", instead of being taken for an option.
    auto value = [&](const char *name) { return unmarked(parser.value(QLatin1String(name))); };
    if (parser.isSet(QStringLiteral("port-base"))) {
        // The top is 65534 and not 65535 because the raw-file server listens on N + 1, and that
        // port must still fit 16 bits.
        const auto v = decimalIn(value("port-base"), 1, 65534);
        if (!v)
            return fail(error, QStringLiteral("--port-base: \"%1\" is not a number from 1 to 65534")
                                   .arg(value("port-base")));
        inv.portBase = quint16(*v);
    }
    if (parser.isSet(QStringLiteral("timeout"))) {
        const auto v = decimalIn(value("timeout"), 1, arvex::kMaxTimeoutMs);
        if (!v)
            return fail(error, QStringLiteral("--timeout: \"%1\" is not a number of milliseconds "
                                              "from 1 to %2")
                                   .arg(value("timeout"))
                                   .arg(arvex::kMaxTimeoutMs));
        inv.timeoutMs = int(*v);
    }
    if (parser.isSet(QStringLiteral("raw"))) {
        const auto v = decimalIn(value("raw"), 0, 65535);
        if (!v)
            return fail(error, QStringLiteral("--raw: \"%1\" is not a raw-file number from 0 to "
                                              "65535")
                                   .arg(value("raw")));
        inv.raw = int(*v);
    }
    if (parser.isSet(QStringLiteral("memory"))) {
        // The range is 0 to 2^32 - 1, so the cast to uint32_t below cannot truncate.
        const auto v = decimalIn(value("memory"), 0, 0xFFFFFFFFLL);
        if (!v)
            return fail(error, QStringLiteral("--memory: \"%1\" is not a number of megabytes")
                                   .arg(value("memory")));
        inv.memoryMb = uint32_t(*v);
    }
    // Command-owned options are copied as text without any check here. readCommand later rejects
    // the ones this command does not take, and the command's own check judges their values.
    for (const OptionDef &o : optionDefs()) {
        if (o.commandOwn && parser.isSet(o.name))
            inv.options.insert(o.name, unmarked(parser.value(o.name)));
    }
    inv.json = parser.isSet(QStringLiteral("json"));
    inv.verbose = parser.isSet(QStringLiteral("verbose"));
    return true;
}

// The first word of "w2d start ADDRESS" and "grab stop ADDRESS".
bool isActionWord(const QString &command, const QString &word)
{
    // w2d has three action words and grab has two; every other command has none.
    if (command == QLatin1String("w2d"))
        return word == QLatin1String("start") || word == QLatin1String("stop") ||
               word == QLatin1String("progress");
    if (command == QLatin1String("grab"))
        return word == QLatin1String("start") || word == QLatin1String("stop");
    return false;
}

// "w2d start ADDRESS" and "w2d ADDRESS start" both work; so does a
// mistyped action before a dotted quad, which then reads as the action.
bool actionBeforeAddress(const QString &command, const QStringList &words)
{
    if (words.size() < 2 || (command != QLatin1String("w2d") && command != QLatin1String("grab")))
        return false;
    return isActionWord(command, words.at(0)) ||
           (!isActionWord(command, words.at(1)) && ipv4FromText(words.at(1)).has_value());
}

bool isKnownCommand(const QString &command)
{
    return isSessionCommand(command) || isCameraCommand(command) || isImageCommand(command) ||
           isW2dCommand(command);
}

// The command's own checks of its words and options.
QString commandProblem(const ClientInvocation &inv)
{
    // readCommand calls this only after isKnownCommand has passed, so the final fallthrough only
    // ever receives w2d commands.
    if (isSessionCommand(inv.command))
        return sessionCommandProblem(inv);
    if (isCameraCommand(inv.command))
        return cameraCommandProblem(inv);
    if (isImageCommand(inv.command))
        return imageCommandProblem(inv);
    return w2dCommandProblem(inv);
}

// Only image and w2d commands take command-owned options. On any other command, every such option
// is a usage error.
bool takesOption(const QString &command, const QString &option)
{
    return (isImageCommand(command) && isImageOption(option)) ||
           (isW2dCommand(command) && isW2dOption(option));
}

// --raw is allowed only for these four names and for camera and image commands.
bool takesRaw(const QString &c)
{
    return c == QLatin1String("open") || c == QLatin1String("close") ||
           c == QLatin1String("nop") || c == QLatin1String("command") || isCameraCommand(c) ||
           isImageCommand(c);
}

bool readCommand(QStringList positional, ClientInvocation &inv, QString *error)
{
    // The positional words are, in order: the command, the address (after any swap) and the
    // command's own words.
    if (positional.isEmpty())
        return fail(error, QStringLiteral("no command given (see --help)"));
    inv.command = positional.takeFirst();
    if (!isKnownCommand(inv.command))
        return fail(error, QStringLiteral("unknown command \"%1\" (see --help)").arg(inv.command));
    // The swap must come before the address is taken, so that "w2d start ADDRESS" picks the
    // address and not "start".
    if (actionBeforeAddress(inv.command, positional))
        positional.swapItemsAt(0, 1);
    if (positional.isEmpty())
        return fail(error, QStringLiteral("%1: the server's address is missing").arg(inv.command));
    inv.address = positional.takeFirst();
    const QString bad = addressProblem(inv.address);
    if (!bad.isEmpty())
        return fail(error, bad);
    inv.words = positional;
    // Each command-owned option given must be one this command takes. The first one that is not
    // ends the parse with a usage error.
    for (auto it = inv.options.cbegin(); it != inv.options.cend(); ++it) {
        if (!takesOption(inv.command, it.key()))
            return fail(error, QStringLiteral("%1 takes no --%2").arg(inv.command, it.key()));
    }
    // raw and memoryMb are optionals, so these tests ask whether the option was given, not whether
    // its value is non-zero. "--raw 0" and "--memory 0" both count.
    if (inv.raw && !takesRaw(inv.command))
        return fail(error, QStringLiteral("%1 takes no --raw").arg(inv.command));
    if (inv.memoryMb && inv.command != QLatin1String("open"))
        return fail(error, QStringLiteral("%1 takes no --memory").arg(inv.command));
    // Only open can reach this test, because the --memory check above has already refused every
    // other command.
    if (inv.memoryMb && inv.raw)
        return fail(error, QStringLiteral("open: --memory is for the camera, --raw for a raw file; "
                                          "give one"));
    // The command's own checks of its words and option values run last, after all the generic
    // checks have passed.
    const QString problem = commandProblem(inv);
    if (!problem.isEmpty())
        return fail(error, problem);
    return true;
}

}  // namespace

bool parseClientArguments(const QStringList &arguments, ClientInvocation *out, QString *error)
{
    QStringList marked = arguments;
    // Starts at 1 to skip the program name. Words such as "-1" get a private-use character in
    // front, so the parser treats them as values or positional words. In "set-param ADDRESS 500
    // -1", the "-1" would otherwise be an unknown option "1". "-x" and "--timeout" are not marked.
    for (int i = 1; i < marked.size(); ++i) {
        if (isNegativeNumber(marked.at(i)))
            marked[i].prepend(kNumberMark);
    }
    QCommandLineParser parser;
    addOptions(parser);
    if (!parser.parse(marked))
        return fail(error, parserError(parser));
    ClientInvocation inv;
    inv.help = parser.isSet(QStringLiteral("help"));
    inv.version = parser.isSet(QStringLiteral("version"));
    // --help or --version ends parsing at once, so no other option, command or address is checked.
    // "arvex-client --help bogus" still succeeds, and the error text is left untouched.
    if (inv.help || inv.version) {
        *out = inv;
        return true;
    }
    if (!readGlobals(parser, inv, error))
        return false;
    QStringList positional;
    // Removes the marks from the positional words, so that "-1" reaches the command as "-1".
    for (const QString &word : parser.positionalArguments())
        positional << unmarked(word);
    if (!readCommand(positional, inv, error))
        return false;
    *out = inv;
    return true;
}

QString clientVersion()
{
    return QStringLiteral("arvex-client %1\n").arg(QLatin1String(arvex::version()));
}

QString clientHelp()
{
    QCommandLineParser parser;
    addOptions(parser);
    // Packs the "name=number" entries into lines that each start with three spaces, and begins a
    // new line before an entry that would make the current one longer than 78 characters.
    QString names;
    QString line = QStringLiteral("   ");
    for (const auto &[number, name] : arvex::subCommandNames()) {
        const QString entry = QStringLiteral(" %1=%2").arg(QString::fromStdString(name)).arg(number);
        if (line.size() + entry.size() > 78) {
            names += line + QLatin1Char('\n');
            line = QStringLiteral("   ");
        }
        line += entry;
    }
    // The last, partly filled line is always appended. With no sub-commands at all it is just
    // three spaces.
    names += line + QLatin1Char('\n');
    // Keeps only Qt's option listing: the text before the "Options:" heading, including Qt's own
    // usage line, is cut away because the hand-written usage below replaces it.
    QString options = parser.helpText();
    const int from = options.indexOf(QLatin1String("Options:"));
    options = options.mid(from, options.indexOf(QLatin1String("Arguments:")) - from);
    return QStringLiteral(
               "Usage: arvex-client [options] COMMAND ADDRESS [ARGS...]\n"
               "Talks to an Arvex Remote Control server at ADDRESS (an IPv4 address or a host\n"
               "name such as localhost): the camera server on the port base, the raw-file\n"
               "server on the port base + 1.\n"
               "\n"
               "The workflow: open the camera, set with read-back, read or stream, close:\n"
               "  arvex-client open localhost\n"
               "  arvex-client set localhost bits=12 width=640 height=480\n"
               "  arvex-client read localhost --out live.png\n"
               "  arvex-client grab start localhost --frames 50\n"
               "  arvex-client read localhost --frames 0..49 --out frame%04d.tif\n"
               "  arvex-client stream localhost --seconds 10\n"
               "  arvex-client close localhost\n"
               "Each set is read back: what the camera decided is printed, and a value it did\n"
               "not take is exit status 4. Commands on a camera that is not open are refused.\n"
               "\n"
               "Commands:\n") +
           sessionCommandHelp() + cameraCommandHelp() + w2dCommandHelp() + imageCommandHelp() +
           QStringLiteral(
               "Raw-file commands enumerate the raw files first; open enumerates the\n"
               "cameras first (a server opens only what its last enumeration found).\n"
               "A server does not answer when it has nothing to report (no camera, no raw\n"
               "file, a refused open, an unknown sub-command): that shows as a time-out.\n"
               "Numbers may be negative (\"set-param ADDRESS 500 -1\"); options may come\n"
               "anywhere, as --name VALUE or --name=VALUE.\n"
               "\n") +
           options +
           QStringLiteral("Sub-command names:\n") + names +
           QStringLiteral(
               "\n"
               "Exit status: 0 success; 1 no reply within the time-out, or image segments\n"
               "still missing; 2 bad command line; 3 the server refused (an error result, such\n"
               "as 9 for a camera that is not open); 4 acknowledged, but the camera decided\n"
               "otherwise (read back: a value it did not take, a recording that did not\n"
               "start); 5 address refused (ARVEX_CLIENT_LOOPBACK_ONLY=1, set by the tests,\n"
               "allows 127.0.0.0/8 only); 6 the output file could not be written (or not in\n"
               "that format); 7 socket error, unknown host or malformed reply.\n");
}
