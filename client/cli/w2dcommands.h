// arvex-client's recording commands: "w2d start|stop|progress" and
// "save-raw", their words and options, and running them on a session.
#ifndef ARVEX_CLIENT_CLI_W2DCOMMANDS_H
#define ARVEX_CLIENT_CLI_W2DCOMMANDS_H

#include "clicontext.h"

// "w2d" and "save-raw".
bool isW2dCommand(const QString &command);
// folder, volumes, options, watch, from, count, folder-chars (names without dashes).
bool isW2dOption(const QString &option);
// Empty when the command's words and options are right; otherwise why not.
QString w2dCommandProblem(const ClientInvocation &invocation);
int runW2dCommand(CliContext &context);
QString w2dCommandHelp();

#endif
