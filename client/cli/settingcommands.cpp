// Settings by name on the client API, each read back.
#include "settingcommands.h"

#include "clinumbers.h"

#include <QJsonArray>

namespace {

// Each word is parsed into one of these. For get, value stays 0 and is never sent.
struct Assignment {
    QString name;  // as typed
    uint32_t id = 0;
    uint32_t value = 0;
};

// A word is split at its first '=': "bits=12" gives the name "bits" and the value "12", while
// "bits=1=2" leaves "1=2", which fails as a number. For get, the whole word is the name, so
// "bits=12" is rejected there as not a setting. The missing-'=' check runs before the name check.
QString problemOf(const QString &word, bool withValue)
{
    const int equals = word.indexOf(QLatin1Char('='));
    const QString name = withValue ? word.left(equals) : word;
    if (withValue && equals < 0)
        return QStringLiteral("set: \"%1\" is not NAME=VALUE (for example bits=12)").arg(word);
    if (!settingFromText(name))
        return QStringLiteral("%1: \"%2\" is not a setting (bits, width, height, or an id)")
            .arg(withValue ? QStringLiteral("set") : QStringLiteral("get"), name);
    if (withValue && !parseWireNumber(word.mid(equals + 1)))
        return QStringLiteral("set: \"%1\" is not a 32-bit number").arg(word.mid(equals + 1));
    return QString();
}

// This assumes problemOf accepted the word. Both the setting id and the value are dereferenced
// without a check.
Assignment assignmentOf(const QString &word)
{
    const int equals = word.indexOf(QLatin1Char('='));
    Assignment a;
    a.name = equals < 0 ? word : word.left(equals);
    a.id = *settingFromText(a.name);
    if (equals >= 0)
        a.value = *parseWireNumber(word.mid(equals + 1));
    return a;
}

}  // namespace

bool isSettingCommand(const QString &command)
{
    return command == QLatin1String("set") || command == QLatin1String("get");
}

// The words are checked in order, and only the first bad word's problem is returned.
QString settingCommandProblem(const ClientInvocation &inv)
{
    const bool set = inv.command == QLatin1String("set");
    if (inv.words.isEmpty())
        return set ? QStringLiteral("set needs NAME=VALUE (for example bits=12 width=640)")
                   : QStringLiteral("get needs setting names (bits, width, height) or ids");
    for (const QString &word : inv.words) {
        const QString problem = problemOf(word, set);
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

// The words are handled one at a time, in the order typed. A failure stops the command at that
// word, and the settings before it stay applied on the camera. The "settings" array is set again
// after each word, so it always holds every word handled so far.
int runSettingCommand(CliContext &c)
{
    const bool set = c.inv.command == QLatin1String("set");
    bool allTaken = true;
    // This keeps the image size reported by the last word applied, which is the size after every
    // setting before it.
    uint32_t imageBytes = 0;
    QJsonArray settings;
    for (const QString &word : c.inv.words) {
        const Assignment a = assignmentOf(word);
        QJsonObject json{{QStringLiteral("name"), a.name}, {QStringLiteral("id"), qint64(a.id)}};
        if (!set) {
            const auto value = c.session.getSetting(a.id);
            if (!value)
                return c.fail(value.error());
            c.out.line(QStringLiteral("%1: %2").arg(a.name).arg(*value));
            json.insert(QStringLiteral("value"), qint64(*value));
            settings.append(json);
            c.out.set(QStringLiteral("settings"), settings);
            continue;
        }
        const auto applied = c.session.applySetting(a.id, a.value);
        if (!applied)
            return c.fail(applied.error());
        QString line = QStringLiteral("%1: %2").arg(a.name).arg(applied->value);
        // When the camera kept a different value, the line shows both values, for example "bits:
        // 12 (asked for 13; the camera kept 12)".
        if (!applied->taken())
            line += QStringLiteral(" (asked for %1; the camera kept %2)").arg(a.value).arg(applied->value);
        c.out.line(line);
        json.insert(QStringLiteral("requested"), qint64(a.value));
        json.insert(QStringLiteral("value"), qint64(applied->value));
        json.insert(QStringLiteral("taken"), applied->taken());
        settings.append(json);
        c.out.set(QStringLiteral("settings"), settings);
        // A word that is not taken does not stop the loop, so the remaining words are still
        // applied. Only the exit status reflects the miss.
        allTaken = allTaken && applied->taken();
        imageBytes = applied->imageBytes;
    }
    if (!set)
        return c.out.done();
    c.out.line(QStringLiteral("image bytes: %1").arg(imageBytes));
    c.out.set(QStringLiteral("imageBytes"), qint64(imageBytes));
    c.out.set(QStringLiteral("taken"), allTaken);
    // When a value was not taken, every line and field is still written, the notice goes to the
    // error stream, and the exit status is ExitNotTaken instead of the normal one.
    if (allTaken)
        return c.out.done();
    c.out.errorStream() << "arvex-client: the camera did not take every value asked for\n";
    c.out.errorStream().flush();
    return c.out.done(ExitNotTaken);
}

QString settingCommandHelp()
{
    return QStringLiteral(
        "  set ADDRESS NAME=VALUE...  set bits, width or height (or a setting id), each\n"
        "                             applied, refreshed and read back; prints what the\n"
        "                             camera holds (exit 4 when it kept another value)\n"
        "  get ADDRESS NAME...        read bits, width, height (or setting ids)\n");
}
