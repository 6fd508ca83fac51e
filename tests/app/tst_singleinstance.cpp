// One copy per key: a second copy is refused and exits 0, and a copy killed
// with SIGKILL does not keep the next one out. Real processes throughout.
#include "singleinstanceguard.h"

#include <QDir>
#include <QHostAddress>
#include <QProcess>
#include <QSettings>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

namespace {

// Upper bound in milliseconds for every wait on a child process in this file: starting, first
// output, finishing, and the two polling loops below.
constexpr int kWaitMs = 15000;
// The windowed program in this test serves from here (127.0.0.1 only).
constexpr quint16 kProgramPortBase = 41600;

// The test process's own pid ends the key, so two runs of this test at once use different keys,
// and `what` keeps the cases of one run apart.
QString uniqueKey(const char *what)
{
    return QStringLiteral("Arvex Remote Camera Control test %1 %2")
        .arg(QLatin1String(what))
        .arg(QCoreApplication::applicationPid());
}

// A guard holder process; its first line says what it got.
std::unique_ptr<QProcess> startHolder(const QString &key, QByteArray *answer)
{
    // The key is the holder's only argument. Its first stdout line is trimmed so "created\n"
    // compares equal to "created". A holder that does not start or prints nothing within kWaitMs
    // yields "no answer", which fails the caller's comparison. The process is returned either way,
    // so the caller owns it.
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral(ARVEX_GUARD_HOLDER), {key});
    if (!process->waitForStarted(kWaitMs) || !process->waitForReadyRead(kWaitMs))
        *answer = "no answer";
    else
        *answer = process->readLine().trimmed();
    return process;
}

bool portTaken(quint16 port)
{
    QUdpSocket probe;
    return !probe.bind(QHostAddress::LocalHost, port, QAbstractSocket::DontShareAddress);
}

// Bounded wait for a line of the program's window log category on stderr;
// what was read is kept in `seen`.
bool waitForWindowLine(QProcess &program, const QByteArray &line, QByteArray *seen)
{
    // waitForReadyRead below then wakes on stderr output, where the enabled log category writes,
    // rather than on stdout.
    program.setReadChannel(QProcess::StandardError);
    QDeadlineTimer deadline(kWaitMs);
    // Stops on the first of three events: the line is seen, the deadline passes, or the program
    // exits. `seen` accumulates, so a line split across two reads still matches.
    while (!seen->contains(line) && !deadline.hasExpired()
           && program.state() == QProcess::Running) {
        // qMax keeps the wait at least 1 ms when the deadline is about to expire.
        program.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        *seen += program.readAllStandardError();
    }
    // Checked again after the loop, so a line that arrived in the last read still counts even if
    // the program has since exited.
    return seen->contains(line);
}

// Bounded wait for a copy of the program to have its camera server up.
bool waitUntilServing(QProcess &program)
{
    QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
        // A copy that has already exited, for example one that was refused, fails at once instead
        // of waiting out the full 15 s.
        if (program.state() == QProcess::NotRunning)
            return false;
        // Only the base port is probed, and a failed bind on it is taken as the server being up;
        // qWait below keeps the event loop running between probes.
        if (portTaken(kProgramPortBase))
            return true;
        QTest::qWait(50);
    }
    return false;
}

}  // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void inOneProcess();
    void secondProcessAndKill();
    void program();

private:
    std::unique_ptr<QProcess> startProgram(const QTemporaryDir &home);
};

void TestSingleInstance::inOneProcess()
{
    const QString key = uniqueKey("local");
    auto first = std::make_unique<SingleInstanceGuard>(key);
    QVERIFY(first->created);
    QVERIFY(first->memory && first->memory->isAttached());
    // While the first guard holds the key, a second guard on the same key in the same process is
    // refused.
    SingleInstanceGuard second(key);
    QVERIFY(!second.created);
    // After release, created is false and memory is reset, and the key can be taken again (the
    // third guard).
    first->release();
    QVERIFY(!first->created);
    QVERIFY(!first->memory);
    SingleInstanceGuard third(key);
    QVERIFY(third.created);
    QVERIFY(SingleInstanceGuard::programKey(1030).startsWith(
        QStringLiteral("Arvex Remote Camera Control")));
    // Different arguments give different program keys, for example 1030 and 2000.
    QVERIFY(SingleInstanceGuard::programKey(1030) != SingleInstanceGuard::programKey(2000));
    third.release();
    // Deletes the key's lock file so it does not outlast the test.
    QFile::remove(SingleInstanceGuard::lockFilePath(key));
}

void TestSingleInstance::secondProcessAndKill()
{
    const QString key = uniqueKey("processes");
    QByteArray answer;
    auto first = startHolder(key, &answer);
    QCOMPARE(answer, QByteArray("created"));

    // `answer` is overwritten by each startHolder call; the refused holder must then exit by
    // itself with code 0.
    auto second = startHolder(key, &answer);
    QCOMPARE(answer, QByteArray("refused"));
    QVERIFY(second->waitForFinished(kWaitMs));
    QCOMPARE(second->exitCode(), 0);

    first->kill();  // SIGKILL: no destructor runs, the segment stays behind
    QVERIFY(first->waitForFinished(kWaitMs));
    {
        // Scoped so this attachment ends before the third holder starts. A successful attach
        // proves the killed holder's segment still exists.
        QSharedMemory leftover(key);
        QVERIFY2(leftover.attach(), "the killed holder's segment should still exist");
    }
    // A segment left by a killed holder does not refuse a new holder.
    auto third = startHolder(key, &answer);
    QCOMPARE(answer, QByteArray("created"));
    // And it keeps others out again.
    SingleInstanceGuard local(key);
    QVERIFY(!local.created);
    // Closing the holder's stdin is what lets it finish here, and it is expected to exit with code
    // 0.
    third->closeWriteChannel();
    QVERIFY(third->waitForFinished(kWaitMs));
    QCOMPARE(third->exitCode(), 0);
    QFile::remove(SingleInstanceGuard::lockFilePath(key));
}

std::unique_ptr<QProcess> TestSingleInstance::startProgram(const QTemporaryDir &home)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("arvex.window.debug=true"));
    process->setProcessEnvironment(env);
    process->start(QStringLiteral(ARVEX_REMOTE), {QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
                                                  QStringLiteral("--port-base"),
                                                  QString::number(kProgramPortBase),
                                                  QStringLiteral("--net-performance"),
                                                  QStringLiteral("77")});
    return process;
}

void TestSingleInstance::program()
{
    QTemporaryDir home;
    auto first = startProgram(home);
    QVERIFY2(waitUntilServing(*first), first->readAllStandardError().constData());

    // Same home as the first copy: the second copy must exit by itself, normally, with code 0 and
    // the refusal message on stderr, while the first copy keeps running.
    auto second = startProgram(home);
    QVERIFY(second->waitForFinished(kWaitMs));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(second->readAllStandardError().contains(
        "Another instance of Arvex control is already running."));
    QVERIFY(first->state() == QProcess::Running);

    // SIGKILL leaves whatever the first copy held behind, yet the third copy must still start and
    // serve.
    first->kill();
    QVERIFY(first->waitForFinished(kWaitMs));
    auto third = startProgram(home);
    QVERIFY2(waitUntilServing(*third), third->readAllStandardError().constData());
    // Past the splash, the first-run options dialog is open: SIGTERM still
    // quits as Exit does.
    QByteArray err;
    // `err` collects every stderr line read, and it is the failure message if the line never
    // comes.
    QVERIFY2(waitForWindowLine(*third, "options dialog open", &err), err.constData());
    QVERIFY(!err.contains("Another instance"));
    // After SIGTERM the exit must be normal with code 0, and the base port and the one after it
    // must both be free again.
    third->terminate();
    QVERIFY(third->waitForFinished(kWaitMs));
    QCOMPARE(third->exitStatus(), QProcess::NormalExit);
    QCOMPARE(third->exitCode(), 0);
    QVERIFY(!portTaken(kProgramPortBase));
    QVERIFY(!portTaken(kProgramPortBase + 1));

    // The settings file lies under XDG_CONFIG_HOME inside the temporary home. The adapter key was
    // stored, while NetPerformance stays 4 rather than taking the 77 from the command line.
    QSettings store(home.filePath(QStringLiteral("config/Korvane/RemoteCamera.conf")),
                    QSettings::IniFormat);
    QVERIFY(store.contains(QStringLiteral("Settings/NetAdapter")));
    // --net-performance was for that run only.
    QCOMPARE(store.value(QStringLiteral("Settings/NetPerformance")).toInt(), 4);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
