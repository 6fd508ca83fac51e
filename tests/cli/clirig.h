// Programs for tests of arvex-client and arvex-remote as people run them:
// arvex-remote --headless on 127.0.0.1 on the first free port base from a
// seed, and one run of a program with its exit status and output.
#ifndef ARVEX_TESTS_CLIRIG_H
#define ARVEX_TESTS_CLIRIG_H

#include <QProcess>
#include <QString>
#include <QStringList>

struct CliOutcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// `program` with `args` and ARVEX_CLIENT_LOOPBACK_ONLY=1 (which arvex-client
// reads); waits up to waitMs.
CliOutcome runProgram(const QString &program, const QStringList &args, int waitMs);

bool udpPortIsFree(quint16 port);

// arvex-remote --headless --listen 127.0.0.1 with `extra` options on the
// first port base from `seed` (steps of 2) whose two ports are free; the
// base, or 0 with `why`. `startup`, when given, gets the server's standard
// error up to its start-up line.
quint16 startHeadlessServer(QProcess &server, const QString &program, quint16 seed,
                            const QStringList &extra, int waitMs, QString *why,
                            QString *startup = nullptr);
// Terminates it (kills it when it does not stop).
void stopHeadlessServer(QProcess &server, int waitMs);

#endif
