// Discovery and session commands of arvex-client on the client API.
#include "sessioncommands.h"

#include "clinumbers.h"
#include "replytext.h"

#include <QJsonArray>

#include <optional>
#include <utility>

namespace {

// Gives the human line and the JSON "error" field the same text for a failed server.
QString message(const arvex::Error &error) { return QString::fromStdString(error.message); }

// The raw-file server listens one port above the camera server. For example, a port base of 5000
// reports 5000 for the camera and 5001 for raw files.
QJsonObject serverJson(const CliContext &c, bool rawFile)
{
    return QJsonObject{{QStringLiteral("address"), QString::fromStdString(c.session.serverAddress())},
                       {QStringLiteral("port"),
                        c.session.options().portBase + (rawFile ? 1 : 0)}};
}

// Raw file `number` as the server lists it; when it cannot be had, the exit
// status in `status`, and the message says how many the server lists.
std::optional<arvex::DeviceDescription> listedRawFile(CliContext &c, int32_t number, int *status)
{
    // The count is asked for before the file itself so that a refused number can be answered with
    // how many files exist. If the count cannot be had, its own error is the failure and the file
    // is never asked for.
    const auto count = c.session.rawFileCount();
    if (!count) {
        *status = c.fail(count.error());
        return std::nullopt;
    }
    auto info = c.session.rawFileInfo(number);
    // The plural follows the count: 1 gives "lists 1 raw file" and 3 gives "lists 3 raw files".
    // The numbering starts at 0, the same numbering that raw-list, raw-info and open --raw use.
    if (!info) {
        *status = c.fail(info.error(),
                         QStringLiteral("The raw-file server lists %1 raw file%2 (numbers from 0).")
                             .arg(*count)
                             .arg(*count == 1 ? QString() : QStringLiteral("s")));
        return std::nullopt;
    }
    return std::move(*info);
}

// A single discover call covers both servers. Only a failure of the call itself ends the command.
// A server that does not answer is reported in its own section as "no camera" or "no raw files",
// with the reason, and the other server is still shown.
int runDiscover(CliContext &c)
{
    const auto found = c.session.discover();
    if (!found)
        return c.fail(found.error());
    CliOutput &o = c.out;
    o.line(QStringLiteral("camera server %1:").arg(c.serverText(false)));
    QJsonObject camera = serverJson(c, false);
    // The camera's description and its server's identity are both printed two spaces in, and kept
    // under "camera" and "server" in that server's JSON object.
    if (found->camera) {
        const Described d = cameraDescribed(*found->camera);
        const Described id = identityDescribed(found->camera->server);
        show(o, d, QStringLiteral("  "));
        show(o, id, QStringLiteral("  "));
        camera.insert(QStringLiteral("camera"), d.json);
        camera.insert(QStringLiteral("server"), id.json);
    } else {
        o.line(QStringLiteral("  no camera (%1)").arg(message(found->cameraError)));
        // The key is set to null rather than left out, so a JSON reader always finds "camera", and
        // "error" explains why it is empty.
        camera.insert(QStringLiteral("camera"), QJsonValue());
        camera.insert(QStringLiteral("error"), message(found->cameraError));
    }
    o.line(QStringLiteral("raw-file server %1:").arg(c.serverText(true)));
    QJsonObject raw = serverJson(c, true);
    // The raw-file count and the raw-file server's identity are read together, and the count
    // itself goes to the JSON as "rawFiles".
    if (found->rawFiles) {
        const Described id = identityDescribed(*found->rawFileServer);
        o.line(QStringLiteral("  raw files: %1").arg(*found->rawFiles));
        show(o, id, QStringLiteral("  "));
        raw.insert(QStringLiteral("rawFiles"), *found->rawFiles);
        raw.insert(QStringLiteral("server"), id.json);
    } else {
        o.line(QStringLiteral("  no raw files (%1)").arg(message(found->rawFileError)));
        raw.insert(QStringLiteral("rawFiles"), QJsonValue());
        raw.insert(QStringLiteral("error"), message(found->rawFileError));
    }
    // Both server objects are attached only after both sections are printed. Each therefore
    // appears once, in full, in the JSON.
    o.set(QStringLiteral("cameraServer"), camera);
    o.set(QStringLiteral("rawFileServer"), raw);
    return o.done();
}

// Each file is numbered by its position in the list, from 0, which is the number raw-info and open
// --raw expect. An empty list prints only the header with 0 and an empty array.
int runRawList(CliContext &c)
{
    const auto files = c.session.rawFiles();
    if (!files)
        return c.fail(files.error());
    CliOutput &o = c.out;
    o.line(QStringLiteral("raw files on %1: %2").arg(c.serverText(true)).arg(files->size()));
    QJsonArray list;
    for (size_t i = 0; i < files->size(); ++i) {
        const Described d = rawFileDescribed(int32_t(i), files->at(i));
        show(o, d);
        list.append(d.json);
    }
    o.set(QStringLiteral("rawFileServer"), serverJson(c, true));
    o.set(QStringLiteral("rawFiles"), list);
    return o.done();
}

int runRawInfo(CliContext &c, int32_t index)
{
    // The server answers from its last enumeration.
    int status = 0;
    // On failure listedRawFile has already reported the error and set the exit status, so that
    // status is returned as it stands.
    const std::optional<arvex::DeviceDescription> info = listedRawFile(c, index, &status);
    if (!info)
        return status;
    // The file's description is printed flush left, and the identity of the server that lists it
    // is printed two spaces in beneath it.
    const Described d = rawFileDescribed(index, *info);
    const Described id = identityDescribed(info->server);
    show(c.out, d);
    show(c.out, id, QStringLiteral("  "));
    c.out.set(QStringLiteral("rawFile"), d.json);
    c.out.set(QStringLiteral("server"), id.json);
    return c.out.done();
}

int runOpenCamera(CliContext &c)
{
    CliOutput &o = c.out;
    // Without --memory, the size asked for is kDefaultMemoryMb. The same value is reported back as
    // "memoryMbAsked".
    const uint32_t memory = c.inv.memoryMb.value_or(arvex::kDefaultMemoryMb);
    // Described before the open: an enumeration after it would show the
    // session as waiting in the server's window.
    const auto camera = c.session.describeCamera();
    // If the description fails, openCamera is never called, so a failed describe leaves nothing
    // opened.
    if (!camera)
        return c.fail(camera.error());
    if (const arvex::Status s = c.session.openCamera(memory); !s)
        return c.fail(s.error());
    const Described d = cameraDescribed(*camera);
    o.line(QStringLiteral("opened the camera on %1").arg(c.serverText(false)));
    show(o, d, QStringLiteral("  "));
    o.set(QStringLiteral("target"), QStringLiteral("camera"));
    o.set(QStringLiteral("camera"), d.json);
    o.set(QStringLiteral("memoryMbAsked"), qint64(memory));
    // What the camera holds now, read back.
    QJsonObject format;
    QStringList parts;
    // The format is read back from the camera rather than assumed. If any of the three reads
    // fails, the command fails there, after the camera has already been opened, and no close is
    // sent.
    for (const char *name : {"width", "height", "bits"}) {
        const auto value = c.session.getSetting(std::string(name));
        if (!value)
            return c.fail(value.error());
        format.insert(QLatin1String(name), qint64(*value));
    }
    // The printed line takes its numbers back out of the JSON object, so the text and the "format"
    // field always agree.
    o.line(QStringLiteral("  format now: %1 x %2 at %3 bits")
               .arg(format.value(QStringLiteral("width")).toInt())
               .arg(format.value(QStringLiteral("height")).toInt())
               .arg(format.value(QStringLiteral("bits")).toInt()));
    o.set(QStringLiteral("format"), format);
    const auto status = c.session.status();
    if (!status)
        return c.fail(status.error());
    // Word 2 of the status reply is reported as the number of frames the asked memory holds at the
    // format just read.
    o.line(QStringLiteral("  camera memory: %1 MB asked; holds %2 frames at this format")
               .arg(memory)
               .arg((*status)[2]));
    o.set(QStringLiteral("memoryFrames"), qint64((*status)[2]));
    return o.done();
}

int runOpenRawFile(CliContext &c, int number)
{
    CliOutput &o = c.out;
    int status = 0;
    // The file is looked up in the list before the open. A number outside the list then fails with
    // the count message, and openRawFile is never sent.
    const std::optional<arvex::DeviceDescription> info = listedRawFile(c, number, &status);
    if (!info)
        return status;
    if (const arvex::Status s = c.session.openRawFile(number); !s)
        return c.fail(s.error());
    const Described d = rawFileDescribed(number, *info);
    o.line(QStringLiteral("opened on %1:").arg(c.serverText(true)));
    show(o, d, QStringLiteral("  "));
    o.set(QStringLiteral("target"), QStringLiteral("raw file"));
    o.set(QStringLiteral("rawFile"), d.json);
    return o.done();
}

int runClose(CliContext &c)
{
    // The server acknowledges a close whatever was open: ask first.
    const bool wasOpen = !c.targetClosed();
    // wasOpen must be taken before the close, since afterwards the target would read as closed in
    // either case. The close is sent even when nothing was open, because the server acknowledges
    // it anyway.
    if (const arvex::Status s = c.session.close(); !s)
        return c.fail(s.error());
    c.out.line(wasOpen ? QStringLiteral("closed %1").arg(c.targetText())
                       : QStringLiteral("%1 was not open; nothing to close").arg(c.targetText()));
    // The target follows --raw, and "number" is added only when a raw file was named.
    c.out.set(QStringLiteral("target"), c.inv.raw ? QStringLiteral("raw file")
                                                  : QStringLiteral("camera"));
    if (c.inv.raw)
        c.out.set(QStringLiteral("number"), *c.inv.raw);
    c.out.set(QStringLiteral("wasOpen"), wasOpen);
    return c.out.done();
}

int runCommand(CliContext &c)
{
    const ClientInvocation &inv = c.inv;
    // This relies on sessionCommandProblem having accepted the words. The sub-command and each
    // argument are dereferenced without a check.
    const uint32_t sub = *subCommandFromText(inv.words.at(0));
    std::vector<uint32_t> args;
    for (int i = 1; i < inv.words.size(); ++i)
        args.push_back(*parseWireNumber(inv.words.at(i)));
    const auto answer = c.session.command(sub, args);
    if (!answer) {
        arvex::Error e = answer.error();
        // Only a timeout on a sub-command with no protocol name gets the extra hint. Every other
        // error is passed on unchanged.
        if (e.kind == arvex::ErrorKind::TimedOut && arvex::subCommandName(sub).empty())
            e.message += "; sub-command " + std::to_string(sub) +
                         " is not one of the protocol's, and a server does not answer those";
        return c.fail(e);
    }
    const Described d = commandAnswerDescribed(*answer, sub, args);
    show(c.out, d);
    // The answer's JSON fields are copied to the top level of the output, not nested under one
    // key.
    for (auto it = d.json.begin(); it != d.json.end(); ++it)
        c.out.set(it.key(), it.value());
    // Any result other than 0 still prints the answer first, then fails as Refused with that
    // result. For example, sub-command 7 answered with 5 reads "command 7: the server answered
    // with result 5".
    if (answer->result == 0)
        return c.out.done();
    arvex::Error e;
    e.kind = arvex::ErrorKind::Refused;
    e.result = answer->result;
    e.message = QStringLiteral("command %1: the server answered with result %2")
                    .arg(sub)
                    .arg(answer->result)
                    .toStdString();
    return c.fail(e);
}

}  // namespace

// Only these seven words are routed here. Commands such as set and get are not in the list.
bool isSessionCommand(const QString &command)
{
    static const QStringList commands = {
        QStringLiteral("discover"), QStringLiteral("raw-list"), QStringLiteral("raw-info"),
        QStringLiteral("open"),     QStringLiteral("close"),    QStringLiteral("nop"),
        QStringLiteral("command")};
    return commands.contains(command);
}

// raw-info takes exactly one decimal index, and command takes a sub-command followed by at most
// kMaxCommandArgs 32-bit numbers. Every other session command takes no words. The first problem
// found is the one reported.
QString sessionCommandProblem(const ClientInvocation &inv)
{
    const QString &c = inv.command;
    const QStringList &words = inv.words;
    if (c == QLatin1String("raw-info")) {
        if (words.size() != 1)
            return QStringLiteral("raw-info needs one raw-file index");
        // The upper bound 0x7FFFFFFF keeps the index inside int32_t, so the cast in
        // runSessionCommand cannot overflow.
        if (!decimalIn(words.at(0), 0, 0x7FFFFFFF))
            return QStringLiteral("raw-info: \"%1\" is not a raw-file index").arg(words.at(0));
        return QString();
    }
    if (c == QLatin1String("command")) {
        if (words.isEmpty())
            return QStringLiteral("command needs a sub-command (number or name)");
        if (!subCommandFromText(words.at(0)))
            return QStringLiteral("command: unknown sub-command (see --help)");
        // The sub-command itself is not counted, so with a limit of 4, five words (one sub-command
        // and four arguments) pass.
        if (words.size() - 1 > arvex::kMaxCommandArgs)
            return QStringLiteral("command: at most %1 arguments").arg(arvex::kMaxCommandArgs);
        for (int i = 1; i < words.size(); ++i) {
            if (!parseWireNumber(words.at(i)))
                return QStringLiteral("command: \"%1\" is not a 32-bit number").arg(words.at(i));
        }
        return QString();
    }
    if (!words.isEmpty())
        return QStringLiteral("%1: unexpected argument \"%2\"").arg(c, words.at(0));
    return QString();
}

// This expects the command to have passed isSessionCommand and sessionCommandProblem. Any command
// not matched below falls through to nop.
int runSessionCommand(CliContext &c)
{
    const QString &command = c.inv.command;
    if (command == QLatin1String("discover"))
        return runDiscover(c);
    if (command == QLatin1String("raw-list"))
        return runRawList(c);
    if (command == QLatin1String("raw-info"))
        return runRawInfo(c, int32_t(*decimalIn(c.inv.words.at(0), 0, 0x7FFFFFFF)));
    if (command == QLatin1String("open"))
        return c.inv.raw ? runOpenRawFile(c, *c.inv.raw) : runOpenCamera(c);
    if (command == QLatin1String("command"))
        return runCommand(c);
    if (command == QLatin1String("close"))
        return runClose(c);
    // nop takes no words and prints only the acknowledgement, with the server text taken from
    // serverText's default.
    if (const arvex::Status s = c.session.nop(); !s)
        return c.fail(s.error());
    c.out.line(QStringLiteral("nop acknowledged by %1").arg(c.serverText()));
    return c.out.done();
}

QString sessionCommandHelp()
{
    return QStringLiteral(
        "  discover ADDRESS           ask both servers who they are: the camera's\n"
        "                             model, serial, largest format and versions, and\n"
        "                             the number of raw files\n"
        "  raw-list ADDRESS           every raw file: path, frames, size and depth\n"
        "  raw-info ADDRESS N         the same for raw file N (numbers from 0)\n"
        "  open ADDRESS [--memory MB] open the camera, allocating MB of camera memory\n"
        "                             (default 256); prints its format and how many\n"
        "                             frames the memory holds\n"
        "  open ADDRESS --raw N       open raw file N on the raw-file server\n"
        "  close ADDRESS [--raw N]    close the camera, or raw file N\n"
        "  nop ADDRESS [--raw N]      a no-operation round trip\n"
        "  command ADDRESS SUB [ARGS...] [--raw N]\n"
        "                             send any sub-command (number or name) with\n"
        "                             32-bit arguments (decimal, 0x hex, or negative;\n"
        "                             the first goes to offset 16); prints the\n"
        "                             acknowledgement or the reply's values\n");
}
