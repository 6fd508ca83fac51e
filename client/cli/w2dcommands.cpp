// arvex-client's write-to-disk and save-raw commands on the client API.
#include "w2dcommands.h"

#include "clinumbers.h"
#include "replytext.h"

#include "codes.h"
#include "parameters.h"
#include "pathrequest.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QThread>

#include <optional>

namespace {

// Pause between watch reports. runProgress shortens the last pause to the time left, so a
// one-second watch sleeps 500 ms and then at most 500 ms more.
constexpr int kWatchIntervalMs = 500;
// Upper bound of --watch, enforced by unsignedIn in takeOption. The lower bound there is 1.
constexpr int kMaxWatchSeconds = 86400;

// The parsed form of one w2d or save-raw command line: parse fills it from the words and options,
// and runW2dCommand dispatches on action. A field takes effect only for an action whose option
// list in optionsOf names it. The one exception is start.folder, which runStop also reads through
// stop's own --folder.
struct W2dInvocation {
    enum class Action { Start, Stop, Progress, SaveRaw };
    // Progress is only the starting value. takeAction sets the action whenever it succeeds. When
    // it fails, parse returns nullopt, so this default never reaches a run.
    Action action = Action::Progress;
    arvex::DiskRecording start;
    int watchSeconds = 0;  // progress: keep reporting this long (0: once)
    QString path;          // save-raw
    // from, count and folderChars feed saveRawFile unchanged. takeOption caps folderChars at
    // kPathFieldSize - 1, while from and count take the whole 32-bit range.
    uint32_t from = 0;
    uint32_t count = 0;
    uint32_t folderChars = 0;
};

// The options each action takes.
QStringList optionsOf(W2dInvocation::Action action)
{
    // Stop takes --folder only so that its report can look up the recording's first file.
    // isW2dOption skips Stop because "folder" is already in Start's list.
    switch (action) {
    case W2dInvocation::Action::Start:
        return {QStringLiteral("folder"), QStringLiteral("volumes"), QStringLiteral("options")};
    case W2dInvocation::Action::Progress:
        return {QStringLiteral("watch")};
    case W2dInvocation::Action::SaveRaw:
        return {QStringLiteral("from"), QStringLiteral("count"), QStringLiteral("folder-chars")};
    case W2dInvocation::Action::Stop:
        return {QStringLiteral("folder")};
    }
    return {};
}

// Used in "takes no --X" messages. SaveRaw breaks out of the switch and gets the name after it.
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
    // Commas and spaces are skipped wherever they stand, so "D, E", "de" and "D,E" all give "DE".
    // Every other character must fall in A..Z after toUpper.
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
    // A count outside 1..4 sets the error but still returns the letters. takeOption passes only
    // the error on, and parse discards the invocation. Example: "DEFGH" returns "DEFGH" with the
    // error set, and "," returns "" with the error set.
    if (letters.isEmpty() || letters.size() > 4)
        *error = QStringLiteral("--volumes: give one to four volume letters, not \"%1\"").arg(text);
    return letters;
}

// One option's value into the invocation; the error otherwise.
QString takeOption(const QString &name, const QString &value, W2dInvocation &inv)
{
    // Each branch stores the value before it is checked, so a rejected value may leave a field
    // half-set. That is harmless because parse drops the whole invocation on any error.
    QString why;
    if (name == QLatin1String("folder")) {
        inv.start.folder = value.toStdString();
        // The folder is stored even when it is empty. An empty value is reported here, and parse
        // separately rejects a start given no --folder at all.
        return value.isEmpty() ? QStringLiteral("--folder: the folder path is empty") : QString();
    }
    if (name == QLatin1String("volumes")) {
        inv.start.volumes = volumeLetters(value, &why).toStdString();
        return why;
    }
    if (name == QLatin1String("options")) {
        const auto v = parseWireNumber(value);
        // Text that parseWireNumber rejects leaves options at 0, but the error ends the parse
        // anyway.
        inv.start.options = v.value_or(0);
        return v ? QString() : QStringLiteral("--options: \"%1\" is not a 32-bit number").arg(value);
    }
    if (name == QLatin1String("watch")) {
        const auto v = unsignedIn(value, 1, kMaxWatchSeconds);
        // Only 1..kMaxWatchSeconds is accepted here. Omitting --watch is the only way to get 0,
        // which means report once.
        inv.watchSeconds = int(v.value_or(0));
        return v ? QString()
                 : QStringLiteral("--watch: \"%1\" is not a number of seconds from 1 to %2")
                       .arg(value)
                       .arg(kMaxWatchSeconds);
    }
    // Only from, count and folder-chars reach this point, because parse calls takeOption only for
    // names in the action's list. folder-chars must leave one byte of the path field free, so its
    // upper bound is kPathFieldSize - 1.
    const uint32_t high =
        name == QLatin1String("folder-chars") ? uint32_t(kPathFieldSize - 1) : 0xFFFFFFFFu;
    const auto v = unsignedIn(value, 0, high);
    // After the range check, the nested conditional picks the target field. Any name other than
    // from and count is stored in folderChars.
    if (!v)
        return QStringLiteral("--%1: \"%2\" is not a number from 0 to %3").arg(name, value).arg(high);
    (name == QLatin1String("from") ? inv.from
                                   : name == QLatin1String("count") ? inv.count : inv.folderChars) = *v;
    return QString();
}

// For w2d the first word is the action. save-raw has no action word, so its first word is the
// output path. Taken words are removed so that parse can reject any that remain.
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
    // Only start and save-raw send a path to the server. Stop's --folder is matched only against
    // the raw-file list on the client.
    if (inv.action != W2dInvocation::Action::Start && inv.action != W2dInvocation::Action::SaveRaw)
        return QString();
    const QString path = inv.action == W2dInvocation::Action::Start
                             ? QString::fromStdString(inv.start.folder)
                             : inv.path;
    // The request is built into a throwaway buffer with a no-op command only to reuse its path
    // checks. The resulting message is prefixed with the command, for example "save-raw: "
    // followed by the reason.
    uint8_t scratch[kPathRequestSize];
    QString why;
    if (buildPathRequest(scratch, 0, CMD_NOP, nullptr, 0, path, &why))
        return QString();
    return QStringLiteral("%1: %2").arg(inv.action == W2dInvocation::Action::Start
                                            ? QStringLiteral("w2d")
                                            : QStringLiteral("save-raw"),
                                        why);
}

// The checks run in this order, and each runs only while no error is set: action and its words,
// leftover words, each option against the action's list, folder presence for start, then the path
// fit. The error is written in every case and is left empty on success.
std::optional<W2dInvocation> parse(const ClientInvocation &ci, QString *error)
{
    W2dInvocation inv;
    // A copy, because takeAction consumes words from the front of the list.
    QStringList words = ci.words;
    *error = takeAction(ci.command, words, inv);
    if (error->isEmpty() && !words.isEmpty())
        *error = QStringLiteral("%1: unexpected argument \"%2\"").arg(ci.command, words.first());
    const QStringList allowed = optionsOf(inv.action);
    // The loop condition stops at the first failing option, so only one error is ever reported.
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

// Maps the driver's state code to text. Only 0 counts as recording elsewhere in this file, and an
// unknown code prints as "state N".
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

// Adds "s" unless n is 1: plural(0, "frame") gives "0 frames" and plural(1, "volume") gives "1
// volume".
QString plural(uint32_t n, const char *word)
{
    return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(word)).arg(n == 1 ? "" : "s");
}

QString progressLine(const arvex::DiskProgress &p)
{
    return QStringLiteral("write-to-disk: %1 on %2, %3 MiB, %4")
        .arg(plural(p.frames(), "frame"), plural(p.volumes(), "volume"))
        .arg(p.mebibytes())
        .arg(stateText(p.state()));
}

// The raw words array is included beside the decoded fields. Every value is widened to qint64 so
// that unsigned 32-bit values stay exact in JSON.
QJsonObject progressJson(const arvex::DiskProgress &p)
{
    return QJsonObject{{QStringLiteral("frames"), qint64(p.frames())},
                       {QStringLiteral("volumes"), qint64(p.volumes())},
                       {QStringLiteral("mebibytes"), qint64(p.mebibytes())},
                       {QStringLiteral("state"), stateText(p.state())},
                       {QStringLiteral("words"), QJsonArray{qint64(p.words[0]), qint64(p.words[1]),
                                                            qint64(p.words[2]), qint64(p.words[3])}}};
}

// A client path with "/" separators and no leading "L:/", as the server
// resolves it below a volume.
QString belowVolume(const QString &path)
{
    // After listedPath, a leading drive letter and colon are dropped, with the slash after them
    // when present. "E:/Rec/x" becomes "Rec/x", "E:x" becomes "x", and a bare "E:" becomes "".
    QString out = listedPath(path);
    if (out.size() >= 2 && out.at(1) == QLatin1Char(':') && out.at(0).isLetter())
        out.remove(0, out.size() > 2 && out.at(2) == QLatin1Char('/') ? 3 : 2);
    return out;
}

// The raw files whose listed path (relative to the folder the raw-file
// server found them in) is the longest tail of `path`.
struct Listed {
    // number is the index in the session's raw-file list, the same index the other raw-file
    // commands take.
    int32_t number;
    arvex::DeviceDescription description;
};

// Matches only whole trailing components. A listed text must end the wanted path right after a
// "/". Example: the wanted path "/Rec/x.00.raw" matches both "x.00.raw" and "Rec/x.00.raw", and
// the longer one replaces the shorter. Equal-length matches are all kept. A failed list query
// gives an empty result, the same as no match.
std::vector<Listed> listedAs(arvex::Session &session, const QString &path)
{
    std::vector<Listed> found;
    const auto files = session.rawFiles();
    if (!files)
        return found;
    const QString wanted = QLatin1Char('/') + listedPath(path);
    int longest = 0;
    for (size_t i = 0; i < files->size(); ++i) {
        const QString text = listedPath(QString::fromStdString(files->at(i).text));
        // Skips empty entries, texts that are not a trailing part of the wanted path, and matches
        // shorter than the best found so far.
        if (text.isEmpty() || !wanted.endsWith(QLatin1Char('/') + text) || text.size() < longest)
            continue;
        // A strictly longer match clears the earlier, shorter ones. An equal-length match is
        // simply appended.
        if (text.size() > longest)
            found.clear();
        longest = text.size();
        found.push_back({int32_t(i), files->at(i)});
    }
    return found;
}

// Builds one part per match, such as "raw file 3 (<text>, 12 frames so far)", and joins ties with
// ", ".
QString listedText(const std::vector<Listed> &listed)
{
    QStringList parts;
    for (const Listed &l : listed)
        parts << QStringLiteral("raw file %1 (%2, %3 so far)")
                     .arg(l.number)
                     .arg(QString::fromStdString(l.description.text))
                     .arg(plural(l.description.frames, "frame"));
    return parts.join(QStringLiteral(", "));
}

QJsonArray listedJson(const std::vector<Listed> &listed)
{
    QJsonArray out;
    for (const Listed &l : listed)
        out.append(QJsonObject{{QStringLiteral("number"), l.number},
                               {QStringLiteral("path"), QString::fromStdString(l.description.text)},
                               {QStringLiteral("frames"), qint64(l.description.frames)}});
    return out;
}

// The first progress report after a start (the driver's first frame), or
// what the server holds when none comes within the session's time-out.
arvex::Result<arvex::DiskProgress> firstProgress(arvex::Session &session)
{
    // Polls every 20 ms until the driver shows a frame or a nonzero state, the query fails, or the
    // session time-out passes. The last answer is returned in every case, so a caller must tell a
    // real report from a timed-out one by its fields, as runStart does.
    QDeadlineTimer deadline(session.options().timeoutMs);
    for (;;) {
        const auto progress = session.writeToDiskProgress();
        if (!progress || progress->frames() > 0 || progress->state() != 0 || deadline.hasExpired())
            return progress;
        QThread::msleep(20);
    }
}

// Bytes per second at the camera's full rate in its current format, or 0.
double fullRateBytes(arvex::Session &session)
{
    // Any failed query, or a block shorter than 16 bytes, gives 0. runStart takes 0 as unknown and
    // prints no rate.
    const auto block = session.getParameterBytes(1013);
    const auto geometry = session.geometry();
    if (!block || block->size() < 16 || !geometry)
        return 0;
    // Bytes 12 to 15 of the block are assembled little-endian into the value the code treats as
    // frames per second.
    const uint32_t fps = uint32_t((*block)[12]) | uint32_t((*block)[13]) << 8 |
                         uint32_t((*block)[14]) << 16 | uint32_t((*block)[15]) << 24;
    // The result is geometry entries 3 and 1 multiplied by that value.
    return double((*geometry)[3]) * (*geometry)[1] * fps;
}

// Why a start was refused: asked of the server where it can tell.
QString startRefusal(CliContext &c)
{
    // Only one cause can be confirmed with the server: the status flag showing a recording already
    // running. Any other refusal gets a message listing the possible causes.
    const auto status = c.session.status();
    if (status && ((*status)[0] & kStatusWritingToDisk))
        return QStringLiteral("A recording is running: stop it first (arvex-client w2d stop %1).")
            .arg(c.inv.address);
    return QStringLiteral("The folder lies outside the server's recording volumes (a \"..\", "
                          "another drive letter, a link leading out), no volume is usable, or the "
                          "driver refused the start; the server's log says which.");
}

// The steps run in this order: start, report the folder, wait for a first progress report, look
// for the first file in the raw-file list, estimate the data rate, then read status again. A start
// the server acknowledged still exits ExitNotTaken if the driver reports a nonzero state or status
// shows no recording.
int runStart(CliContext &c, const W2dInvocation &inv)
{
    CliOutput &o = c.out;
    if (const arvex::Status s = c.session.startWriteToDisk(inv.start); !s) {
        // The server is asked for a reason only for a plain refusal and only while the target is
        // still open. Every other error goes to c.fail unchanged.
        if (s.error().kind == arvex::ErrorKind::Refused && s.error().result == RESULT_REFUSED &&
            !c.targetClosed())
            return c.fail(s.error(), startRefusal(c));
        return c.fail(s.error());
    }
    // The folder as the server resolves it below each volume, with the drive prefix removed. Its
    // first file is this folder plus ".00.raw".
    const QString folder = belowVolume(QString::fromStdString(inv.start.folder));
    const QString asked = QString::fromStdString(inv.start.volumes);
    o.line(QStringLiteral("write-to-disk started: folder %1 below each chosen volume, first file "
                          "%1.00.raw")
               .arg(folder));
    o.set(QStringLiteral("folder"), folder);
    o.set(QStringLiteral("volumesAsked"), asked);
    // What the server and the driver tell of the recording.
    const auto progress = firstProgress(c.session);
    if (!progress)
        return c.fail(progress.error());
    // The report counts only if it carries frames or a nonzero state. Otherwise firstProgress ran
    // out its time-out, volumes() is not trusted, and the JSON "volumes" stays null.
    const bool reported = progress->frames() > 0 || progress->state() != 0;
    if (reported)
        o.line(QStringLiteral("  the server records on %1 (%2): it does not say which "
                              "letters; one it does not have is replaced by its first usable "
                              "volume")
                   .arg(plural(progress->volumes(), "volume"))
                   .arg(asked.isEmpty() ? QStringLiteral("none asked for")
                                        : QStringLiteral("asked for %1").arg(asked)));
    else
        o.line(QStringLiteral("  the driver has not reported yet; the server does not say which "
                              "volumes it chose"));
    o.set(QStringLiteral("volumes"), reported ? QJsonValue(qint64(progress->volumes())) : QJsonValue());
    o.set(QStringLiteral("progress"), progressJson(*progress));
    // The first file may not be listed yet this soon after the start, so an empty result is only
    // reported, not treated as a failure.
    const std::vector<Listed> listed = listedAs(c.session, folder + QStringLiteral(".00.raw"));
    if (listed.empty())
        o.line(QStringLiteral("  the raw-file server does not list %1.00.raw yet").arg(folder));
    else
        o.line(QStringLiteral("  listed by the raw-file server as %1").arg(listedText(listed)));
    o.set(QStringLiteral("listed"), listedJson(listed));
    const double rate = fullRateBytes(c.session);
    if (rate > 0)
        o.line(QStringLiteral("  at the camera's full rate this writes %1 MB/s until \"w2d stop\"")
                   .arg(rate / 1e6, 0, 'f', 1));
    o.set(QStringLiteral("bytesPerSecond"), rate);
    const auto status = c.session.status();
    const bool recording = status && ((*status)[0] & kStatusWritingToDisk) != 0;
    o.set(QStringLiteral("recording"), recording);
    // A failed status query alone does not fail the command. The command fails only on a nonzero
    // driver state, or on a status answer that lacks the recording flag.
    if (progress->state() != 0 || (status && !recording)) {
        o.errorStream() << "arvex-client: the camera is not recording ("
                        << stateText(progress->state()) << ")\n";
        o.errorStream().flush();
        return o.done(ExitNotTaken);
    }
    return o.done();
}

// Reports the progress read after the stop. With --folder, it checks whether folder.00.raw is
// still listed to tell whether the server kept the recording. Without --folder, it infers that
// from the totals.
int runStop(CliContext &c, const W2dInvocation &inv)
{
    CliOutput &o = c.out;
    if (const arvex::Status s = c.session.stopWriteToDisk(); !s)
        return c.fail(s.error());
    const auto progress = c.session.writeToDiskProgress();
    if (!progress)
        return c.fail(progress.error());
    const arvex::DiskProgress &p = *progress;
    o.line(QStringLiteral("write-to-disk stopped: %1 on %2, %3 MiB (the driver's last report: %4)")
               .arg(plural(p.frames(), "frame"), plural(p.volumes(), "volume"))
               .arg(p.mebibytes())
               .arg(stateText(p.state())));
    o.set(QStringLiteral("progress"), progressJson(p));
    if (!inv.start.folder.empty()) {
        const QString folder = belowVolume(QString::fromStdString(inv.start.folder));
        const std::vector<Listed> listed = listedAs(c.session, folder + QStringLiteral(".00.raw"));
        o.line(listed.empty() ? QStringLiteral("  %1.00.raw is not listed by the raw-file server: "
                                               "removed (its first file was under 1 MiB) or never "
                                               "written")
                                    .arg(folder)
                              : QStringLiteral("  kept: %1").arg(listedText(listed)));
        o.set(QStringLiteral("listed"), listedJson(listed));
        return o.done();
    }
    // Without the folder, what the total says of the clean-up of small ones.
    const QString kept = p.volumes() > 0 && p.mebibytes() >= 2 * p.volumes()
                             ? QStringLiteral("kept")
                         : p.mebibytes() == 0 ? QStringLiteral("removed")
                                              : QStringLiteral("kept or removed");
    o.line(QStringLiteral("  the server removes a recording whose first file is under 1 MiB: "
                          "this one is %1 (with --folder, w2d stop looks it up)")
               .arg(kept));
    return o.done();
}

// With watchSeconds 0, it reports once and returns. Otherwise each poll before the deadline is
// emitted as a record with event "progress". The final poll, when time is up or the state leaves
// 0, becomes the command's result fields instead. A failed query ends the command with its error,
// even in the middle of a watch.
int runProgress(CliContext &c, int watchSeconds)
{
    CliOutput &o = c.out;
    QDeadlineTimer deadline(qint64(watchSeconds) * 1000);
    for (;;) {
        const auto progress = c.session.writeToDiskProgress();
        if (!progress)
            return c.fail(progress.error());
        QJsonObject record = progressJson(*progress);
        if (watchSeconds == 0 || deadline.hasExpired() || progress->state() != 0) {
            o.line(progressLine(*progress));
            for (auto it = record.begin(); it != record.end(); ++it)
                o.set(it.key(), it.value());
            return o.done();
        }
        record.insert(QStringLiteral("event"), QStringLiteral("progress"));
        o.record(record, progressLine(*progress));
        // Sleeps for the interval or the time left, whichever is shorter, but never less than 1
        // ms. Example: with 300 ms left it sleeps 300 ms, and the next poll then ends the watch.
        QThread::msleep(qMin<qint64>(kWatchIntervalMs, qMax<qint64>(deadline.remainingTime(), 1)));
    }
}

// The server's acknowledgement does not show that a file was written. The result is confirmed by
// finding the path in the raw-file list, and the first match is printed.
int runSaveRaw(CliContext &c, const W2dInvocation &inv)
{
    CliOutput &o = c.out;
    // Every failure of saveRawFile gets the same path hint, whatever its kind.
    if (const arvex::Status s =
            c.session.saveRawFile(inv.path.toStdString(), inv.from, inv.count, inv.folderChars);
        !s)
        return c.fail(s.error(), QStringLiteral("The path lies outside the server's recording "
                                                "volumes; the server's log says why."));
    o.set(QStringLiteral("path"), inv.path);
    o.set(QStringLiteral("from"), qint64(inv.from));
    o.set(QStringLiteral("count"), qint64(inv.count));
    // The server acknowledges whatever the driver did: the raw-file list tells.
    const std::vector<Listed> listed = listedAs(c.session, belowVolume(inv.path));
    o.set(QStringLiteral("listed"), listedJson(listed));
    if (!listed.empty()) {
        const arvex::DeviceDescription &d = listed.front().description;
        o.line(QStringLiteral("saved: raw file %1 (%2), %3 from frame %4, %5 x %6 at %7 bits")
                   .arg(listed.front().number)
                   .arg(QString::fromStdString(d.text))
                   .arg(plural(d.frames, "frame"))
                   .arg(d.firstFrame)
                   .arg(d.width)
                   .arg(d.height)
                   .arg(d.bits));
        return o.done();
    }
    // The path, from and count fields are already set, so the JSON result still carries them with
    // an empty "listed".
    o.line(QStringLiteral("save-raw: the server took \"%1\", but the raw-file server does not "
                          "list it")
               .arg(inv.path));
    o.errorStream() << "arvex-client: " << inv.path
                    << " was not saved as a raw file: the memory holds fewer frames, or the "
                       "name does not end in .raw; the server's log says why\n";
    o.errorStream().flush();
    return o.done(ExitNotTaken);
}

}  // namespace

bool isW2dCommand(const QString &command)
{
    return command == QLatin1String("w2d") || command == QLatin1String("save-raw");
}

// Stop is left out because its one option, folder, is already in Start's list. An accepted name
// may still be wrong for the action, and parse checks that later.
bool isW2dOption(const QString &option)
{
    for (const auto action : {W2dInvocation::Action::Start, W2dInvocation::Action::Progress,
                              W2dInvocation::Action::SaveRaw}) {
        if (optionsOf(action).contains(option))
            return true;
    }
    return false;
}

// Runs the complete parse, including the path-fit check, and discards everything but the error
// text.
QString w2dCommandProblem(const ClientInvocation &invocation)
{
    QString why;
    parse(invocation, &why);
    return why;
}

// Parses c.inv again, so a bad line ends with ExitUsage under the "usage" kind. SaveRaw breaks out
// of the switch and is run after it.
int runW2dCommand(CliContext &c)
{
    QString why;
    const auto inv = parse(c.inv, &why);
    if (!inv)
        return c.out.fail(ExitUsage, QStringLiteral("usage"), why);
    switch (inv->action) {
    case W2dInvocation::Action::Start: return runStart(c, *inv);
    case W2dInvocation::Action::Stop: return runStop(c, *inv);
    case W2dInvocation::Action::Progress: return runProgress(c, inv->watchSeconds);
    case W2dInvocation::Action::SaveRaw: break;
    }
    return runSaveRaw(c, *inv);
}

QString w2dCommandHelp()
{
    return QStringLiteral(
        "  w2d start ADDRESS --folder PATH [--volumes D,E] [--options N]\n"
        "                             record to disk on up to four of the server's\n"
        "                             volumes (default: its first), into PATH.00.raw\n"
        "                             below each volume, at the camera's full rate (a\n"
        "                             lot of data) until w2d stop; prints what the\n"
        "                             server tells: volumes used, the listed file\n"
        "  w2d stop ADDRESS [--folder PATH]\n"
        "                             stop recording; prints the frames written;\n"
        "                             recordings whose first file is under 1 MiB are\n"
        "                             removed (with --folder: whether it was)\n"
        "  w2d progress ADDRESS [--watch SECONDS]\n"
        "                             frames written so far (with --watch: every half\n"
        "                             second until the time is up or recording ends)\n"
        "  save-raw ADDRESS PATH [--from A] [--count C] [--folder-chars N]\n"
        "                             save frames A.. (C frames, 0: to the end) of the\n"
        "                             camera's memory recording as a raw file; prints it\n"
        "                             as the raw-file server lists it. The first N\n"
        "                             characters of PATH name the folder that becomes\n"
        "                             the server's download folder\n"
        "                             Paths lie inside the server's recording volumes\n"
        "                             (\"E:\\Rec\\x\" names volume E); others are refused.\n");
}
