// arvex-client's write-to-disk and save-raw commands on the client API.
#include "w2dcommands.h"

#include "clinumbers.h"

#include "codes.h"
#include "pathrequest.h"

#include <QDeadlineTimer>
#include <QThread>

#include <optional>

namespace {

constexpr int kWatchIntervalMs = 500;
constexpr int kMaxWatchSeconds = 86400;

struct W2dInvocation {
    enum class Action { Start, Stop, Progress, SaveRaw };
    Action action = Action::Progress;
    arvex::DiskRecording start;
    int watchSeconds = 0;  // progress: keep reporting this long (0: once)
    QString path;          // save-raw
    uint32_t from = 0;
    uint32_t count = 0;
    uint32_t folderChars = 0;
};

// The options each action takes.
QStringList optionsOf(W2dInvocation::Action action)
{
    switch (action) {
    case W2dInvocation::Action::Start:
        return {QStringLiteral("folder"), QStringLiteral("volumes"), QStringLiteral("options")};
    case W2dInvocation::Action::Progress:
        return {QStringLiteral("watch")};
    case W2dInvocation::Action::SaveRaw:
        return {QStringLiteral("from"), QStringLiteral("count"), QStringLiteral("folder-chars")};
    case W2dInvocation::Action::Stop:
        break;
    }
    return {};
}

QString actionName(W2dInvocation::Action action)
{
    switch (action) {
    case W2dInvocation::Action::Start: return QStringLiteral("w2d start");
    case W2dInvocation::Action::Stop: return QStringLiteral("w2d stop");
    case W2dInvocation::Action::Progress: return QStringLiteral("w2d progress");
    case W2dInvocation::Action::SaveRaw: break;
    }
    return QStringLiteral("save-raw");
}

// "D,E", "DE" or "d e": letters A..Z, at most four.
QString volumeLetters(const QString &text, QString *error)
{
    QString letters;
    for (const QChar c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char(' '))
            continue;
        const QChar upper = c.toUpper();
        if (upper < QLatin1Char('A') || upper > QLatin1Char('Z')) {
            *error = QStringLiteral("--volumes: \"%1\" is not a list of volume letters such as D,E")
                         .arg(text);
            return QString();
        }
        letters.append(upper);
    }
    if (letters.isEmpty() || letters.size() > 4)
        *error = QStringLiteral("--volumes: give one to four volume letters, not \"%1\"").arg(text);
    return letters;
}

// One option's value into the invocation; the error otherwise.
QString takeOption(const QString &name, const QString &value, W2dInvocation &inv)
{
    QString why;
    if (name == QLatin1String("folder")) {
        inv.start.folder = value.toStdString();
        return value.isEmpty() ? QStringLiteral("--folder: the folder path is empty") : QString();
    }
    if (name == QLatin1String("volumes")) {
        inv.start.volumes = volumeLetters(value, &why).toStdString();
        return why;
    }
    if (name == QLatin1String("options")) {
        const auto v = parseWireNumber(value);
        inv.start.options = v.value_or(0);
        return v ? QString() : QStringLiteral("--options: \"%1\" is not a 32-bit number").arg(value);
    }
    if (name == QLatin1String("watch")) {
        const auto v = unsignedIn(value, 1, kMaxWatchSeconds);
        inv.watchSeconds = int(v.value_or(0));
        return v ? QString()
                 : QStringLiteral("--watch: \"%1\" is not a number of seconds from 1 to %2")
                       .arg(value)
                       .arg(kMaxWatchSeconds);
    }
    const uint32_t high =
        name == QLatin1String("folder-chars") ? uint32_t(kPathFieldSize - 1) : 0xFFFFFFFFu;
    const auto v = unsignedIn(value, 0, high);
    if (!v)
        return QStringLiteral("--%1: \"%2\" is not a number from 0 to %3").arg(name, value).arg(high);
    (name == QLatin1String("from") ? inv.from
                                   : name == QLatin1String("count") ? inv.count : inv.folderChars) = *v;
    return QString();
}

QString takeAction(const QString &command, QStringList &words, W2dInvocation &inv)
{
    if (command == QLatin1String("save-raw")) {
        inv.action = W2dInvocation::Action::SaveRaw;
        if (words.isEmpty())
            return QStringLiteral("save-raw needs the path of the file to write");
        inv.path = words.takeFirst();
        return QString();
    }
    if (words.isEmpty())
        return QStringLiteral("w2d needs start, stop or progress");
    const QString action = words.takeFirst();
    if (action == QLatin1String("start"))
        inv.action = W2dInvocation::Action::Start;
    else if (action == QLatin1String("stop"))
        inv.action = W2dInvocation::Action::Stop;
    else if (action == QLatin1String("progress"))
        inv.action = W2dInvocation::Action::Progress;
    else
        return QStringLiteral("w2d: \"%1\" is not start, stop or progress").arg(action);
    return QString();
}

// The path must fit the request: said now, not after a round trip.
QString pathProblem(const W2dInvocation &inv)
{
    if (inv.action != W2dInvocation::Action::Start && inv.action != W2dInvocation::Action::SaveRaw)
        return QString();
    const QString path = inv.action == W2dInvocation::Action::Start
                             ? QString::fromStdString(inv.start.folder)
                             : inv.path;
    uint8_t scratch[kPathRequestSize];
    QString why;
    if (buildPathRequest(scratch, 0, CMD_NOP, nullptr, 0, path, &why))
        return QString();
    return QStringLiteral("%1: %2").arg(inv.action == W2dInvocation::Action::Start
                                            ? QStringLiteral("w2d")
                                            : QStringLiteral("save-raw"),
                                        why);
}

std::optional<W2dInvocation> parse(const ClientInvocation &ci, QString *error)
{
    W2dInvocation inv;
    QStringList words = ci.words;
    *error = takeAction(ci.command, words, inv);
    if (error->isEmpty() && !words.isEmpty())
        *error = QStringLiteral("%1: unexpected argument \"%2\"").arg(ci.command, words.first());
    const QStringList allowed = optionsOf(inv.action);
    for (auto it = ci.options.cbegin(); it != ci.options.cend() && error->isEmpty(); ++it) {
        if (!allowed.contains(it.key()))
            *error = QStringLiteral("%1 takes no --%2").arg(actionName(inv.action), it.key());
        else
            *error = takeOption(it.key(), it.value(), inv);
    }
    if (error->isEmpty() && inv.action == W2dInvocation::Action::Start && inv.start.folder.empty())
        *error = QStringLiteral("w2d start needs --folder PATH");
    if (error->isEmpty())
        *error = pathProblem(inv);
    if (!error->isEmpty())
        return std::nullopt;
    return inv;
}

QString stateText(uint32_t state)
{
    switch (state) {
    case 0: return QStringLiteral("recording");
    case 1: return QStringLiteral("stopped");
    case 2: return QStringLiteral("write error");
    case 3: return QStringLiteral("volume full");
    default: return QStringLiteral("state %1").arg(state);
    }
}

QString progressLine(const arvex::DiskProgress &p)
{
    return QStringLiteral("write-to-disk: %1 frames on %2 volume%3, %4 MiB, %5")
        .arg(p.frames())
        .arg(p.volumes())
        .arg(p.volumes() == 1 ? QString() : QStringLiteral("s"))
        .arg(p.mebibytes())
        .arg(stateText(p.state()));
}

QString startLine(const arvex::DiskRecording &start)
{
    QStringList letters;
    for (const char c : start.volumes)
        letters << QString(QLatin1Char(c));
    return QStringLiteral("write-to-disk started into \"%1\" on %2")
        .arg(QString::fromStdString(start.folder),
             letters.isEmpty() ? QStringLiteral("the server's first usable volume")
                               : QStringLiteral("volume%1 %2")
                                     .arg(letters.size() == 1 ? QString() : QStringLiteral("s"))
                                     .arg(letters.join(QLatin1Char(','))));
}

// Reports progress once, or every half second for watchSeconds or until
// the recording has ended.
arvex::Status watchProgress(arvex::Session &session, int watchSeconds, QTextStream &out)
{
    QDeadlineTimer deadline(qint64(watchSeconds) * 1000);
    for (;;) {
        const auto progress = session.writeToDiskProgress();
        if (!progress)
            return progress.error();
        out << progressLine(*progress) << "\n";
        out.flush();
        if (watchSeconds == 0 || deadline.hasExpired() || progress->state() != 0)
            return arvex::Status();
        QThread::msleep(qMin<qint64>(kWatchIntervalMs, qMax<qint64>(deadline.remainingTime(), 1)));
    }
}

arvex::Status run(arvex::Session &session, const W2dInvocation &inv, QTextStream &out)
{
    switch (inv.action) {
    case W2dInvocation::Action::Start:
        if (const arvex::Status s = session.startWriteToDisk(inv.start); !s)
            return s;
        out << startLine(inv.start) << "\n";
        return arvex::Status();
    case W2dInvocation::Action::Stop:
        if (const arvex::Status s = session.stopWriteToDisk(); !s)
            return s;
        out << "write-to-disk stopped (a recording whose first file is under 1 MiB is removed)\n";
        return watchProgress(session, 0, out);
    case W2dInvocation::Action::Progress:
        return watchProgress(session, inv.watchSeconds, out);
    case W2dInvocation::Action::SaveRaw:
        break;
    }
    if (const arvex::Status s =
            session.saveRawFile(inv.path.toStdString(), inv.from, inv.count, inv.folderChars);
        !s)
        return s;
    out << "save-raw: the server took \"" << inv.path << "\" (frames from " << inv.from << ", "
        << (inv.count == 0 ? QStringLiteral("to the end") : QStringLiteral("%1 frames").arg(inv.count))
        << "); it does not report the driver's result, its log does\n";
    return arvex::Status();
}

}  // namespace

bool isW2dCommand(const QString &command)
{
    return command == QLatin1String("w2d") || command == QLatin1String("save-raw");
}

bool isW2dOption(const QString &option)
{
    for (const auto action : {W2dInvocation::Action::Start, W2dInvocation::Action::Progress,
                              W2dInvocation::Action::SaveRaw}) {
        if (optionsOf(action).contains(option))
            return true;
    }
    return false;
}

QString w2dCommandProblem(const ClientInvocation &invocation)
{
    QString why;
    parse(invocation, &why);
    return why;
}

int runW2dCommand(arvex::Session &session, const ClientInvocation &invocation, QTextStream &out,
                  QTextStream &err)
{
    QString why;
    const auto inv = parse(invocation, &why);
    if (!inv)
        return ExitUsage;
    const arvex::Status s = run(session, *inv, out);
    out.flush();
    if (!s)
        return reportError(s.error(), err);
    return ExitOk;
}

QString w2dCommandHelp()
{
    return QStringLiteral(
        "  w2d start ADDRESS --folder PATH [--volumes D,E] [--options N]\n"
        "                             record to disk on up to four of the server's\n"
        "                             volumes (default: its first), into PATH.00.raw\n"
        "                             below each volume\n"
        "  w2d stop ADDRESS           stop recording; recordings whose first file is\n"
        "                             under 1 MiB are removed\n"
        "  w2d progress ADDRESS [--watch SECONDS]\n"
        "                             frames written so far (with --watch: every half\n"
        "                             second until the time is up or recording ends)\n"
        "  save-raw ADDRESS PATH [--from A] [--count C] [--folder-chars N]\n"
        "                             save frames A.. (C frames, 0: to the end) of the\n"
        "                             camera's memory recording as a raw file; the first\n"
        "                             N characters of PATH name the folder that becomes\n"
        "                             the server's download folder\n"
        "                             Paths lie inside the server's recording volumes\n"
        "                             (\"E:\\Rec\\x\" names volume E); others are refused.\n");
}
