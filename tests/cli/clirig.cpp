// Programs for tests of arvex-client as people run it.
#include "clirig.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QUdpSocket>

// Waits up to waitMs; on a timeout the process is killed and the outcome keeps exit code -1, empty
// output and one error line. A crash also gives -1.
CliOutcome runProgram(const QString &program, const QStringList &args, int waitMs)
{
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ARVEX_CLIENT_LOOPBACK_ONLY"), QStringLiteral("1"));
    client.setProcessEnvironment(env);
    client.start(program, args);
    CliOutcome o;
    if (!client.waitForFinished(waitMs)) {
        client.kill();
        client.waitForFinished(waitMs);
        o.err = QFileInfo(program).fileName() + QStringLiteral(" did not finish");
        return o;
    }
    o.exitCode = client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
    o.out = QString::fromLocal8Bit(client.readAllStandardOutput());
    o.err = QString::fromLocal8Bit(client.readAllStandardError());
    return o;
}

bool udpPortIsFree(quint16 port)
{
    QUdpSocket probe;
    return probe.bind(QHostAddress(QHostAddress::LocalHost), port, QAbstractSocket::DontShareAddress);
}

namespace {

// Succeeds only once the server's standard error shows arvex-remote: serving on; if the process
// ends first, what it wrote becomes why.
bool startOn(QProcess &server, const QString &program, quint16 base, const QStringList &extra,
             int waitMs, QString *why, QString *startup)
{
    // Without --log unless `extra` asks for it: the server's standard error
    // stays a few lines, so its pipe never fills while nobody reads it.
    server.start(program, QStringList{"--headless", "--listen", "127.0.0.1", "--port-base",
                                      QString::number(base)} +
                              extra);
    if (!server.waitForStarted(waitMs)) {
        *why = server.errorString();
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    QString err;
    while (clock.elapsed() < waitMs) {
        // Reads in 100 ms steps and keeps adding the text, so the start-up line can arrive in
        // pieces.
        server.waitForReadyRead(100);
        err += QString::fromLocal8Bit(server.readAllStandardError());
        if (err.contains(QLatin1String("arvex-remote: serving on"))) {
            if (startup)
                *startup = err;
            return true;
        }
        if (server.state() == QProcess::NotRunning) {
            *why = err;
            return false;
        }
    }
    *why = QStringLiteral("no start-up line: ") + err;
    return false;
}

}  // namespace

// Bases tried are seed, seed + 2 and so on for 40 tries, e.g. 30000 to 30078; a base is skipped
// when either of its two ports is bound.
quint16 startHeadlessServer(QProcess &server, const QString &program, quint16 seed,
                            const QStringList &extra, int waitMs, QString *why,
                            QString *startup)
{
    for (int attempt = 0; attempt < 40; ++attempt) {
        const quint16 candidate = quint16(seed + 2 * attempt);
        if (!udpPortIsFree(candidate) || !udpPortIsFree(quint16(candidate + 1)))
            continue;
        if (startOn(server, program, candidate, extra, waitMs, why, startup))
            return candidate;
        // Taken between the probe and the bind: the next base.
        if (!why->contains(QLatin1String("Cannot listen")))
            return 0;
    }
    return 0;
}

// Does nothing when the server has already ended; otherwise terminate, then kill when it hasn't
// ended within waitMs.
void stopHeadlessServer(QProcess &server, int waitMs)
{
    if (server.state() == QProcess::NotRunning)
        return;
    server.terminate();
    if (!server.waitForFinished(waitMs)) {
        server.kill();
        server.waitForFinished(waitMs);
    }
}
