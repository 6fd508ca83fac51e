// The parameter, settings and status commands of arvex-client on the
// client API; set and get by name are in settingcommands.cpp.
#include "cameracommands.h"

#include "clinumbers.h"
#include "settingcommands.h"

#include "parameters.h"

namespace {

struct Named {
    const char *name;
    int argumentCount;  // numbers after the name; -1: one word of `usage`
    const char *usage;  // after the name in messages and --help
};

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

QString words(const uint32_t *values, size_t count)
{
    QStringList out;
    for (size_t i = 0; i < count; ++i)
        out << QString::number(values[i]);
    return out.join(QLatin1Char(' '));
}

// A command that answers with values: its line, or the error.
using Line = arvex::Result<QString>;

Line parameterLine(arvex::Session &session, uint32_t id)
{
    switch (parameterValue(id)) {
    case ParameterValue::Text: {
        const auto text = session.getTextParameter(id);
        if (!text)
            return text.error();
        return QStringLiteral("parameter %1: \"%2\"").arg(id).arg(QString::fromStdString(*text));
    }
    case ParameterValue::SensorBlock: {
        const auto bytes = session.getParameterBytes(id);
        if (!bytes)
            return bytes.error();
        const QByteArray block(reinterpret_cast<const char *>(bytes->data()), int(bytes->size()));
        return QStringLiteral("parameter %1: %2 bytes: %3")
            .arg(id)
            .arg(block.size())
            .arg(QString::fromLatin1(block.toHex(' ')));
    }
    case ParameterValue::Numbers:
        break;
    }
    const auto value = session.getParameter(id);
    if (!value)
        return value.error();
    return QStringLiteral("parameter %1: %2 (second value %3)").arg(id).arg(value->first).arg(value->second);
}

Line valueLine(arvex::Session &session, const QString &c, const QVector<uint32_t> &n)
{
    if (c == QLatin1String("get-param"))
        return parameterLine(session, n[0]);
    if (c == QLatin1String("get-setting")) {
        const auto v = session.getSetting(n[0]);
        return v ? Line(QStringLiteral("setting %1: %2").arg(n[0]).arg(*v)) : Line(v.error());
    }
    if (c == QLatin1String("refresh-settings")) {
        const auto v = session.refreshSettings();
        return v ? Line(QStringLiteral("image bytes: %1").arg(*v)) : Line(v.error());
    }
    if (c == QLatin1String("status")) {
        const auto v = session.status();
        return v ? Line(QStringLiteral("status: %1").arg(words(v->data(), v->size()))) : Line(v.error());
    }
    if (c == QLatin1String("geometry")) {
        const auto v = session.geometry();
        return v ? Line(QStringLiteral("streaming geometry: %1").arg(words(v->data(), v->size())))
                 : Line(v.error());
    }
    const auto v = session.calibrationProgress();
    if (!v)
        return v.error();
    return QStringLiteral("calibration: %1 of %2, %3")
        .arg(v->done)
        .arg(v->total)
        .arg(v->complete ? QStringLiteral("complete") : QStringLiteral("not complete"));
}

// A command the server acknowledges: its line once acknowledged.
Line acknowledgedLine(arvex::Session &session, const QString &c, const QVector<uint32_t> &n,
                      const QString &word)
{
    arvex::Status s;
    QString line;
    if (c == QLatin1String("set-param")) {
        s = session.setParameter(n[0], n[1]);
        line = QStringLiteral("set parameter %1 to %2: acknowledged").arg(n[0]).arg(n[1]);
    } else if (c == QLatin1String("set-setting")) {
        s = session.setSetting(n[0], n[1]);
        line = QStringLiteral("set setting %1 to %2: acknowledged").arg(n[0]).arg(n[1]);
    } else if (c == QLatin1String("live")) {
        s = session.setLive(word == QLatin1String("on"));
        line = QStringLiteral("live %1: acknowledged").arg(word);
    } else if (c == QLatin1String("flash")) {
        const bool read = word == QLatin1String("read");
        s = read ? session.readSettingsFromFlash() : session.writeSettingsToFlash();
        line = read ? QStringLiteral("settings read from flash: acknowledged")
                    : QStringLiteral("settings written to flash: acknowledged");
    } else {
        s = session.reset();
        line = QStringLiteral("reset: acknowledged");
    }
    if (!s)
        return s.error();
    return line;
}

bool answersWithValues(const QString &c)
{
    return c == QLatin1String("get-param") || c == QLatin1String("get-setting") ||
           c == QLatin1String("refresh-settings") || c == QLatin1String("status") ||
           c == QLatin1String("geometry") || c == QLatin1String("calib-progress");
}

}  // namespace

bool isCameraCommand(const QString &command)
{
    return findNamed(command) != nullptr || isSettingCommand(command);
}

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
    for (const QString &word : w) {
        if (!parseWireNumber(word))
            return problem(QStringLiteral("\"%1\" is not a 32-bit number").arg(word));
    }
    return QString();
}

int runCameraCommand(arvex::Session &session, const ClientInvocation &inv, QTextStream &out,
                     QTextStream &err)
{
    if (isSettingCommand(inv.command))
        return runSettingCommand(session, inv, out, err);
    QVector<uint32_t> numbers;
    QString word;
    if (findNamed(inv.command)->argumentCount < 0) {
        word = inv.words.value(0);
    } else {
        for (const QString &w : inv.words)
            numbers << *parseWireNumber(w);
    }
    const Line line = answersWithValues(inv.command)
                          ? valueLine(session, inv.command, numbers)
                          : acknowledgedLine(session, inv.command, numbers, word);
    if (!line)
        return reportError(line.error(), err);
    out << *line << "\n";
    out.flush();
    return ExitOk;
}

QString cameraCommandHelp()
{
    return QStringLiteral(
               "  On the open camera, or with --raw N on open raw file N:\n"
               "  get-param ADDRESS ID       read parameter ID (35 and 1016 are texts,\n"
               "                             1013 is 28 bytes, others two numbers)\n"
               "  set-param ADDRESS ID VALUE set parameter ID to VALUE\n"
               "  get-setting ADDRESS ID     read setting ID (3 bits per pixel, 109 width,\n"
               "                             110 height)\n"
               "  set-setting ADDRESS ID VALUE\n"
               "                             change setting ID; the server acknowledges\n"
               "                             whatever the camera decided, so read it back\n") +
           settingCommandHelp() +
           QStringLiteral(
               "  refresh-settings ADDRESS   apply the settings; prints the bytes of one image\n"
               "  status ADDRESS             the camera's six status words\n"
               "  live ADDRESS on|off        switch live mode\n"
               "  geometry ADDRESS           the streaming geometry (16 words)\n"
               "  reset ADDRESS              reset the camera\n"
               "  flash ADDRESS read|write   settings from or to the camera's flash\n"
               "  calib-progress ADDRESS     progress of the last calibration\n");
}
