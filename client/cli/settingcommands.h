// arvex-client's settings by name: "set ADDRESS bits=12 width=640" applies,
// refreshes and reads back each; "get ADDRESS bits width height" reads them.
#ifndef ARVEX_CLIENT_CLI_SETTINGCOMMANDS_H
#define ARVEX_CLIENT_CLI_SETTINGCOMMANDS_H

#include "clicontext.h"

bool isSettingCommand(const QString &command);
QString settingCommandProblem(const ClientInvocation &invocation);
int runSettingCommand(CliContext &context);
QString settingCommandHelp();

#endif
