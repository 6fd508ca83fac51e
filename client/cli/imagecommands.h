// arvex-client's image commands: "read" (an image to a PNG file, with
// resends of lost segments), "grab start|stop", "trigger-index" and
// "calibrate".
#ifndef ARVEX_CLIENT_CLI_IMAGECOMMANDS_H
#define ARVEX_CLIENT_CLI_IMAGECOMMANDS_H

#include "clicontext.h"

// read, grab, trigger-index, calibrate.
bool isImageCommand(const QString &command);
// source, index, packet-size, out, rounds, frames, trigger (names without dashes).
bool isImageOption(const QString &option);
// Empty when the command's words and options are right; otherwise why not.
QString imageCommandProblem(const ClientInvocation &invocation);
int runImageCommand(CliContext &context);
QString imageCommandHelp();

#endif
