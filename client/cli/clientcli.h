// arvex-client: what a command line asks for, how it is parsed, the exit
// statuses, and running one command on the client API.
#ifndef ARVEX_CLIENT_CLI_CLIENTCLI_H
#define ARVEX_CLIENT_CLI_CLIENTCLI_H

#include "arvex/client.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>

#include <cstdint>
#include <optional>

// Exit statuses, also listed by --help.
enum ClientExit {
    ExitOk = 0,
    ExitTimedOut = 1,     // no reply within the time-out, or segments still missing
    ExitUsage = 2,        // bad command line
    ExitErrorResult = 3,  // the server answered with an error result
    ExitNetwork = 4,      // socket error, malformed reply, a value the camera did not take
    ExitNotAllowed = 5,   // address refused (test runs: outside 127.0.0.0/8)
    ExitOutput = 6        // the output file could not be written
};

struct ClientInvocation {
    bool help = false;
    bool version = false;
    QString command;
    QString address;
    quint16 portBase = arvex::SessionOptions{}.portBase;
    int timeoutMs = arvex::SessionOptions{}.timeoutMs;
    std::optional<int> raw;            // --raw N
    std::optional<uint32_t> memoryMb;  // --memory MB
    QStringList words;                 // the command's own words after the address
    QHash<QString, QString> options;   // the command's options: name (no dashes) -> value
    bool loopbackOnly = false;         // the library also reads ARVEX_CLIENT_LOOPBACK_ONLY
};

// `arguments` is the whole argv, program name first. The command's words
// and options are checked too, so that a bad one is a usage error.
bool parseClientArguments(const QStringList &arguments, ClientInvocation *out, QString *error);
QString clientHelp();
QString clientVersion();

// The exit status for a kind of error.
int clientExitFor(arvex::ErrorKind kind);
// "arvex-client: MESSAGE" on `err`; returns the exit status of its kind.
int reportError(const arvex::Error &error, QTextStream &err);
// The session's target: the camera, or raw file N.
arvex::Target targetOf(const ClientInvocation &invocation);

// Runs the command: results on `out`, errors on `err`; returns the exit status.
int runClient(const ClientInvocation &invocation, QTextStream &out, QTextStream &err);

#endif
