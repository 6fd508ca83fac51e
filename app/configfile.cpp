// Splitting an options file into key/value entries.
#include "configfile.h"

#include <QStringList>

namespace {

QString unquoted(const QString &value)
{
    // Strips one matching pair only: `"abc"` gives `abc`, `""` gives an empty string, while `'x"`
    // keeps its quotes because the ends differ and a lone `"` is too short.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
        && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

bool hasBlank(const QString &text)
{
    for (const QChar c : text) {
        if (c.isSpace())
            return true;
    }
    return false;
}

}  // namespace

bool parseConfigText(const QString &text, QVector<ConfigEntry> *entries, int *errorLine,
                     QString *error)
{
    QVector<ConfigEntry> result;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();  // also drops a CR of CR LF
        // Only a whole line starting with '#' is skipped, so `a = b # c` keeps `b # c` as its
        // value.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        ConfigEntry entry;
        entry.line = i + 1;
        const int equals = line.indexOf(QLatin1Char('='));
        // Without '=' the whole line is the key and the value stays absent; `key =` gives a
        // present but empty value.
        entry.key = (equals < 0 ? line : line.left(equals)).trimmed();
        if (equals >= 0)
            entry.value = unquoted(line.mid(equals + 1).trimmed());
        // `= x` (empty key) and `my key = x` fail here, and `entries` keeps its old contents
        // because it is written only after the loop.
        if (entry.key.isEmpty() || hasBlank(entry.key)) {
            *errorLine = entry.line;
            *error = QStringLiteral("\"%1\" is not \"key = value\"").arg(line);
            return false;
        }
        result << entry;
    }
    *entries = result;
    return true;
}
