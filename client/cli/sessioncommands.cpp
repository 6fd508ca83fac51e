// Discovery and session commands of arvex-client on the client API.
#include "sessioncommands.h"

#include "clinumbers.h"
#include "replytext.h"

#include "ports.h"

namespace {


QString serverText(const arvex::Session &session, bool rawFile)
{
    return QStringLiteral("%1 port %2")
        .arg(QString::fromStdString(session.serverAddress()))
        .arg(session.options().portBase + (rawFile ? kRawFilePortOffset : 0));
}

void printLines(QTextStream &out, const QStringList &lines, const char *indent = "  ")
{
    for (const QString &line : lines)
        out << indent << line << "\n";
}

QString message(const arvex::Error &error) { return QString::fromStdString(error.message); }

int runDiscover(arvex::Session &session, QTextStream &out, QTextStream &err)
{
    const auto found = session.discover();
    if (!found)
        return reportError(found.error(), err);
    out << "camera server " << serverText(session, false) << ":\n";
    if (found->camera) {
        printLines(out, deviceLines(*found->camera, false));
        out << "  " << identityLine(found->camera->server) << "\n";
    } else {
        out << "  no camera (" << message(found->cameraError) << ")\n";
    }
    out << "raw-file server " << serverText(session, true) << ":\n";
    if (found->rawFiles) {
        out << "  raw files: " << *found->rawFiles << "\n";
        out << "  " << identityLine(*found->rawFileServer) << "\n";
    } else {
        out << "  no raw files (" << message(found->rawFileError) << ")\n";
    }
    out.flush();
    return ExitOk;
}

int runRawList(arvex::Session &session, QTextStream &out, QTextStream &err)
{
    const auto count = session.rawFileCount();
    if (!count)
        return reportError(count.error(), err);
    out << "raw files on " << serverText(session, true) << ": " << *count << "\n";
    for (int32_t i = 0; i < *count; ++i) {
        const auto info = session.rawFileInfo(i);
        if (!info)
            return reportError(info.error(), err);
        out << "raw file " << i << ":\n";
        printLines(out, deviceLines(*info, true));
    }
    out.flush();
    return ExitOk;
}

int runRawInfo(arvex::Session &session, int32_t index, QTextStream &out, QTextStream &err)
{
    // The server answers from its last enumeration.
    const auto count = session.rawFileCount();
    if (!count)
        return reportError(count.error(), err);
    const auto info = session.rawFileInfo(index);
    if (!info)
        return reportError(info.error(), err);
    out << "raw file " << index << ":\n";
    printLines(out, deviceLines(*info, true));
    out << "  " << identityLine(info->server) << "\n";
    out.flush();
    return ExitOk;
}

int runOpen(arvex::Session &session, const ClientInvocation &inv, QTextStream &out,
            QTextStream &err)
{
    if (inv.raw) {
        if (const arvex::Status s = session.openRawFile(*inv.raw); !s)
            return reportError(s.error(), err);
        out << "opened raw file " << *inv.raw << "\n";
    } else {
        const uint32_t memory = inv.memoryMb.value_or(arvex::kDefaultMemoryMb);
        if (const arvex::Status s = session.openCamera(memory); !s)
            return reportError(s.error(), err);
        out << "opened the camera (" << memory << " MB of camera memory)\n";
    }
    out.flush();
    return ExitOk;
}

int runCommand(arvex::Session &session, const ClientInvocation &inv, QTextStream &out,
               QTextStream &err)
{
    const uint32_t sub = *subCommandFromText(inv.words.at(0));
    std::vector<uint32_t> args;
    for (int i = 1; i < inv.words.size(); ++i)
        args.push_back(*parseWireNumber(inv.words.at(i)));
    const auto answer = session.command(sub, args);
    if (!answer) {
        arvex::Error e = answer.error();
        if (e.kind == arvex::ErrorKind::TimedOut && arvex::subCommandName(sub).empty())
            e.message += "; sub-command " + std::to_string(sub) +
                         " is not one of the protocol's, and a server does not answer those";
        return reportError(e, err);
    }
    printLines(out, commandAnswerLines(*answer, sub, args), "");
    out.flush();
    if (answer->result == 0)
        return ExitOk;
    arvex::Error e;
    e.kind = arvex::ErrorKind::Refused;
    e.result = answer->result;
    e.message = QStringLiteral("command %1: the server answered with result %2")
                    .arg(sub)
                    .arg(answer->result)
                    .toStdString();
    return reportError(e, err);
}

}  // namespace

bool isSessionCommand(const QString &command)
{
    static const QStringList commands = {
        QStringLiteral("discover"), QStringLiteral("raw-list"), QStringLiteral("raw-info"),
        QStringLiteral("open"),     QStringLiteral("close"),    QStringLiteral("nop"),
        QStringLiteral("command")};
    return commands.contains(command);
}

QString sessionCommandProblem(const ClientInvocation &inv)
{
    const QString &c = inv.command;
    const QStringList &words = inv.words;
    if (c == QLatin1String("raw-info")) {
        if (words.size() != 1)
            return QStringLiteral("raw-info needs one raw-file index");
        if (!decimalIn(words.at(0), 0, 0x7FFFFFFF))
            return QStringLiteral("raw-info: \"%1\" is not a raw-file index").arg(words.at(0));
        return QString();
    }
    if (c == QLatin1String("command")) {
        if (words.isEmpty())
            return QStringLiteral("command needs a sub-command (number or name)");
        if (!subCommandFromText(words.at(0)))
            return QStringLiteral("command: unknown sub-command (see --help)");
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

int runSessionCommand(arvex::Session &session, const ClientInvocation &inv, QTextStream &out,
                      QTextStream &err)
{
    const QString &c = inv.command;
    if (c == QLatin1String("discover"))
        return runDiscover(session, out, err);
    if (c == QLatin1String("raw-list"))
        return runRawList(session, out, err);
    if (c == QLatin1String("raw-info"))
        return runRawInfo(session, int32_t(*decimalIn(inv.words.at(0), 0, 0x7FFFFFFF)), out, err);
    if (c == QLatin1String("open"))
        return runOpen(session, inv, out, err);
    if (c == QLatin1String("command"))
        return runCommand(session, inv, out, err);
    const arvex::Status s = c == QLatin1String("close") ? session.close() : session.nop();
    if (!s)
        return reportError(s.error(), err);
    if (c == QLatin1String("nop"))
        out << "nop acknowledged by " << serverText(session, bool(inv.raw)) << "\n";
    else
        out << (inv.raw ? QStringLiteral("closed raw file %1\n").arg(*inv.raw)
                        : QStringLiteral("closed the camera\n"));
    out.flush();
    return ExitOk;
}

QString sessionCommandHelp()
{
    return QStringLiteral(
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
        "                             acknowledgement or the reply's values\n");
}
