// arvex-client's output: text lines or one JSON object per command.
#include "clioutput.h"

#include "clientcli.h"

#include <QJsonDocument>

#include <unistd.h>

CliOutput::CliOutput(const QString &command, bool json, bool verbose, QTextStream &outStream,
                     QTextStream &errStream)
    : name(command), asJson(json), isVerbose(verbose), terminal(isatty(STDERR_FILENO) == 1),
      out(outStream), err(errStream)
{
}

void CliOutput::line(const QString &text)
{
    // In JSON mode the text lines are dropped, so stdout carries only JSON. Each line is flushed
    // at once, so long commands show progress as it happens.
    if (asJson)
        return;
    out << text << "\n";
    out.flush();
}

void CliOutput::detail(const QString &text)
{
    // Shown only with --verbose, and, since it goes through line, never in JSON mode.
    if (isVerbose)
        line(text);
}

// Setting a key again replaces its earlier value. The fields are written out only by print.
void CliOutput::set(const QString &key, const QJsonValue &value) { fields.insert(key, value); }

void CliOutput::record(const QJsonObject &json, const QString &text)
{
    // A record is written and flushed immediately in both modes. In JSON mode the record lines
    // come ahead of the final object.
    if (asJson)
        out << QJsonDocument(json).toJson(QJsonDocument::Compact) << "\n";
    else
        out << text << "\n";
    out.flush();
}

void CliOutput::note(const QString &text)
{
    // Notes go to stderr in both modes, so they never mix with the JSON on stdout.
    err << "arvex-client: note: " << text << "\n";
    err.flush();
}

void CliOutput::print()
{
    if (!asJson)
        return;
    QJsonObject object = fields;
    // command is inserted last, so it overrides any "command" field set earlier.
    object.insert(QStringLiteral("command"), name);
    out << QJsonDocument(object).toJson(QJsonDocument::Compact) << "\n";
    out.flush();
}

int CliOutput::done(int exit)
{
    // ok is true only for ExitOk. The same exit is returned, so a command can end with "return
    // out.done(...)".
    fields.insert(QStringLiteral("ok"), exit == ExitOk);
    print();
    return exit;
}

int CliOutput::fail(const arvex::Error &error, const QString &hint)
{
    const int exit = clientExitFor(error.kind);
    QJsonObject e;
    e.insert(QStringLiteral("kind"), QLatin1String(arvex::errorKindName(error.kind)));
    e.insert(QStringLiteral("message"), QString::fromStdString(error.message));
    // result is included only for refusals, and counters only for Incomplete transfers.
    if (error.kind == arvex::ErrorKind::Refused)
        e.insert(QStringLiteral("result"), error.result);
    if (!hint.isEmpty())
        e.insert(QStringLiteral("hint"), hint);
    if (error.kind == arvex::ErrorKind::Incomplete)
        e.insert(QStringLiteral("counters"), countersJson(error.transfer));
    e.insert(QStringLiteral("exit"), exit);
    fields.insert(QStringLiteral("ok"), false);
    fields.insert(QStringLiteral("error"), e);
    // The message goes to stderr in both modes; in JSON mode it also appears in the error object
    // on stdout.
    err << "arvex-client: " << QString::fromStdString(error.message) << "\n";
    if (!hint.isEmpty())
        err << "  " << hint << "\n";
    err.flush();
    print();
    return exit;
}

int CliOutput::fail(int exit, const QString &kind, const QString &message)
{
    // Used for failures that are not an arvex::Error: the caller chooses the exit status and the
    // kind, and there is no hint.
    QJsonObject e;
    e.insert(QStringLiteral("kind"), kind);
    e.insert(QStringLiteral("message"), message);
    e.insert(QStringLiteral("exit"), exit);
    fields.insert(QStringLiteral("ok"), false);
    fields.insert(QStringLiteral("error"), e);
    err << "arvex-client: " << message << "\n";
    err.flush();
    print();
    return exit;
}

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

QJsonObject countersJson(const arvex::TransferCounters &c)
{
    // Also gives stray and kernelDrops, which countersText leaves out. Each count is widened to
    // qint64 to build its QJsonValue.
    return QJsonObject{{QStringLiteral("received"), qint64(c.received)},
                       {QStringLiteral("missing"), qint64(c.missing)},
                       {QStringLiteral("resendRequests"), qint64(c.resendRequests)},
                       {QStringLiteral("resent"), qint64(c.resent)},
                       {QStringLiteral("duplicates"), qint64(c.duplicates)},
                       {QStringLiteral("stray"), qint64(c.stray)},
                       {QStringLiteral("kernelDrops"), qint64(c.kernelDrops)}};
}
