// The lines of an options file (arvex-remote --config): "key = value" with
// '#' comments, read without knowing which keys exist.
#ifndef ARVEX_APP_CONFIGFILE_H
#define ARVEX_APP_CONFIGFILE_H

#include <QString>
#include <QVector>

#include <optional>

struct ConfigEntry {
    int line = 0;                  // 1-based, for messages
    QString key;
    std::optional<QString> value;  // absent for a key alone on its line
};

// Splits `text` into entries. Blank lines and lines whose first non-blank
// character is '#' are skipped; a value is the rest of the line after the
// first '=', without surrounding blanks and without one pair of surrounding
// quotes ("..." or '...'). False for a line that has no key or a key with
// blanks in it: its number in `errorLine`, the reason in `error`.
bool parseConfigText(const QString &text, QVector<ConfigEntry> *entries, int *errorLine,
                     QString *error);

#endif
