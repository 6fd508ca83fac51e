// arvex-client's parameter, settings and status commands: get-param,
// set-param, get-setting, set-setting, set and get by name,
// refresh-settings, status, live, geometry, reset, flash, calib-progress.
#ifndef ARVEX_CLIENT_CLI_CAMERACOMMANDS_H
#define ARVEX_CLIENT_CLI_CAMERACOMMANDS_H

#include "clicontext.h"

bool isCameraCommand(const QString &command);
// Empty when the command's words are right; otherwise why not.
QString cameraCommandProblem(const ClientInvocation &invocation);
int runCameraCommand(CliContext &context);
QString cameraCommandHelp();

#endif
