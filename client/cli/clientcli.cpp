// arvex-client's run of one command: the session, its target, the command.
#include "clientcli.h"

#include "cameracommands.h"
#include "clicontext.h"
#include "imagecommands.h"
#include "sessioncommands.h"
#include "w2dcommands.h"

int clientExitFor(arvex::ErrorKind kind)
{
    // Maps each kind of error to the exit status that --help documents.
    switch (kind) {
    case arvex::ErrorKind::None:
        return ExitOk;
    case arvex::ErrorKind::TimedOut:
    case arvex::ErrorKind::Incomplete:
        return ExitTimedOut;
    case arvex::ErrorKind::Refused:
        return ExitErrorResult;
    case arvex::ErrorKind::NotAllowed:
        return ExitNotAllowed;
    case arvex::ErrorKind::InvalidArgument:
        return ExitUsage;
    case arvex::ErrorKind::BadReply:
    case arvex::ErrorKind::Network:
    case arvex::ErrorKind::BufferTooSmall:
        // BadReply, Network and BufferTooSmall leave the switch and share ExitNetwork with any
        // value not listed in it.
        break;
    }
    return ExitNetwork;
}

arvex::Target targetOf(const ClientInvocation &invocation)
{
    return invocation.raw ? arvex::Target::raw(*invocation.raw) : arvex::Target::camera();
}

QString commandName(const ClientInvocation &inv)
{
    // For w2d and grab the first word is the action, so "grab stop" names the command. After
    // readCommand's swap, that is whichever word followed the address.
    if ((inv.command == QLatin1String("w2d") || inv.command == QLatin1String("grab")) &&
        !inv.words.isEmpty())
        return inv.command + QLatin1Char(' ') + inv.words.first();
    return inv.command;
}

int runClient(const ClientInvocation &inv, QTextStream &out, QTextStream &err)
{
    CliOutput output(commandName(inv), inv.json, inv.verbose, out, err);
    arvex::SessionOptions options;
    options.portBase = inv.portBase;
    options.timeoutMs = inv.timeoutMs;
    options.loopbackOnly = inv.loopbackOnly;
    arvex::Session session;
    // A failed connect is reported straight away, before any target is set.
    if (const arvex::Status s = session.connect(inv.address.toStdString(), options); !s)
        return output.fail(s.error());
    // A receive buffer smaller than the one asked for is only a note on stderr; the command still
    // runs.
    if (session.receiveBufferCut())
        output.note(QStringLiteral("the system limit cut the receive buffer to %1 bytes (asked "
                                   "%2); raise net.core.rmem_max for large images")
                        .arg(session.receiveBufferBytes())
                        .arg(options.receiveBufferBytes));
    session.setTarget(targetOf(inv));
    CliContext context{session, inv, output};
    // Commands are dispatched in the same order as in commandProblem. Anything else is taken as a
    // w2d command, which relies on the invocation having passed parseClientArguments.
    if (isSessionCommand(inv.command))
        return runSessionCommand(context);
    if (isCameraCommand(inv.command))
        return runCameraCommand(context);
    if (isImageCommand(inv.command))
        return runImageCommand(context);
    return runW2dCommand(context);
}
