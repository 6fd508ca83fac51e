// arvex-client's discovery and session commands: discover, raw-list,
// raw-info, open, close, nop and the generic command.
#ifndef ARVEX_CLIENT_CLI_SESSIONCOMMANDS_H
#define ARVEX_CLIENT_CLI_SESSIONCOMMANDS_H

#include "clicontext.h"

bool isSessionCommand(const QString &command);
// Empty when the command's words are right; otherwise why not.
QString sessionCommandProblem(const ClientInvocation &invocation);
int runSessionCommand(CliContext &context);
QString sessionCommandHelp();

#endif
