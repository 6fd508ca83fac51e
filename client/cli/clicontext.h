// What a running arvex-client command works with: the session on its
// target, the command line and the output; and the explanation of a failure
// from what the client can learn (a refusal's likely reason, a silence's
// likely causes).
#ifndef ARVEX_CLIENT_CLI_CLICONTEXT_H
#define ARVEX_CLIENT_CLI_CLICONTEXT_H

#include "clientcli.h"
#include "clioutput.h"

struct CliContext {
    arvex::Session &session;
    const ClientInvocation &inv;
    CliOutput &out;

    // "127.0.0.1 port 1030" (the raw-file server's port for a raw file).
    QString serverText(bool rawFile) const;
    QString serverText() const { return serverText(inv.raw.has_value()); }
    // The target in messages: "the camera", "raw file 3".
    QString targetText() const;
    // The command that opens the target: "arvex-client open 127.0.0.1 --raw 3".
    QString openCommand() const;
    // Whether the server refuses the target as not open (asks for its status).
    bool targetClosed();
    // Fails the command. A time-out gets its likely causes; a refusal (9) is
    // told as "nothing open" when the target is not open, else `hint`.
    int fail(const arvex::Error &error, const QString &hint = QString());
};

#endif
