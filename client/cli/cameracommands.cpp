// The parameter, settings and status commands of arvex-client on the
// client API; set and get by name are in settingcommands.cpp. Every set is
// read back: what the camera decided is printed, and a value other than the
// one asked for is exit status 4.
#include "cameracommands.h"

#include "clinumbers.h"
#include "replytext.h"
#include "settingcommands.h"

#include "parameters.h"

namespace {

// One command known by name, with the number of argument words it takes.
struct Named {
    const char *name;
    int argumentCount;  // numbers after the name; -1: one word of `usage`
    const char *usage;  // after the name in messages and --help
};

// The table behind findNamed and cameraCommandProblem. The setting commands by name are not here;
// isSettingCommand recognises them.
const Named kNamed[] = {
    {"get-param", 1, "ID"},      {"set-param", 2, "ID VALUE"},
    {"get-setting", 1, "ID"},    {"set-setting", 2, "ID VALUE"},
    {"refresh-settings", 0, ""}, {"status", 0, ""},
    {"live", -1, "on|off"},      {"geometry", 0, ""},
    {"reset", 0, ""},            {"flash", -1, "read|write"},
    {"calib-progress", 0, ""},
};

const Named *findNamed(const QString &command)
{
    for (const Named &n : kNamed) {
        if (command == QLatin1String(n.name))
            return &n;
    }
    return nullptr;
}

// Exact match of the command against one name; runCameraCommand dispatches with it.
bool is(const QString &command, const char *name) { return command == QLatin1String(name); }

// "asked for 5; the camera kept 1280"
QString keptText(uint32_t asked, const QString &kept)
{
    // For example, asked 5 and kept 1280 gives "(asked for 5; the camera kept 1280)".
    return QStringLiteral("(asked for %1; the camera kept %2)").arg(asked).arg(kept);
}

// Ends a run whose value the camera did not keep. The callers fill c.out first; this writes the
// prefixed message to the error stream, flushes it at once, and finishes with ExitNotTaken.
int notTaken(CliContext &c, const QString &what)
{
    c.out.errorStream() << "arvex-client: " << what << "\n";
    c.out.errorStream().flush();
    return c.out.done(ExitNotTaken);
}

// The parameter's value kind picks the session call. Texts go through getTextParameter, the sensor
// block goes through getParameterBytes and sensorDescribed, which replace the whole JSON object,
// and plain numbers leave the switch for getParameter's pair.
int runGetParameter(CliContext &c, uint32_t id)
{
    switch (parameterValue(id)) {
    case ParameterValue::Text: {
        const auto text = c.session.getTextParameter(id);
        if (!text)
            return c.fail(text.error());
        const QString value = QString::fromStdString(*text);
        c.out.line(QStringLiteral("parameter %1: \"%2\"").arg(id).arg(value));
        c.out.set(QStringLiteral("id"), qint64(id));
        c.out.set(QStringLiteral("text"), value);
        return c.out.done();
    }
    case ParameterValue::SensorBlock: {
        const auto bytes = c.session.getParameterBytes(id);
        if (!bytes)
            return c.fail(bytes.error());
        const Described d = sensorDescribed(*bytes);
        show(c.out, d);
        c.out.object() = d.json;
        return c.out.done();
    }
    case ParameterValue::Numbers:
        break;
    }
    const auto value = c.session.getParameter(id);
    if (!value)
        return c.fail(value.error());
    c.out.line(QStringLiteral("parameter %1: %2 (second value %3)")
                   .arg(id)
                   .arg(value->first)
                   .arg(value->second));
    c.out.set(QStringLiteral("id"), qint64(id));
    c.out.set(QStringLiteral("first"), qint64(value->first));
    c.out.set(QStringLiteral("second"), qint64(value->second));
    return c.out.done();
}

// Sets the parameter, then checks the result. A parameter that is not a number cannot be compared,
// so it counts as not taken without being read back. A number counts as taken only when the first
// value read back equals the one sent: parameter 7 asked as 5 and read as 1280 prints "parameter
// 7: 1280 (asked for 5; the camera kept 1280)" and exits with ExitNotTaken.
int runSetParameter(CliContext &c, uint32_t id, uint32_t value)
{
    if (const arvex::Status s = c.session.setParameter(id, value); !s)
        return c.fail(s.error());
    c.out.set(QStringLiteral("id"), qint64(id));
    c.out.set(QStringLiteral("requested"), qint64(value));
    if (parameterValue(id) != ParameterValue::Numbers) {
        // A text or the sensor block cannot hold the number asked for.
        c.out.line(QStringLiteral("parameter %1: not a number; the camera keeps its text or "
                                  "block (get-param %1 shows it)")
                       .arg(id));
        // value is set to JSON null, so the JSON output still has the key when nothing could be
        // read back.
        c.out.set(QStringLiteral("value"), QJsonValue());
        c.out.set(QStringLiteral("taken"), false);
        return notTaken(c, QStringLiteral("parameter %1 is not a number").arg(id));
    }
    const auto now = c.session.getParameter(id);
    if (!now)
        return c.fail(now.error());
    // Only the first value is compared; the second is reported but does not decide taken.
    const bool taken = now->first == value;
    c.out.line(QStringLiteral("parameter %1: %2%3")
                   .arg(id)
                   .arg(now->first)
                   .arg(taken ? QString()
                              : QLatin1Char(' ') + keptText(value, QString::number(now->first))));
    c.out.set(QStringLiteral("value"), qint64(now->first));
    c.out.set(QStringLiteral("second"), qint64(now->second));
    c.out.set(QStringLiteral("taken"), taken);
    if (!taken)
        return notTaken(c, QStringLiteral("the camera did not take parameter %1 = %2").arg(id).arg(value));
    return c.out.done();
}

int runGetSetting(CliContext &c, uint32_t id)
{
    const auto value = c.session.getSetting(id);
    if (!value)
        return c.fail(value.error());
    // The line names the setting by settingLabel, while the JSON keeps the numeric id.
    c.out.line(QStringLiteral("setting %1: %2").arg(settingLabel(id)).arg(*value));
    c.out.set(QStringLiteral("id"), qint64(id));
    c.out.set(QStringLiteral("value"), qint64(*value));
    return c.out.done();
}

// applySetting returns the value the camera holds and the image size. taken() decides the exit
// status, and the image size is printed either way.
int runSetSetting(CliContext &c, uint32_t id, uint32_t value)
{
    const auto applied = c.session.applySetting(id, value);
    if (!applied)
        return c.fail(applied.error());
    c.out.line(QStringLiteral("setting %1: %2%3")
                   .arg(settingLabel(id))
                   .arg(applied->value)
                   .arg(applied->taken()
                            ? QString()
                            : QLatin1Char(' ') + keptText(value, QString::number(applied->value))));
    c.out.line(QStringLiteral("image bytes: %1").arg(applied->imageBytes));
    c.out.set(QStringLiteral("id"), qint64(id));
    c.out.set(QStringLiteral("requested"), qint64(value));
    c.out.set(QStringLiteral("value"), qint64(applied->value));
    c.out.set(QStringLiteral("taken"), applied->taken());
    c.out.set(QStringLiteral("imageBytes"), qint64(applied->imageBytes));
    if (!applied->taken())
        return notTaken(c, QStringLiteral("the camera did not take setting %1 = %2").arg(id).arg(value));
    return c.out.done();
}

int runStatus(CliContext &c)
{
    const auto status = c.session.status();
    if (!status)
        return c.fail(status.error());
    const Described d = statusDescribed(*status);
    show(c.out, d);
    c.out.object() = d.json;
    return c.out.done();
}

// No live getter is used here. After the switch, the state is read from bit kStatusLive of status
// word 0; a mismatch prints both states and exits with ExitNotTaken.
int runLive(CliContext &c, bool on)
{
    if (const arvex::Status s = c.session.setLive(on); !s)
        return c.fail(s.error());
    // Read back from the status word.
    const auto status = c.session.status();
    if (!status)
        return c.fail(status.error());
    const bool live = ((*status)[0] & kStatusLive) != 0;
    const QString word = live ? QStringLiteral("on") : QStringLiteral("off");
    c.out.line(live == on ? QStringLiteral("live mode: %1").arg(word)
                          : QStringLiteral("live mode: %1 (asked for %2; the camera's status "
                                           "shows %1)")
                                .arg(word, on ? QStringLiteral("on") : QStringLiteral("off")));
    c.out.set(QStringLiteral("requested"), on);
    c.out.set(QStringLiteral("live"), live);
    c.out.set(QStringLiteral("taken"), live == on);
    if (live != on)
        return notTaken(c, QStringLiteral("the camera did not switch live mode %1")
                               .arg(on ? QStringLiteral("on") : QStringLiteral("off")));
    return c.out.done();
}

// A failure gets an extra hint for c.fail about result 2, the case where the driver has no
// streaming geometry for the device.
int runGeometry(CliContext &c)
{
    const auto g = c.session.geometry();
    if (!g)
        return c.fail(g.error(), QStringLiteral("Result 2: the driver has no streaming geometry "
                                                "for this device."));
    const Described d = geometryDescribed(*g);
    show(c.out, d);
    c.out.object() = d.json;
    return c.out.done();
}

// A write can only be acknowledged. A read is followed by reading width, height and bits by name,
// so the printed format shows what loading the flash changed; the first of these reads to fail
// ends the run with its error.
int runFlash(CliContext &c, bool read)
{
    const arvex::Status s = read ? c.session.readSettingsFromFlash() : c.session.writeSettingsToFlash();
    if (!s)
        return c.fail(s.error());
    c.out.set(QStringLiteral("action"), read ? QStringLiteral("read") : QStringLiteral("write"));
    if (!read) {
        // Nothing of the flash can be read back without loading it.
        c.out.line(QStringLiteral("settings written to the camera's flash (acknowledged; the "
                                  "flash cannot be read back without loading it)"));
        return c.out.done();
    }
    QJsonObject format;
    for (const char *name : {"width", "height", "bits"}) {
        const auto value = c.session.getSetting(std::string(name));
        if (!value)
            return c.fail(value.error());
        format.insert(QLatin1String(name), qint64(*value));
    }
    c.out.line(QStringLiteral("settings read from the camera's flash; format now: %1 x %2 at %3 bits")
                   .arg(format.value(QStringLiteral("width")).toInt())
                   .arg(format.value(QStringLiteral("height")).toInt())
                   .arg(format.value(QStringLiteral("bits")).toInt()));
    c.out.set(QStringLiteral("format"), format);
    return c.out.done();
}

int runCalibrationProgress(CliContext &c)
{
    const auto v = c.session.calibrationProgress();
    if (!v)
        return c.fail(v.error());
    // A total of 0 is reported as no progress instead of "0 of 0 steps".
    c.out.line(v->total == 0 ? QStringLiteral("calibration: no progress reported")
                             : QStringLiteral("calibration: %1 of %2 steps, %3")
                                   .arg(v->done)
                                   .arg(v->total)
                                   .arg(v->complete ? QStringLiteral("complete")
                                                    : QStringLiteral("running")));
    c.out.set(QStringLiteral("done"), qint64(v->done));
    c.out.set(QStringLiteral("total"), qint64(v->total));
    c.out.set(QStringLiteral("complete"), v->complete);
    return c.out.done();
}

}  // namespace

// Also true for the setting commands by name, which run through settingcommands.
bool isCameraCommand(const QString &command)
{
    return findNamed(command) != nullptr || isSettingCommand(command);
}

// An empty result means the invocation is valid. Setting commands are checked by
// settingCommandProblem. Any other command must be one that isCameraCommand accepts, because named
// is used without a null check.
QString cameraCommandProblem(const ClientInvocation &inv)
{
    if (isSettingCommand(inv.command))
        return settingCommandProblem(inv);
    const Named *named = findNamed(inv.command);
    auto problem = [&](const QString &why) {
        return QStringLiteral("%1: %2 (usage: %1 ADDRESS %3)")
            .arg(inv.command, why, QLatin1String(named->usage));
    };
    const QStringList &w = inv.words;
    if (named->argumentCount < 0) {
        if (w.size() != 1)
            return problem(QStringLiteral("needs one of %1").arg(QLatin1String(named->usage)));
        // The choices come from splitting usage on '|'; "on|off" gives on and off, and the message
        // names both.
        const QStringList choices = QString::fromLatin1(named->usage).split(QLatin1Char('|'));
        if (!choices.contains(w.at(0)))
            return problem(QStringLiteral("\"%1\" is neither %2 nor %3")
                               .arg(w.at(0), choices.at(0), choices.at(1)));
        return QString();
    }
    if (w.size() != named->argumentCount)
        return problem(named->argumentCount == 0 ? QStringLiteral("takes no arguments")
                                                 : QStringLiteral("needs %1 number%2")
                                                       .arg(named->argumentCount)
                                                       .arg(named->argumentCount > 1 ? "s" : ""));
    // The numbers are only validated here; runCameraCommand parses them again.
    for (const QString &word : w) {
        if (!parseWireNumber(word))
            return problem(QStringLiteral("\"%1\" is not a 32-bit number").arg(word));
    }
    return QString();
}

// Expects cameraCommandProblem to have returned empty. Parsed numbers are dereferenced, and n[0]
// and n[1] are indexed with no further check. Choice commands skip number parsing and use their
// first word, and reset is what remains after every other name.
int runCameraCommand(CliContext &c)
{
    const QString &command = c.inv.command;
    if (isSettingCommand(command))
        return runSettingCommand(c);
    QVector<uint32_t> n;
    if (findNamed(command)->argumentCount >= 0) {
        for (const QString &w : c.inv.words)
            n << *parseWireNumber(w);
    }
    const QString word = c.inv.words.value(0);
    if (is(command, "get-param"))
        return runGetParameter(c, n[0]);
    if (is(command, "set-param"))
        return runSetParameter(c, n[0], n[1]);
    if (is(command, "get-setting"))
        return runGetSetting(c, n[0]);
    if (is(command, "set-setting"))
        return runSetSetting(c, n[0], n[1]);
    if (is(command, "status"))
        return runStatus(c);
    if (is(command, "live"))
        return runLive(c, word == QLatin1String("on"));
    if (is(command, "geometry"))
        return runGeometry(c);
    if (is(command, "flash"))
        return runFlash(c, word == QLatin1String("read"));
    if (is(command, "calib-progress"))
        return runCalibrationProgress(c);
    // refresh-settings has no read-back; it prints and stores the image size the session returns.
    if (is(command, "refresh-settings")) {
        const auto v = c.session.refreshSettings();
        if (!v)
            return c.fail(v.error());
        c.out.line(QStringLiteral("image bytes: %1").arg(*v));
        c.out.set(QStringLiteral("imageBytes"), qint64(*v));
        return c.out.done();
    }
    if (const arvex::Status s = c.session.reset(); !s)
        return c.fail(s.error());
    // The line prints the current target through targetText, so with --raw N it names the raw
    // file.
    c.out.line(QStringLiteral("%1 reset: live mode off, memory emptied").arg(c.targetText()));
    return c.out.done();
}

// The setting commands' help sits between the set-setting and refresh-settings lines, so the set
// commands stay together in the listing.
QString cameraCommandHelp()
{
    return QStringLiteral(
               "  On the open camera, or with --raw N on open raw file N (each set is read\n"
               "  back; exit status 4 when the camera kept another value):\n"
               "  get-param ADDRESS ID       read parameter ID (35 and 1016 are texts,\n"
               "                             1013 the sensor: largest format, rate, memory,\n"
               "                             serial, pixel pitch; others two numbers)\n"
               "  set-param ADDRESS ID VALUE set parameter ID to VALUE; prints what it holds\n"
               "  get-setting ADDRESS ID     read setting ID (3 bits per pixel, 109 width,\n"
               "                             110 height)\n"
               "  set-setting ADDRESS ID VALUE\n"
               "                             change setting ID; prints what the camera took\n") +
           settingCommandHelp() +
           QStringLiteral(
               "  refresh-settings ADDRESS   apply the settings; prints the bytes of one image\n"
               "  status ADDRESS             state (open, live, grabbing, writing to disk...),\n"
               "                             frames in memory, live images, temperature\n"
               "  live ADDRESS on|off        switch live mode (read back from the status)\n"
               "  geometry ADDRESS           the streaming geometry: size, depth, row bytes\n"
               "  reset ADDRESS              reset the camera\n"
               "  flash ADDRESS read|write   settings from or to the camera's flash\n"
               "  calib-progress ADDRESS     progress of the last calibration\n");
}
