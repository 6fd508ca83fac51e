// arvex-client's write-to-disk and save-raw commands.
#include "w2dcommands.h"

#include "clinumbers.h"
#include "commandnames.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>

namespace {

// Upper bound for the pause between progress reads in runW2dCommand; the sleep there is shortened
// when less time is left before the deadline.
constexpr int kWatchIntervalMs = 500;
// Upper limit for --watch in seconds (24 * 60 * 60 = 86400, one day); parseW2dCommand refuses
// larger values.
constexpr int kMaxWatchSeconds = 86400;

// Lists every option word known to any action, so the first pass of parseW2dCommand can pair each
// one with its value before the action is known; optionsOf narrows this afterwards. The static
// list is built once, on first call.
const QStringList &optionNames()
{
    static const QStringList names = {
        QStringLiteral("--folder"), QStringLiteral("--volumes"), QStringLiteral("--options"),
        QStringLiteral("--watch"),  QStringLiteral("--from"),    QStringLiteral("--count"),
        QStringLiteral("--folder-chars")};
    return names;
}

// The options each action takes.
QStringList optionsOf(W2dInvocation::Action action)
{
    // Stop takes no options, so any option given with stop later fails with "w2d stop takes no
    // ...".
    switch (action) {
    case W2dInvocation::Action::Start:
        return {QStringLiteral("--folder"), QStringLiteral("--volumes"), QStringLiteral("--options")};
    case W2dInvocation::Action::Progress:
        return {QStringLiteral("--watch")};
    case W2dInvocation::Action::SaveRaw:
        return {QStringLiteral("--from"), QStringLiteral("--count"), QStringLiteral("--folder-chars")};
    case W2dInvocation::Action::Stop:
        break;
    }
    return {};
}

// Only 1 to 10 ASCII digits pass, so signs, spaces, hex and empty text are refused. Ten digits can
// exceed 32 bits (for example "9999999999"), but the 64-bit value still holds it and the
// comparison with high rejects it. For example, "86401" against a high of 86400 gives nullopt.
std::optional<uint32_t> unsignedIn(const QString &text, uint32_t high)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,10}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    const qulonglong v = text.toULongLong();
    if (v > high)
        return std::nullopt;
    return uint32_t(v);
}

// "D,E", "DE" or "d e": letters A..Z, at most four.
std::optional<QString> volumeLetters(const QString &text, QString *error)
{
    // Commas and spaces are skipped, so "D,E", "DE" and "d e" all give "DE". Repeated letters such
    // as "DD" are kept. Text made only of separators, such as ",", ends empty and fails the count
    // check below.
    QString letters;
    for (const QChar c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char(' '))
            continue;
        const QChar upper = c.toUpper();
        // The comparison runs after toUpper, so lower-case letters pass; a digit or any other
        // character fails, and the message quotes the whole value.
        if (upper < QLatin1Char('A') || upper > QLatin1Char('Z')) {
            *error = QStringLiteral("--volumes: \"%1\" is not a list of volume letters such as D,E")
                         .arg(text);
            return std::nullopt;
        }
        letters.append(upper);
    }
    if (letters.isEmpty() || letters.size() > 4) {
        *error = QStringLiteral("--volumes: give one to four volume letters, not \"%1\"").arg(text);
        return std::nullopt;
    }
    return letters;
}

// Names the action in "takes no" errors the same way the user typed the command.
QString actionName(W2dInvocation::Action action)
{
    switch (action) {
    case W2dInvocation::Action::Start:
        return QStringLiteral("w2d start");
    case W2dInvocation::Action::Stop:
        return QStringLiteral("w2d stop");
    case W2dInvocation::Action::Progress:
        return QStringLiteral("w2d progress");
    case W2dInvocation::Action::SaveRaw:
        break;
    }
    return QStringLiteral("save-raw");
}

// Puts a comma between the letters for the start message; for example, "DE" becomes "D,E".
QString commaSeparated(const QString &letters)
{
    QStringList parts;
    for (const QChar c : letters)
        parts << QString(c);
    return parts.join(QLatin1Char(','));
}

// Names the fourth progress value. runW2dCommand keeps watching only while this value is 0. Values
// it does not know print as "state N".
QString stateText(uint32_t state)
{
    switch (state) {
    case 0:
        return QStringLiteral("recording");
    case 1:
        return QStringLiteral("stopped");
    case 2:
        return QStringLiteral("write error");
    case 3:
        return QStringLiteral("volume full");
    default:
        return QStringLiteral("state %1").arg(state);
    }
}

// The values are read in readW2dProgress order, and the plural "s" is dropped only for exactly one
// volume. For example, {120, 2, 35, 0} prints "write-to-disk: 120 frames on 2 volumes, 35 MiB,
// recording".
QString progressLine(const std::array<uint32_t, 4> &p)
{
    return QStringLiteral("write-to-disk: %1 frames on %2 volume%3, %4 MiB, %5")
        .arg(p[0])
        .arg(p[1])
        .arg(p[1] == 1 ? QString() : QStringLiteral("s"))
        .arg(p[2])
        .arg(stateText(p[3]));
}

}  // namespace

// Only these two command words are handled by parseW2dCommand and runW2dCommand.
bool isW2dCommand(const QString &command)
{
    return command == QLatin1String("w2d") || command == QLatin1String("save-raw");
}

bool isW2dOption(const QString &option)
{
    return optionNames().contains(option);
}

// Works in two passes. The first splits the words into option/value pairs and positional words.
// The second takes the action (for w2d) or the file path (for save-raw) from the positional words,
// then checks each option against that action. On failure it returns nullopt and sets *error when
// error is non-null.
std::optional<W2dInvocation> parseW2dCommand(const QString &command, const QStringList &words,
                                             QString *error)
{
    // Returns nullopt, so each failing branch can be a single return; error may be null.
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return std::nullopt;
    };
    W2dInvocation inv;
    QStringList rest = words;
    QStringList positional;
    QList<QPair<QString, QString>> options;
    while (!rest.isEmpty()) {
        const QString word = rest.takeFirst();
        // An option word always takes the next word as its value, even one that looks like an
        // option. For example, "--watch --from" gives --watch the value "--from", which then fails
        // its number check. Positional words may come before or after options.
        if (isW2dOption(word)) {
            if (rest.isEmpty())
                return fail(QStringLiteral("%1 needs a value").arg(word));
            options.append({word, rest.takeFirst()});
        } else {
            positional << word;
        }
    }

    if (command == QLatin1String("w2d")) {
        if (positional.isEmpty())
            return fail(QStringLiteral("w2d needs start, stop or progress"));
        const QString action = positional.takeFirst();
        if (action == QLatin1String("start"))
            inv.action = W2dInvocation::Action::Start;
        else if (action == QLatin1String("stop"))
            inv.action = W2dInvocation::Action::Stop;
        else if (action == QLatin1String("progress"))
            inv.action = W2dInvocation::Action::Progress;
        else
            return fail(QStringLiteral("w2d: \"%1\" is not start, stop or progress").arg(action));
    } else {
        inv.action = W2dInvocation::Action::SaveRaw;
        if (positional.isEmpty())
            return fail(QStringLiteral("save-raw needs the path of the file to write"));
        inv.path = positional.takeFirst();
    }
    // Exactly one positional word is allowed (the action or the path); a second one is reported by
    // name.
    if (!positional.isEmpty())
        return fail(QStringLiteral("%1: unexpected argument \"%2\"").arg(command, positional.first()));

    // Options are applied in the order given, so a repeated option overwrites the earlier value
    // and the last one wins.
    const QStringList allowed = optionsOf(inv.action);
    for (const auto &option : options) {
        const QString &name = option.first;
        const QString &value = option.second;
        if (!allowed.contains(name))
            return fail(QStringLiteral("%1 takes no %2").arg(actionName(inv.action), name));
        if (name == QLatin1String("--folder")) {
            if (value.isEmpty())
                return fail(QStringLiteral("--folder: the folder path is empty"));
            inv.start.folder = value;
        } else if (name == QLatin1String("--volumes")) {
            QString why;
            const auto letters = volumeLetters(value, &why);
            if (!letters)
                return fail(why);
            inv.start.volumes = *letters;
        } else if (name == QLatin1String("--options")) {
            const auto v = parseWireNumber(value);
            if (!v)
                return fail(QStringLiteral("--options: \"%1\" is not a 32-bit number").arg(value));
            inv.start.options = *v;
        } else if (name == QLatin1String("--watch")) {
            const auto v = unsignedIn(value, kMaxWatchSeconds);
            // Zero is refused here, so in runW2dCommand a watchSeconds of 0 never comes from
            // --watch.
            if (!v || *v == 0)
                return fail(QStringLiteral("--watch: \"%1\" is not a number of seconds from 1 to %2")
                                .arg(value)
                                .arg(kMaxWatchSeconds));
            inv.watchSeconds = int(*v);
        } else {
            // --folder-chars is capped at kPathFieldSize - 1; --from and --count accept the full
            // 32-bit range.
            const uint32_t high = name == QLatin1String("--folder-chars")
                                      ? uint32_t(kPathFieldSize - 1)
                                      : 0xFFFFFFFFu;
            const auto v = unsignedIn(value, high);
            if (!v)
                return fail(QStringLiteral("%1: \"%2\" is not a number from 0 to %3")
                                .arg(name, value)
                                .arg(high));
            if (name == QLatin1String("--from"))
                inv.from = *v;
            else if (name == QLatin1String("--count"))
                inv.count = *v;
            else
                inv.folderChars = *v;
        }
    }
    // Only start needs a folder; save-raw already required its path as a positional word.
    if (inv.action == W2dInvocation::Action::Start && inv.start.folder.isEmpty())
        return fail(QStringLiteral("w2d start needs --folder PATH"));

    // The path must fit the request: said now, not after a round trip.
    const QString path = inv.action == W2dInvocation::Action::Start ? inv.start.folder : inv.path;
    // Builds a throwaway request (id 0, CMD_NOP) in scratch only to run buildPathRequest's path
    // checks. A path that it refuses fails here, before anything is sent to the server.
    if (inv.action == W2dInvocation::Action::Start || inv.action == W2dInvocation::Action::SaveRaw) {
        uint8_t scratch[kPathRequestSize];
        QString why;
        if (!buildPathRequest(scratch, 0, CMD_NOP, nullptr, 0, path, &why))
            return fail(QStringLiteral("%1: %2").arg(command, why));
    }
    return inv;
}

// Runs a parsed invocation. When a request fails, it returns the ClientError that request filled;
// otherwise it prints a summary and returns a default ClientError.
ClientError runW2dCommand(ClientSession &session, const W2dInvocation &inv, QTextStream &out)
{
    ClientError error;
    switch (inv.action) {
    case W2dInvocation::Action::Start:
        if (!startWriteToDisk(session, inv.start, &error))
            return error;
        out << "write-to-disk started into \"" << inv.start.folder << "\" on "
            << (inv.start.volumes.isEmpty()
                    ? QStringLiteral("the server's first usable volume")
                    : QStringLiteral("volume%1 %2")
                          .arg(inv.start.volumes.size() == 1 ? QString() : QStringLiteral("s"))
                          .arg(commaSeparated(inv.start.volumes)))
            << "\n";
        break;
    case W2dInvocation::Action::Stop: {
        if (!stopWriteToDisk(session, &error))
            return error;
        out << "write-to-disk stopped (a recording whose first file is under 1 MiB is removed)\n";
        // After a successful stop, progress is read once to show the final counts. If that read
        // fails, the error is returned even though the stop itself already succeeded.
        if (const auto progress = readW2dProgress(session, &error))
            out << progressLine(*progress) << "\n";
        else
            return error;
        break;
    }
    case W2dInvocation::Action::Progress: {
        // With watchSeconds 0 the deadline has already expired, and the check below also breaks
        // after the first report, so progress is printed once.
        QDeadlineTimer deadline(qint64(inv.watchSeconds) * 1000);
        for (;;) {
            const auto progress = readW2dProgress(session, &error);
            if (!progress)
                return error;
            out << progressLine(*progress) << "\n";
            // Flushing after each report makes every line visible while the loop sleeps.
            out.flush();
            // Watching ends with the deadline, or when the recording has ended.
            if (inv.watchSeconds == 0 || deadline.hasExpired() || (*progress)[3] != 0)
                break;
            // Sleeps for the interval, but no longer than the time left and at least 1 ms. For
            // example, 300 ms left gives a 300 ms sleep, and 2000 ms left gives 500 ms.
            QThread::msleep(qMin<qint64>(kWatchIntervalMs, qMax<qint64>(deadline.remainingTime(), 1)));
        }
        break;
    }
    case W2dInvocation::Action::SaveRaw:
        if (!saveRawFile(session, inv.path, inv.from, inv.count, inv.folderChars, &error))
            return error;
        // The message states only that the request was acknowledged; count 0 is shown as "to the
        // end".
        out << "save-raw: the server took \"" << inv.path << "\" (frames from " << inv.from << ", "
            << (inv.count == 0 ? QStringLiteral("to the end") : QStringLiteral("%1 frames").arg(inv.count))
            << "); it does not report the driver's result, its log does\n";
        break;
    }
    out.flush();
    return ClientError();
}

// Describes the four command forms for the client's usage text; the paths and option limits it
// states are checked in parseW2dCommand and by the server.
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
