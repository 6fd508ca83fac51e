// What one arvex-client command says: named lines for a person, or one JSON
// object for scripts (--json); errors on stderr either way and, with --json,
// in the object too. Long commands print records as they go (JSON Lines).
#ifndef ARVEX_CLIENT_CLI_CLIOUTPUT_H
#define ARVEX_CLIENT_CLI_CLIOUTPUT_H

#include "arvex/client.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTextStream>

class CliOutput
{
public:
    // `command` names the command in the JSON object ("status", "w2d start").
    CliOutput(const QString &command, bool json, bool verbose, QTextStream &out,
              QTextStream &err);

    bool json() const { return asJson; }
    bool verbose() const { return isVerbose; }
    // Progress bars and carriage returns only where a person watches.
    bool stderrIsTerminal() const { return terminal; }
    QTextStream &errorStream() { return err; }

    // A line for a person (not with --json); detail() only with --verbose.
    void line(const QString &text);
    void detail(const QString &text);
    // A field of the command's JSON object.
    void set(const QString &key, const QJsonValue &value);
    QJsonObject &object() { return fields; }
    // A record printed at once: one JSON line, or the text line.
    void record(const QJsonObject &json, const QString &text);
    // "arvex-client: note: ..." on stderr (also with --json).
    void note(const QString &text);

    // Ends the command. done(): success, or `exit` for a result that the
    // camera decided otherwise (the object says "ok": false then).
    int done(int exit = 0);
    // An error: its message (and `hint`, a line of likely causes) on stderr,
    // the JSON object with "ok": false and "error". Returns the exit status.
    int fail(const arvex::Error &error, const QString &hint = QString());
    // An error of the program's own (an output file, a format) with its exit status.
    int fail(int exit, const QString &kind, const QString &message);

private:
    void print();

    QString name;
    bool asJson;
    bool isVerbose;
    bool terminal;
    QTextStream &out;
    QTextStream &err;
    QJsonObject fields;
};

// The counters of a read for text and JSON.
QString countersText(const arvex::TransferCounters &counters);
QJsonObject countersJson(const arvex::TransferCounters &counters);

#endif
