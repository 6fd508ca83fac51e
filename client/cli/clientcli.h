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
    ExitErrorResult = 3,  // the server answered with an error result (refused)
    ExitNotTaken = 4,     // acknowledged, but reading back shows the camera decided otherwise
    ExitNotAllowed = 5,   // address refused (test runs: outside 127.0.0.0/8)
    ExitOutput = 6,       // the output file could not be written, or not in that format
    ExitNetwork = 7       // socket error, unknown host, malformed reply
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
    bool json = false;                 // --json: one JSON object (records as JSON lines)
    bool verbose = false;              // --verbose: the raw words too
};

// `arguments` is the whole argv, program name first. The command's words
// and options are checked too, so that a bad one is a usage error.
bool parseClientArguments(const QStringList &arguments, ClientInvocation *out, QString *error);
QString clientHelp();
QString clientVersion();

// The exit status for a kind of error.
int clientExitFor(arvex::ErrorKind kind);
// The session's target: the camera, or raw file N.
arvex::Target targetOf(const ClientInvocation &invocation);
// The command's name in messages and JSON: "status", "w2d start".
QString commandName(const ClientInvocation &invocation);

// Runs the command: results on `out`, errors on `err`; returns the exit status.
int runClient(const ClientInvocation &invocation, QTextStream &out, QTextStream &err);

#endif
