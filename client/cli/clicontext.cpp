// Failures of arvex-client's commands, explained from what the client can learn.
#include "clicontext.h"

#include "codes.h"
#include "ports.h"

QString CliContext::serverText(bool rawFile) const
{
    // The raw-file server's port is the port base plus kRawFilePortOffset, so a raw file's
    // messages name that server and not the camera server.
    return QStringLiteral("%1 port %2")
        .arg(QString::fromStdString(session.serverAddress()))
        .arg(session.options().portBase + (rawFile ? kRawFilePortOffset : 0));
}

QString CliContext::targetText() const
{
    return inv.raw ? QStringLiteral("raw file %1").arg(*inv.raw) : QStringLiteral("the camera");
}

QString CliContext::openCommand() const
{
    // --port-base is added only when this run's port base differs from the library default, so the
    // suggested command reaches the same server. --memory is never added.
    QString command = QStringLiteral("arvex-client open %1").arg(inv.address);
    if (session.options().portBase != arvex::SessionOptions{}.portBase)
        command += QStringLiteral(" --port-base %1").arg(session.options().portBase);
    if (inv.raw)
        command += QStringLiteral(" --raw %1").arg(*inv.raw);
    return command;
}

bool CliContext::targetClosed()
{
    // Sends a status request, which costs one round trip. It returns true only when that request
    // is itself refused with RESULT_REFUSED; a success, a time-out or another result gives false.
    const auto status = session.status();
    return !status && status.error().kind == arvex::ErrorKind::Refused &&
           status.error().result == RESULT_REFUSED;
}

int CliContext::fail(const arvex::Error &error, const QString &hint)
{
    if (error.kind == arvex::ErrorKind::TimedOut)
        return out.fail(error, QStringLiteral("Likely causes: no Arvex server at %1, a server on "
                                              "another port base (this run used %2, see "
                                              "--port-base), or a server with nothing to serve "
                                              "(it stays silent then).")
                                   .arg(QString::fromStdString(session.serverAddress()))
                                   .arg(session.options().portBase));
    // The extra status query is made only for a RESULT_REFUSED refusal. Every other error goes out
    // unchanged with the caller's hint.
    if (error.kind == arvex::ErrorKind::Refused && error.result == RESULT_REFUSED &&
        targetClosed()) {
        // The copy keeps the kind and the result, so the exit status is still ExitErrorResult;
        // only the message and the hint change.
        arvex::Error closed = error;
        closed.message = QStringLiteral("%1: refused by %2 (result 9): %3 is not open")
                             .arg(commandName(inv), serverText(), targetText())
                             .toStdString();
        return out.fail(closed, QStringLiteral("Open it first: %1").arg(openCommand()));
    }
    return out.fail(error, hint);
}
