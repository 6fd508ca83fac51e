// The image commands of arvex-client on the client API: their words and
// options, and grab, trigger-index and calibrate (read and stream are in
// readcommand.cpp).
#include "imagecommands.h"

#include "clinumbers.h"
#include "imageinvocation.h"
#include "replytext.h"

#include "parameters.h"

namespace {

using Action = ImageInvocation::Action;

// The upper bound for --seconds in takeOption: 86400 × 365 = 31,536,000 seconds, one 365-day year.
constexpr int kMaxStreamSeconds = 86400 * 365;

// The options each action takes.
QStringList optionsOf(Action action)
{
    // parse rejects any option that is not in the list for the action, and isImageOption accepts
    // the union of these three lists. GrabStop, TriggerIndex and Calibrate fall to the empty
    // default, so any option given to them is refused. "frames" appears for both Read and
    // GrabStart, and takeOption decides by action what it means.
    switch (action) {
    case Action::Read:
        return {QStringLiteral("source"), QStringLiteral("index"), QStringLiteral("packet-size"),
                QStringLiteral("out"),    QStringLiteral("rounds"), QStringLiteral("frames"),
                QStringLiteral("count")};
    case Action::Stream:
        return {QStringLiteral("seconds"), QStringLiteral("out"), QStringLiteral("packet-size"),
                QStringLiteral("rounds")};
    case Action::GrabStart:
        return {QStringLiteral("frames"), QStringLiteral("trigger")};
    default:
        return {};
    }
}

// "A..B" or "A": frames A to B.
std::optional<std::pair<uint32_t, uint32_t>> frameRange(const QString &text)
{
    // "5..9" gives dots = 1, first = 5 and last = 9. "7" has no dots, so first and last are both
    // 7. Both ends may take any unsigned 32-bit value.
    const int dots = text.indexOf(QLatin1String(".."));
    const auto first = unsignedIn(dots < 0 ? text : text.left(dots), 0, 0xFFFFFFFFu);
    const auto last = dots < 0 ? first : unsignedIn(text.mid(dots + 2), 0, 0xFFFFFFFFu);
    // A side that does not parse, or a descending range such as "9..5", yields no range. The
    // caller turns that into the --frames message.
    if (!first || !last || *last < *first)
        return std::nullopt;
    return std::make_pair(*first, *last);
}

// One option's value into the invocation; the error otherwise.
QString takeOption(const QString &name, const QString &value, ImageInvocation &inv)
{
    // The extension is checked first, and the name pattern is parsed only when the format is
    // known, so inv.out stays unset for an unknown extension. `why` carries whichever message came
    // up; empty means accepted.
    if (name == QLatin1String("out")) {
        QString why;
        inv.format = fileFormatOf(value, &why);
        if (inv.format)
            inv.out = OutputName::parse(value, &why);
        return why;
    }
    if (name == QLatin1String("source")) {
        // The numbers 0 to 2 map by value onto arvex::ImageSource: live, memory, by index.
        const auto v = unsignedIn(value, 0, 2);
        if (v)
            inv.source = arvex::ImageSource(*v);
        return v ? QString()
                 : QStringLiteral("--source: \"%1\" is not 0 (live), 1 (memory) or 2 (by index)")
                       .arg(value);
    }
    if (name == QLatin1String("packet-size")) {
        // An out-of-range value leaves packetSize empty, and that empty optional is also the
        // failure signal for the message below.
        inv.packetSize = unsignedIn(value, arvex::kMinPacketSize, arvex::kMaxPacketSize);
        return inv.packetSize ? QString()
                              : QStringLiteral("--packet-size: \"%1\" is not a number of bytes "
                                               "from %2 to %3")
                                    .arg(value)
                                    .arg(arvex::kMinPacketSize)
                                    .arg(arvex::kMaxPacketSize);
    }
    if (name == QLatin1String("rounds")) {
        // 0 is accepted, and it is below kMaxResendRounds. The value is stored as an int for
        // setResendRounds.
        const auto v = unsignedIn(value, 0, uint32_t(arvex::kMaxResendRounds));
        inv.rounds = v ? std::optional<int>(int(*v)) : std::nullopt;
        return v ? QString()
                 : QStringLiteral("--rounds: \"%1\" is not a number from 0 to %2")
                       .arg(value)
                       .arg(arvex::kMaxResendRounds);
    }
    if (name == QLatin1String("seconds")) {
        bool ok = false;
        const double v = value.toDouble(&ok);
        // Writing `!(v > 0)` rather than `v <= 0` also rejects NaN, whose comparisons are all
        // false. Examples: "0" fails, "0.5" passes, and "1e9" fails against the one-year bound.
        if (!ok || !(v > 0) || v > kMaxStreamSeconds)
            return QStringLiteral("--seconds: \"%1\" is not a number of seconds above 0").arg(value);
        inv.seconds = v;
        return QString();
    }
    // Only read turns --frames into a range. For grab start the option falls through to the plain
    // unsigned parse below and lands in grabFrames.
    if (name == QLatin1String("frames") && inv.action == Action::Read) {
        inv.range = frameRange(value);
        return inv.range ? QString()
                         : QStringLiteral("--frames: \"%1\" is not a range of frames A..B with "
                                          "A <= B (or one frame A)")
                               .arg(value);
    }
    if (name == QLatin1String("count")) {
        // 0 is refused: a count names at least one live image.
        inv.count = unsignedIn(value, 1, 0xFFFFFFFFu);
        return inv.count ? QString()
                         : QStringLiteral("--count: \"%1\" is not a number of images from 1").arg(value);
    }
    // What is left is index, trigger, and frames for grab start. They share one unsigned 32-bit
    // parse, and the nested conditional picks the field. Any other name would land in trigger,
    // which cannot happen because parse has already checked the name against optionsOf.
    const auto v = unsignedIn(value, 0, 0xFFFFFFFFu);
    if (!v)
        return QStringLiteral("--%1: \"%2\" is not an unsigned 32-bit number").arg(name, value);
    (name == QLatin1String("index") ? inv.index
                                    : name == QLatin1String("frames") ? inv.grabFrames : inv.trigger) = *v;
    return QString();
}

// The action from the command and its words.
QString takeAction(const QString &command, QStringList &words, ImageInvocation &inv)
{
    // Only grab and calibrate consume words here, and each takes its first word. Any command other
    // than the four named ones is taken as calibrate. Words left over are reported by parse.
    if (command == QLatin1String("read")) {
        inv.action = Action::Read;
    } else if (command == QLatin1String("stream")) {
        inv.action = Action::Stream;
    } else if (command == QLatin1String("grab")) {
        if (words.isEmpty())
            return QStringLiteral("grab needs start or stop");
        const QString action = words.takeFirst();
        if (action != QLatin1String("start") && action != QLatin1String("stop"))
            return QStringLiteral("grab: \"%1\" is neither start nor stop").arg(action);
        inv.action = action == QLatin1String("start") ? Action::GrabStart : Action::GrabStop;
    } else if (command == QLatin1String("trigger-index")) {
        inv.action = Action::TriggerIndex;
    } else {
        inv.action = Action::Calibrate;
        if (words.isEmpty())
            return QStringLiteral("calibrate needs a mode");
        const auto mode = unsignedIn(words.takeFirst(), 0, 0xFFFFFFFFu);
        if (!mode)
            return QStringLiteral("calibrate: the mode is not an unsigned 32-bit number");
        inv.calibrationMode = *mode;
    }
    return QString();
}

// The combinations of read's and stream's options.
QString readProblem(const ImageInvocation &inv, const QHash<QString, QString> &options)
{
    // The checks run in order and the first message wins. For example, --frames together with
    // --count is reported before any --index or --source conflict.
    const bool read = inv.action == Action::Read;
    // Only read requires --out; stream may run without writing files.
    if (read && !inv.out)
        return QStringLiteral("read needs --out FILE (.png, .tif, .raw or .jpg)");
    if (inv.range && inv.count)
        return QStringLiteral("read: --frames reads recorded frames, --count live images; give one");
    if ((inv.range || inv.count) && options.contains(QStringLiteral("index")))
        return QStringLiteral("read: --index is for one image; --frames names a range");
    // This fires only when --source 0 was given explicitly. An unset source compares unequal to
    // Live and passes.
    if (inv.range && inv.source == arvex::ImageSource::Live)
        return QStringLiteral("read: --frames reads the memory recording or a raw file (source 1 "
                              "or 2), not live images (use --count)");
    // With --count, an unset source or source 0 is fine; an explicit 1 or 2 is refused.
    if (inv.count && inv.source && inv.source != arvex::ImageSource::Live)
        return QStringLiteral("read: --count reads live images; --frames A..B reads recorded ones");
    // Stream always yields a sequence. A read does only when its range spans frames (3..5, but not
    // 3..3) or when --count exceeds 1.
    const bool sequence = !read || (inv.range && inv.range->second > inv.range->first) ||
                          (inv.count && *inv.count > 1);
    // A sequence written to a name without a frame number would rewrite one file for every frame.
    // .raw is exempt because ImageOutput appends every frame to a single raw file.
    if (sequence && inv.out && !inv.out->numbered() && inv.format != FileFormat::Raw)
        return QStringLiteral("--out ") + inv.out->pattern() +
               QStringLiteral(" names one file: a sequence needs the frame number in the name "
                              "(frame%04d.png), or one .raw file for all frames");
    return QString();
}

// Checks run in a fixed order: the action and its words, then each option against the action's
// list (the first bad one stops), then leftover words, then read and stream combinations. The
// words are copied so that takeAction can consume them without touching the invocation.
std::optional<ImageInvocation> parse(const ClientInvocation &ci, QString *error)
{
    ImageInvocation inv;
    QStringList words = ci.words;
    *error = takeAction(ci.command, words, inv);
    if (!error->isEmpty())
        return std::nullopt;
    const QStringList allowed = optionsOf(inv.action);
    for (auto it = ci.options.cbegin(); it != ci.options.cend(); ++it) {
        if (!allowed.contains(it.key())) {
            *error = QStringLiteral("%1 takes no --%2").arg(commandName(ci), it.key());
            return std::nullopt;
        }
        *error = takeOption(it.key(), it.value(), inv);
        if (!error->isEmpty())
            return std::nullopt;
    }
    // Only the first leftover word is named. Read and stream combinations are checked only when no
    // word is left over.
    if (!words.isEmpty())
        *error = QStringLiteral("%1: unexpected argument \"%2\"").arg(ci.command, words.first());
    else if (inv.action == Action::Read || inv.action == Action::Stream)
        *error = readProblem(inv, ci.options);
    if (!error->isEmpty())
        return std::nullopt;
    return inv;
}

// Starts the memory grab, then reads the status and the trigger index back, so the report says
// what the camera does rather than what was asked. The command exits 0 when both agree, and
// ExitNotTaken when they differ.
int runGrabStart(CliContext &c, const ImageInvocation &inv)
{
    CliOutput &o = c.out;
    // A refused start fails before any line or field is set.
    if (const arvex::Status s = c.session.startGrab(inv.grabFrames, inv.trigger); !s)
        return c.fail(s.error());
    o.line(QStringLiteral("memory grab started: %1, trigger position %2")
               .arg(inv.grabFrames == 0 ? QStringLiteral("until the memory is full")
                                        : QStringLiteral("%1 frames asked").arg(inv.grabFrames))
               .arg(inv.trigger));
    o.set(QStringLiteral("framesAsked"), qint64(inv.grabFrames));
    o.set(QStringLiteral("triggerAsked"), qint64(inv.trigger));
    // What the camera does, read back.
    const auto status = c.session.status();
    if (!status)
        return c.fail(status.error());
    const auto trigger = c.session.triggerIndex();
    if (!trigger)
        return c.fail(trigger.error());
    // From their use: status word 0 holds flags (kStatusGrabbing), word 1 the frames recorded so
    // far, and word 2 the frames the memory holds.
    const uint32_t held = (*status)[1];
    const uint32_t capacity = (*status)[2];
    const bool grabbing = ((*status)[0] & kStatusGrabbing) != 0;
    // Frames already held count as recorded, even when the grab is no longer running.
    const bool recording = grabbing || held > 0;
    // Capacity 0 never cuts. With capacity 1000: asking 0 cuts to 1000; asking 1500 cuts to 1000
    // and is reported as a difference; asking 500 is not cut.
    const bool cut = capacity > 0 && (inv.grabFrames == 0 || inv.grabFrames > capacity);
    o.line(QStringLiteral("  the camera: %1, %2 frames so far; its memory holds %3 frames; "
                          "trigger position %4")
               .arg(grabbing ? QStringLiteral("recording")
                             : recording ? QStringLiteral("recorded") : QStringLiteral("not recording"))
               .arg(held)
               .arg(capacity)
               .arg(trigger->triggerPosition));
    o.set(QStringLiteral("recording"), grabbing);
    o.set(QStringLiteral("framesSoFar"), qint64(held));
    o.set(QStringLiteral("memoryFrames"), qint64(capacity));
    o.set(QStringLiteral("triggerPosition"), qint64(trigger->triggerPosition));
    // "frames" is what the camera will actually record: the capacity when cut, the request
    // otherwise.
    o.set(QStringLiteral("frames"), qint64(cut ? capacity : inv.grabFrames));
    QStringList differs;
    if (!recording)
        differs << QStringLiteral("the camera is not recording");
    // A cut when 0 frames were asked is just "until full", the requested behaviour, so it is not
    // listed as a difference.
    if (cut && inv.grabFrames != 0)
        differs << QStringLiteral("the memory holds %1 frames, so the camera records %1, not %2")
                       .arg(capacity)
                       .arg(inv.grabFrames);
    if (trigger->triggerPosition != inv.trigger)
        differs << QStringLiteral("the camera keeps trigger position %1, not %2")
                       .arg(trigger->triggerPosition)
                       .arg(inv.trigger);
    if (differs.isEmpty())
        return o.done();
    // All differences go on one stderr line, flushed before done() prints the object.
    o.errorStream() << "arvex-client: " << differs.join(QStringLiteral("; ")) << "\n";
    o.errorStream().flush();
    return o.done(ExitNotTaken);
}

// Read and stream never reach this function, because runImageCommand dispatches them first. Every
// other action but the three handled in the switch drops through to calibrate.
int runRecordingCommand(CliContext &c, const ImageInvocation &inv)
{
    CliOutput &o = c.out;
    switch (inv.action) {
    case Action::GrabStart:
        return runGrabStart(c, inv);
    case Action::GrabStop: {
        const auto frames = c.session.stopGrab();
        if (!frames)
            return c.fail(frames.error());
        o.line(QStringLiteral("memory grab stopped: %1 frames recorded").arg(*frames));
        o.set(QStringLiteral("frames"), qint64(*frames));
        return o.done();
    }
    case Action::TriggerIndex: {
        const auto t = c.session.triggerIndex();
        if (!t)
            return c.fail(t.error());
        o.line(QStringLiteral("frames recorded: %1").arg(t->framesRecorded));
        o.line(QStringLiteral("trigger position: %1").arg(t->triggerPosition));
        o.line(QStringLiteral("trigger frame: %1 at %2 ms").arg(t->triggerFrame).arg(t->triggerTimeMs));
        o.set(QStringLiteral("framesRecorded"), qint64(t->framesRecorded));
        o.set(QStringLiteral("triggerPosition"), qint64(t->triggerPosition));
        o.set(QStringLiteral("triggerFrame"), qint64(t->triggerFrame));
        o.set(QStringLiteral("triggerTimeMs"), qint64(t->triggerTimeMs));
        return o.done();
    }
    default:
        break;
    }
    // Calibration is only started here; this command does not wait for it.
    if (const arvex::Status s = c.session.calibrate(inv.calibrationMode); !s)
        return c.fail(s.error());
    o.line(QStringLiteral("calibration started (mode %1); calib-progress reports how far it is")
               .arg(inv.calibrationMode));
    o.set(QStringLiteral("mode"), qint64(inv.calibrationMode));
    return o.done();
}

}  // namespace

// The list is built once, on the first call.
bool isImageCommand(const QString &command)
{
    static const QStringList commands = {QStringLiteral("read"), QStringLiteral("stream"),
                                         QStringLiteral("grab"), QStringLiteral("trigger-index"),
                                         QStringLiteral("calibrate")};
    return commands.contains(command);
}

// Option names come without dashes. count and trigger are recognized because every list is
// searched.
bool isImageOption(const QString &option)
{
    for (const Action action : {Action::Read, Action::Stream, Action::GrabStart}) {
        if (optionsOf(action).contains(option))
            return true;
    }
    return false;
}

// Runs the full parse and discards the invocation. An empty string means the words and options are
// valid.
QString imageCommandProblem(const ClientInvocation &invocation)
{
    QString why;
    parse(invocation, &why);
    return why;
}

int runImageCommand(CliContext &c)
{
    QString why;
    // A usage error exits with ExitUsage and kind "usage" before any call on the session.
    const auto inv = parse(c.inv, &why);
    if (!inv)
        return c.out.fail(ExitUsage, QStringLiteral("usage"), why);
    // Packet size and resend rounds reach the session before any transfer, and only when given, so
    // the session's defaults hold otherwise.
    if (inv->packetSize)
        c.session.setPacketSize(*inv->packetSize);
    if (inv->rounds)
        c.session.setResendRounds(*inv->rounds);
    if (inv->action == Action::Read)
        return runRead(c, *inv);
    if (inv->action == Action::Stream)
        return runStream(c, *inv);
    return runRecordingCommand(c, *inv);
}

QString imageCommandHelp()
{
    return QStringLiteral(
        "  read ADDRESS --out FILE [--source 0|1|2] [--index K] [--packet-size B]\n"
        "       [--rounds R] [--raw N]\n"
        "                             read one image to FILE: source 0 a live image,\n"
        "                             1 and 2 frame K of the memory recording (or of raw\n"
        "                             file N); packets of B bytes (default 1472); lost\n"
        "                             segments asked for again up to R times (default 8);\n"
        "                             prints the counters. FILE's extension chooses:\n"
        "                             .png (9..15 bits scaled to 16 with an sBIT chunk),\n"
        "                             .tif (raw sample values), .raw (the raw-file\n"
        "                             format, served again by the raw-file server), .jpg\n"
        "                             (a JPEG transfer as received)\n"
        "  read ADDRESS --frames A..B --out frame%04d.png\n"
        "                             frames A to B of the memory recording (or raw\n"
        "                             file), one file each (%04d: the frame number), or\n"
        "                             all in one .raw file; prints the total rate\n"
        "  read ADDRESS --count N --out live%04d.png\n"
        "                             N live images back to back. Progress bars go to\n"
        "                             standard error only when it is a terminal\n"
        "  stream ADDRESS [--seconds S] [--out PATTERN]\n"
        "                             read live images back to back in one session (until\n"
        "                             Ctrl-C without --seconds); prints frames/s, MB/s\n"
        "                             and the counters every second. With --out every\n"
        "                             image is written: at full rate that is hundreds of\n"
        "                             MB per second\n"
        "  grab start ADDRESS [--frames A] [--trigger B]\n"
        "                             record A frames into camera memory (0: until full);\n"
        "                             prints what the camera records\n"
        "  grab stop ADDRESS          stop recording; prints the frames recorded\n"
        "  trigger-index ADDRESS      frames recorded, trigger position and frame\n"
        "  calibrate ADDRESS MODE     start a calibration (see calib-progress)\n");
}
