// arvex-client's run of one command: the session, its target, the command.
#include "clientcli.h"

#include "cameracommands.h"
#include "imagecommands.h"
#include "sessioncommands.h"
#include "w2dcommands.h"

int clientExitFor(arvex::ErrorKind kind)
{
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
        break;
    }
    return ExitNetwork;
}

int reportError(const arvex::Error &error, QTextStream &err)
{
    err << "arvex-client: " << QString::fromStdString(error.message) << "\n";
    err.flush();
    return clientExitFor(error.kind);
}

arvex::Target targetOf(const ClientInvocation &invocation)
{
    return invocation.raw ? arvex::Target::raw(*invocation.raw) : arvex::Target::camera();
}

int runClient(const ClientInvocation &inv, QTextStream &out, QTextStream &err)
{
    arvex::SessionOptions options;
    options.portBase = inv.portBase;
    options.timeoutMs = inv.timeoutMs;
    options.loopbackOnly = inv.loopbackOnly;
    arvex::Session session;
    if (const arvex::Status s = session.connect(inv.address.toStdString(), options); !s)
        return reportError(s.error(), err);
    if (session.receiveBufferCut()) {
        err << "arvex-client: note: the system limit cut the receive buffer to "
            << session.receiveBufferBytes() << " bytes (asked " << options.receiveBufferBytes
            << "); raise net.core.rmem_max for large images\n";
        err.flush();
    }
    session.setTarget(targetOf(inv));
    if (isSessionCommand(inv.command))
        return runSessionCommand(session, inv, out, err);
    if (isCameraCommand(inv.command))
        return runCameraCommand(session, inv, out, err);
    if (isImageCommand(inv.command))
        return runImageCommand(session, inv, out, err);
    return runW2dCommand(session, inv, out, err);
}
