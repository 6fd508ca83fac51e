// Access control: the rate limit on refusal log lines (a clock of the
// test's own), and a monitor with an allow list, fed without a socket and
// over real sockets: no answer and no action for other addresses, each
// logged at most once a minute, the list changed while the server runs.
#include "monitorkit.h"
#include "protocol.h"
#include "refusallimiter.h"
#include "replysink.h"

#include <QtTest>

#include <atomic>
#include <thread>

using namespace std::chrono;

namespace {

// Ports of this test program: 26000 and up.
constexpr quint16 kPortSeed = 26000;


AllowList allowOf(const char *text)
{
    return AllowList::fromText(QLatin1String(text)).value();
}

// A camera-mode monitor without a socket, log on, replies recorded.
struct Rig {
    explicit Rig(const char *allow)
    {
        monitor.setReplySink(&sink);
        monitor.setLogEnabled(true);
        monitor.setAllowList(allowOf(allow));
        monitor.startOffline(kLoopback, kLoopbackMask, kTestMac, kTestMtu, 0, 0);
        recorder.clear();
    }
    void feed(const QByteArray &datagram, const QString &from, quint16 port = 40500)
    {
        monitor.handleDatagram(reinterpret_cast<const uint8_t *>(datagram.constData()),
                               size_t(datagram.size()), QHostAddress(from), port);
    }
    QStringList refusals()
    {
        QCoreApplication::processEvents();
        return recorder.lines.filter(QStringLiteral("refused: not in the allow list"));
    }

    QCameraMonitor monitor;
    RecordingReplySink sink;
    MonitorRecorder recorder{monitor};
};

}  // namespace

class TestAccess : public QObject
{
    Q_OBJECT

private slots:
    void refusalLogLimit_data();
    void refusalLogLimit();
    void answeredOrNot_data();
    void answeredOrNot();
    void refusedMeansNoAction();
    void refusalsLoggedOncePerAddress();
    void listChangedWhileServing();
    void overRealSockets();
    void listChangedUnderTraffic();
};

void TestAccess::refusalLogLimit_data()
{
    // Events "address@seconds"; each one's decision: "-" not logged, "log N"
    // logged with N refusals unlogged since the last line, "others N" one
    // line standing for the addresses the table has no room for.
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("decisions");
    QTest::newRow("once a minute per address")
        << 8 << QStringList{"A@0", "A@1", "A@59.9", "A@60", "B@61", "A@61", "A@120"}
        << QStringList{"log 0", "-", "-", "log 2", "log 0", "-", "log 1"};
    QTest::newRow("addresses apart")
        << 8 << QStringList{"A@0", "B@0", "C@0", "A@0", "B@30"}
        << QStringList{"log 0", "log 0", "log 0", "-", "-"};
    QTest::newRow("table full: one line a minute for the rest")
        << 2 << QStringList{"A@0", "B@1", "C@2", "D@3", "C@4", "E@62", "D@62", "F@63"}
        << QStringList{"log 0", "log 0", "others 0", "-", "-", "log 0", "log 0", "others 2"};
}

void TestAccess::refusalLogLimit()
{
    QFETCH(int, capacity);
    QFETCH(QStringList, events);
    QFETCH(QStringList, decisions);
    RefusalLimiter limiter(minutes(1), size_t(capacity));
    const RefusalLimiter::Clock::time_point start{};
    for (int i = 0; i < events.size(); ++i) {
        const QStringList parts = events[i].split(QLatin1Char('@'));
        const uint32_t who = uint32_t(parts[0].at(0).unicode());
        const auto at = start + duration_cast<RefusalLimiter::Clock::duration>(
                                    duration<double>(parts[1].toDouble()));
        const RefusalLimiter::Decision d = limiter.refuse(who, at);
        const QString got = !d.log ? QStringLiteral("-")
                                   : QStringLiteral("%1 %2")
                                         .arg(d.others ? QStringLiteral("others") : QStringLiteral("log"))
                                         .arg(d.unlogged);
        QVERIFY2(got == decisions[i], qPrintable(QStringLiteral("event %1 (%2): %3, expected %4")
                                                     .arg(i)
                                                     .arg(events[i], got, decisions[i])));
        QVERIFY(limiter.trackedAddresses() <= size_t(capacity));
    }
}

void TestAccess::answeredOrNot_data()
{
    QTest::addColumn<QString>("allow");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("answered");
    QTest::newRow("no list: everyone") << "" << "127.0.0.1" << true;
    QTest::newRow("the one host") << "127.0.0.2" << "127.0.0.2" << true;
    QTest::newRow("another host") << "127.0.0.2" << "127.0.0.1" << false;
    QTest::newRow("inside a network") << "127.0.0.0/30" << "127.0.0.3" << true;
    QTest::newRow("just past a network") << "127.0.0.0/30" << "127.0.0.4" << false;
    QTest::newRow("second network of the list") << "10.0.0.0/8,127.0.0.64/26" << "127.0.0.100"
                                                << true;
    QTest::newRow("outside both") << "10.0.0.0/8,127.0.0.64/26" << "127.0.0.63" << false;
}

void TestAccess::answeredOrNot()
{
    QFETCH(QString, allow);
    QFETCH(QString, sender);
    QFETCH(bool, answered);
    Rig rig(allow.toLatin1().constData());
    // Every packet type that has an answer.
    rig.feed(commandRequest(1, CMD_NOP), sender);
    rig.feed(enumerateRequest(2), sender);
    rig.feed(rawInfoRequest(3, 0), sender);
    QCOMPARE(rig.sink.datagrams.isEmpty(), !answered);
    for (const auto &reply : rig.sink.datagrams)
        QCOMPARE(reply.address, QHostAddress(sender));
    QCOMPARE(rig.refusals().size(), answered ? 0 : 1);
}

void TestAccess::refusedMeansNoAction()
{
    Rig rig("127.0.0.2");
    rig.feed(enumerateRequest(1), QStringLiteral("127.0.0.1"));
    rig.feed(commandRequest(2, CMD_OPEN, {64}), QStringLiteral("127.0.0.1"));
    rig.feed(commandRequest(3, CMD_MEMORY_START_GRAB, {10, 0}), QStringLiteral("127.0.0.1"));
    QVERIFY(rig.sink.datagrams.isEmpty());
    QCOMPARE(rig.monitor.currentStatus(), int(StatusEnabled));
    QVERIFY(rig.monitor.imageTransfer().capacity() == 0);  // nothing was opened
    // The allowed client opens the camera; a refused one cannot close it.
    rig.feed(enumerateRequest(4), QStringLiteral("127.0.0.2"));
    rig.feed(commandRequest(5, CMD_OPEN, {64}), QStringLiteral("127.0.0.2"));
    QCOMPARE(rig.monitor.currentStatus(), int(StatusConnected));
    rig.feed(commandRequest(6, CMD_CLOSE), QStringLiteral("127.0.0.1"));
    QVERIFY(rig.monitor.imageTransfer().capacity() > 0);
}

void TestAccess::refusalsLoggedOncePerAddress()
{
    Rig rig("127.0.0.2");
    for (int i = 0; i < 50; ++i) {
        rig.feed(commandRequest(uint16_t(i), 77), QStringLiteral("127.0.0.1"), 40500);
        rig.feed(commandRequest(uint16_t(i), 77), QStringLiteral("127.0.0.3"), quint16(40600 + i));
    }
    QCOMPARE(rig.refusals(),
             (QStringList{QStringLiteral("Request from 127.0.0.1 port 40500 refused: not in the allow list."),
                          QStringLiteral("Request from 127.0.0.3 port 40600 refused: not in the allow list.")}));
    // Refused before any handler: no "Unknown Command" for them.
    QVERIFY(rig.recorder.lines.filter(QStringLiteral("Unknown Command")).isEmpty());
    // With logging off nothing is logged, and nothing answered.
    rig.monitor.setLogEnabled(false);
    rig.feed(commandRequest(1, CMD_NOP), QStringLiteral("127.0.0.4"));
    QCOMPARE(rig.refusals().size(), 2);
    QVERIFY(rig.sink.datagrams.isEmpty());
}

void TestAccess::listChangedWhileServing()
{
    Rig rig("127.0.0.2");
    rig.feed(commandRequest(1, CMD_NOP), QStringLiteral("127.0.0.1"));
    QVERIFY(rig.sink.datagrams.isEmpty());
    rig.monitor.setAllowList(AllowList());
    QCOMPARE(rig.monitor.allowList(), AllowList());
    rig.feed(commandRequest(2, CMD_NOP), QStringLiteral("127.0.0.1"));
    QCOMPARE(rig.sink.datagrams.size(), 1);
    rig.monitor.setAllowList(allowOf("127.0.0.3"));
    rig.feed(commandRequest(3, CMD_NOP), QStringLiteral("127.0.0.2"));
    rig.feed(commandRequest(4, CMD_NOP), QStringLiteral("127.0.0.3"));
    QCOMPARE(rig.sink.datagrams.size(), 2);
    QCOMPARE(rig.sink.datagrams.last().address, QHostAddress(QStringLiteral("127.0.0.3")));
}

void TestAccess::overRealSockets()
{
    // The address the kernel reports is the one judged. The refused client
    // sends first; once the allowed one's answer is in, the server has
    // handled both (one datagram after another, in arrival order).
    QCameraMonitor monitor;
    monitor.setAllowList(allowOf("127.0.0.2"));
    QVERIFY(startOnFreePort(monitor, kPortSeed));
    TestClient refused(QHostAddress(QStringLiteral("127.0.0.1")));
    TestClient allowed(QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY(refused.isBound() && allowed.isBound());
    refused.send(commandRequest(1, CMD_NOP), monitor.listenPortNumber());
    refused.send(enumerateRequest(2), monitor.listenPortNumber());
    allowed.send(commandRequest(3, CMD_NOP), monitor.listenPortNumber());
    const Ack ack = decodeAck(allowed.receive());
    QVERIFY(ack.valid);
    QCOMPARE(ack.id, quint16(3));
    QVERIFY(!refused.socket.hasPendingDatagrams());
    QVERIFY(refused.receive(0).isNull());
    monitor.stopServer();
}

void TestAccess::listChangedUnderTraffic()
{
    // The owner replaces the list while the worker judges datagrams (for
    // ThreadSanitizer); the last list is the one in force.
    QCameraMonitor monitor;
    monitor.setLogEnabled(true);
    QVERIFY(startOnFreePort(monitor, kPortSeed + 200));
    std::atomic<bool> stop{false};
    std::thread traffic([&] {
        TestClient client(QHostAddress(QStringLiteral("127.0.0.3")));
        for (uint16_t id = 1; !stop; ++id) {
            client.send(commandRequest(id, CMD_NOP), monitor.listenPortNumber());
            client.receive(1);
        }
    });
    for (int i = 0; i < 300; ++i)
        monitor.setAllowList(allowOf(i % 2 ? "127.0.0.3" : "127.0.0.4/32,10.0.0.0/8"));
    monitor.setAllowList(allowOf("127.0.0.2"));
    stop = true;
    traffic.join();
    TestClient refused(QHostAddress(QStringLiteral("127.0.0.3")));
    TestClient allowed(QHostAddress(QStringLiteral("127.0.0.2")));
    refused.send(commandRequest(1, CMD_NOP), monitor.listenPortNumber());
    allowed.send(commandRequest(2, CMD_NOP), monitor.listenPortNumber());
    QCOMPARE(decodeAck(allowed.receive()).id, quint16(2));
    QVERIFY(refused.receive(0).isNull());
    monitor.stopServer();
}

QTEST_GUILESS_MAIN(TestAccess)
#include "tst_access.moc"
