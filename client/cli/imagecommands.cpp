// The image commands of arvex-client on the client API.
#include "imagecommands.h"

#include "clinumbers.h"
#include "imagefile.h"

#include <QElapsedTimer>

#include <optional>

namespace {

// Shorter transfers finish before a bar would tell anything.
constexpr uint32_t kProgressMinSegments = 1000;
constexpr int kProgressBarWidth = 40;
constexpr int kProgressIntervalMs = 100;

struct ImageInvocation {
    enum class Action { Read, GrabStart, GrabStop, TriggerIndex, Calibrate };
    Action action = Action::Read;
    arvex::ImageSource source = arvex::ImageSource::Live;
    uint32_t index = 0;
    std::optional<uint32_t> packetSize;
    std::optional<int> rounds;
    QString outPath;
    uint32_t frames = 0;
    uint32_t trigger = 0;
    uint32_t calibrationMode = 0;
};

// The options each action takes.
QStringList optionsOf(ImageInvocation::Action action)
{
    switch (action) {
    case ImageInvocation::Action::Read:
        return {QStringLiteral("source"), QStringLiteral("index"), QStringLiteral("packet-size"),
                QStringLiteral("out"), QStringLiteral("rounds")};
    case ImageInvocation::Action::GrabStart:
        return {QStringLiteral("frames"), QStringLiteral("trigger")};
    default:
        return {};
    }
}

// One option's value into the invocation; the error otherwise.
QString takeOption(const QString &name, const QString &value, ImageInvocation &inv)
{
    if (name == QLatin1String("out")) {
        inv.outPath = value;
        return value.isEmpty() ? QStringLiteral("--out needs a file name") : QString();
    }
    if (name == QLatin1String("source")) {
        const auto v = unsignedIn(value, 0, 2);
        inv.source = arvex::ImageSource(v.value_or(0));
        return v ? QString()
                 : QStringLiteral("--source: \"%1\" is not 0 (live), 1 (memory) or 2 (by index)")
                       .arg(value);
    }
    if (name == QLatin1String("packet-size")) {
        inv.packetSize = unsignedIn(value, arvex::kMinPacketSize, arvex::kMaxPacketSize);
        return inv.packetSize ? QString()
                              : QStringLiteral("--packet-size: \"%1\" is not a number of bytes "
                                               "from %2 to %3")
                                    .arg(value)
                                    .arg(arvex::kMinPacketSize)
                                    .arg(arvex::kMaxPacketSize);
    }
    if (name == QLatin1String("rounds")) {
        const auto v = unsignedIn(value, 0, uint32_t(arvex::kMaxResendRounds));
        inv.rounds = v ? std::optional<int>(int(*v)) : std::nullopt;
        return v ? QString()
                 : QStringLiteral("--rounds: \"%1\" is not a number from 0 to %2")
                       .arg(value)
                       .arg(arvex::kMaxResendRounds);
    }
    const auto v = unsignedIn(value, 0, 0xFFFFFFFFu);
    if (!v)
        return QStringLiteral("--%1: \"%2\" is not an unsigned 32-bit number").arg(name, value);
    (name == QLatin1String("index") ? inv.index
                                    : name == QLatin1String("frames") ? inv.frames : inv.trigger) = *v;
    return QString();
}

// The action from the command and its words.
QString takeAction(const QString &command, QStringList &words, ImageInvocation &inv)
{
    if (command == QLatin1String("read")) {
        inv.action = ImageInvocation::Action::Read;
    } else if (command == QLatin1String("grab")) {
        if (words.isEmpty())
            return QStringLiteral("grab needs start or stop");
        const QString action = words.takeFirst();
        if (action != QLatin1String("start") && action != QLatin1String("stop"))
            return QStringLiteral("grab: \"%1\" is neither start nor stop").arg(action);
        inv.action = action == QLatin1String("start") ? ImageInvocation::Action::GrabStart
                                                       : ImageInvocation::Action::GrabStop;
    } else if (command == QLatin1String("trigger-index")) {
        inv.action = ImageInvocation::Action::TriggerIndex;
    } else {
        inv.action = ImageInvocation::Action::Calibrate;
        if (words.isEmpty())
            return QStringLiteral("calibrate needs a mode");
        const auto mode = unsignedIn(words.takeFirst(), 0, 0xFFFFFFFFu);
        if (!mode)
            return QStringLiteral("calibrate: the mode is not an unsigned 32-bit number");
        inv.calibrationMode = *mode;
    }
    return QString();
}

std::optional<ImageInvocation> parse(const ClientInvocation &ci, QString *error)
{
    ImageInvocation inv;
    QStringList words = ci.words;
    *error = takeAction(ci.command, words, inv);
    if (!error->isEmpty())
        return std::nullopt;
    const QStringList allowed = optionsOf(inv.action);
    for (auto it = ci.options.cbegin(); it != ci.options.cend(); ++it) {
        *error = takeOption(it.key(), it.value(), inv);
        if (error->isEmpty() && !allowed.contains(it.key()))
            *error = QStringLiteral("%1 takes no --%2").arg(ci.command, it.key());
        if (!error->isEmpty())
            return std::nullopt;
    }
    if (inv.action == ImageInvocation::Action::Read && inv.outPath.isEmpty())
        *error = QStringLiteral("read needs --out FILE.png");
    else if (!words.isEmpty())
        *error = QStringLiteral("%1: unexpected argument \"%2\"").arg(ci.command, words.first());
    if (!error->isEmpty())
        return std::nullopt;
    return inv;
}

// A bar on stderr, redrawn at most every kProgressIntervalMs.
class ProgressBar
{
public:
    explicit ProgressBar(QTextStream &stream) : err(stream) {}
    ~ProgressBar() { finish(); }
    void update(uint32_t received, uint32_t total)
    {
        if (total < kProgressMinSegments)
            return;
        if (shown && received < total && clock.elapsed() < kProgressIntervalMs)
            return;
        clock.start();
        shown = true;
        const int filled = int(uint64_t(received) * kProgressBarWidth / total);
        err << "\r[" << QString(filled, QLatin1Char('#'))
            << QString(kProgressBarWidth - filled, QLatin1Char('.')) << "] "
            << int(uint64_t(received) * 100 / total) << "% " << received << "/" << total
            << " segments";
        err.flush();
    }
    void finish()
    {
        if (shown)
            err << "\n";
        err.flush();
        shown = false;
    }

private:
    QTextStream &err;
    QElapsedTimer clock;
    bool shown = false;
};

QString countersText(const arvex::TransferCounters &c)
{
    return QStringLiteral("segments received %1, missing %2, resend requests %3, resent %4, "
                          "duplicates %5")
        .arg(c.received)
        .arg(c.missing)
        .arg(c.resendRequests)
        .arg(c.resent)
        .arg(c.duplicates);
}

const char *encodingName(arvex::Encoding encoding)
{
    switch (encoding) {
    case arvex::Encoding::Raw:
        return "raw";
    case arvex::Encoding::JpegParts:
        return "JPEG in parts";
    case arvex::Encoding::Jpeg:
        break;
    }
    return "JPEG";
}

int runRead(arvex::Session &session, const ImageInvocation &inv, QTextStream &out,
            QTextStream &err)
{
    if (inv.packetSize)
        session.setPacketSize(*inv.packetSize);
    if (inv.rounds)
        session.setResendRounds(*inv.rounds);
    arvex::ReadOptions options;
    options.source = inv.source;
    options.index = inv.index;
    ProgressBar bar(err);
    options.progress = [&bar](uint32_t received, uint32_t total) { bar.update(received, total); };
    ImageLanding landing;
    const auto info = session.read(
        [&landing](const arvex::ImageInfo &described) { return landing.place(described); }, options);
    bar.finish();
    if (!info) {
        err << countersText(info.error().transfer) << "\n";
        return reportError(info.error(), err);
    }
    QString why;
    const QImage image = landing.finish(*info, &why);
    if (image.isNull() || !writePng(image, inv.outPath, &why)) {
        err << "arvex-client: " << why << "\n";
        err.flush();
        return image.isNull() ? ExitNetwork : ExitOutput;
    }
    out << "read " << info->width << " x " << info->height << " at " << info->bits << " bits ("
        << encodingName(info->encoding) << ", " << info->sendSize << " bytes in " << info->segments
        << " segments) to " << inv.outPath << "\n"
        << countersText(info->counters) << "\n";
    out.flush();
    return ExitOk;
}

// grab start|stop, trigger-index, calibrate: their line, or the error.
arvex::Result<QString> recordingLine(arvex::Session &session, const ImageInvocation &inv)
{
    switch (inv.action) {
    case ImageInvocation::Action::GrabStart: {
        const arvex::Status s = session.startGrab(inv.frames, inv.trigger);
        if (!s)
            return s.error();
        return QStringLiteral("memory grab started: %1 frames (0: until the memory is full), "
                              "trigger position %2")
            .arg(inv.frames)
            .arg(inv.trigger);
    }
    case ImageInvocation::Action::GrabStop: {
        const auto frames = session.stopGrab();
        if (!frames)
            return frames.error();
        return QStringLiteral("memory grab stopped: %1 frames recorded").arg(*frames);
    }
    case ImageInvocation::Action::TriggerIndex: {
        const auto t = session.triggerIndex();
        if (!t)
            return t.error();
        return QStringLiteral("frames recorded %1, trigger position %2, trigger frame %3 at %4 ms")
            .arg(t->framesRecorded)
            .arg(t->triggerPosition)
            .arg(t->triggerFrame)
            .arg(t->triggerTimeMs);
    }
    default:
        break;
    }
    const arvex::Status s = session.calibrate(inv.calibrationMode);
    if (!s)
        return s.error();
    return QStringLiteral("calibration started (mode %1); calib-progress reports how far it is")
        .arg(inv.calibrationMode);
}

}  // namespace

bool isImageCommand(const QString &command)
{
    static const QStringList commands = {QStringLiteral("read"), QStringLiteral("grab"),
                                         QStringLiteral("trigger-index"),
                                         QStringLiteral("calibrate")};
    return commands.contains(command);
}

bool isImageOption(const QString &option)
{
    return optionsOf(ImageInvocation::Action::Read).contains(option) ||
           optionsOf(ImageInvocation::Action::GrabStart).contains(option);
}

QString imageCommandProblem(const ClientInvocation &invocation)
{
    QString why;
    parse(invocation, &why);
    return why;
}

int runImageCommand(arvex::Session &session, const ClientInvocation &invocation,
                    QTextStream &out, QTextStream &err)
{
    QString why;
    const auto inv = parse(invocation, &why);
    if (!inv)
        return ExitUsage;
    if (inv->action == ImageInvocation::Action::Read)
        return runRead(session, *inv, out, err);
    const auto line = recordingLine(session, *inv);
    if (!line)
        return reportError(line.error(), err);
    out << *line << "\n";
    out.flush();
    return ExitOk;
}

QString imageCommandHelp()
{
    return QStringLiteral(
        "  read ADDRESS --out FILE.png [--source 0|1|2] [--index K] [--packet-size B]\n"
        "       [--rounds R] [--raw N]\n"
        "                             read one image to a PNG: source 0 a live image,\n"
        "                             1 and 2 frame K of the memory recording (or of raw\n"
        "                             file N); packets of B bytes (default 1472); lost\n"
        "                             segments asked for again up to R times (default 8);\n"
        "                             JPEG transfers are decoded; prints the counters\n"
        "  grab start ADDRESS [--frames A] [--trigger B]\n"
        "                             record A frames into camera memory (0: until full)\n"
        "  grab stop ADDRESS          stop recording; prints the frames recorded\n"
        "  trigger-index ADDRESS      frames recorded, trigger position and frame\n"
        "  calibrate ADDRESS MODE     start a calibration (see calib-progress)\n");
}
