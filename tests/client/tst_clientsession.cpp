// The client library's session against a scripted responder: reply
// matching, time-outs, result codes, discovery records and segment routing.
#include "clientsession.h"
#include "fakeserver.h"

#include "protocol.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cstring>

namespace {

// Ports of this test program: 27000 and up (see tests/client/CMakeLists.txt).
constexpr quint16 kPortSeed = 27000;

// Builds an acknowledgement carrying the request's own id and packet type, so the session can
// match it to that request; callers vary only the result byte.
QByteArray ack(const QByteArray &request, uint8_t result)
{
    const auto *d = reinterpret_cast<const uint8_t *>(request.constData());
    const PacketHeader h = decodeHeader(d, size_t(request.size()));
    uint8_t out[kAckSize];
    buildAck(out, h.requestId, h.type, result);
    return QByteArray(reinterpret_cast<const char *>(out), int(kAckSize));
}

// The request id sits at byte offset 6, the same offset withId overwrites and the responders below
// read when they build replies.
uint16_t idOf(const QByteArray &request)
{
    return readU16(reinterpret_cast<const uint8_t *>(request.constData()),
                   size_t(request.size()), 6);
}

// The datagram is taken by value, so overwriting its id changes only the returned copy and not the
// caller's bytes.
QByteArray withId(QByteArray datagram, uint16_t id)
{
    writeU16(reinterpret_cast<uint8_t *>(datagram.data()), 6, id);
    return datagram;
}

// loopbackOnly makes the session itself refuse any server outside loopback; 500 ms is ample for a
// local responder, and callers pass a shorter time-out where the time-out is what is tested.
SessionOptions loopbackOptions(quint16 base, int timeoutMs = 500)
{
    SessionOptions o;
    o.server = QHostAddress(QHostAddress::LocalHost);
    o.portBase = base;
    o.timeoutMs = timeoutMs;
    o.loopbackOnly = true;
    return o;
}

}  // namespace

class TestClientSession : public QObject
{
    Q_OBJECT

private slots:
    void loopbackPredicate_data();
    void loopbackPredicate();
    void loopbackOnlyRefusesBeforeAnySocket();
    void staleAndForeignRepliesAreSkipped();
    void timeOutNamesServerAndTime();
    void ackResults_data();
    void ackResults();
    void discoveryRecords();
    void commandReplyValues();
    void segmentsGoToTheHandler();
};

void TestClientSession::loopbackPredicate_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("loopback");
    QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
    QTest::newRow("127.255.0.9") << "127.255.0.9" << true;
    QTest::newRow("128.0.0.1") << "128.0.0.1" << false;
    QTest::newRow("126.255.255.255") << "126.255.255.255" << false;
    QTest::newRow("10.10.10.20") << "10.10.10.20" << false;
    QTest::newRow("IPv6 loopback") << "::1" << false;
}

void TestClientSession::loopbackPredicate()
{
    QFETCH(QString, address);
    QFETCH(bool, loopback);
    QCOMPARE(isLoopbackAddress(QHostAddress(address)), loopback);
}

void TestClientSession::loopbackOnlyRefusesBeforeAnySocket()
{
    // The guard acts in start(), before a socket exists, so nothing can leave.
    SessionOptions o = loopbackOptions(kPortSeed);
    o.server = QHostAddress(QStringLiteral("192.0.2.1"));
    ClientSession session;
    QVERIFY(!session.start(o));
    QCOMPARE(session.lastError().kind, ClientErrorKind::NotAllowed);
    // A local port of 0 shows that start() bound no socket; the nop after it fails because the
    // session never started.
    QCOMPARE(session.localPort(), quint16(0));
    QVERIFY(!session.nop(Channel::Camera));
}

// Each request draws four answers: a copy from the other channel's port, a reply with an older id,
// a 2-byte runt, and only then the genuine ack; the nop succeeds only if the session passes over
// the first three.
void TestClientSession::staleAndForeignRepliesAreSkipped()
{
    // Every wrong answer carries result 5, so taking one fails the nop.
    FakeServer server;
    // Set once the session has bound its port, and read by the responder when it addresses the
    // copy it sends from the other port.
    std::atomic<quint16> clientPort{0};
    QVERIFY(server.start(kPortSeed, [&](int channel, const QByteArray &request) {
        // The right id from the other server's port: not the reply of this request.
        server.sendFrom(1 - channel, ack(request, 5), clientPort);
        // For request id 7 the stale reply carries 6; the uint16_t cast makes id 0 wrap to 65535
        // rather than widen to an int of -1.
        return QVector<QByteArray>{withId(ack(request, 5), uint16_t(idOf(request) - 1)),  // stale
                                   QByteArray("\x00\x00", 2),                                 // runt
                                   ack(request, 0)};
    }));
    ClientSession session;
    QVERIFY(session.start(loopbackOptions(server.portBase())));
    // Must be set before the first nop, otherwise the foreign copies are aimed at port 0 rather
    // than at the session.
    clientPort = session.localPort();
    for (int i = 0; i < 3; ++i)
        QVERIFY2(session.nop(Channel::Camera), qPrintable(session.lastError().message));
    QCOMPARE(session.lastError().kind, ClientErrorKind::None);
    // The foreign-port copy may still be in flight after the last nop.
    QVERIFY(session.counters().strayDatagrams >= 8);
}

// The responder never answers, so the nop must wait out the full 150 ms and then report which
// server and port stayed silent.
void TestClientSession::timeOutNamesServerAndTime()
{
    FakeServer server;
    QVERIFY(server.start(kPortSeed + 100, [](int, const QByteArray &) {
        return QVector<QByteArray>{};
    }));
    ClientSession session;
    QVERIFY(session.start(loopbackOptions(server.portBase(), 150)));
    QElapsedTimer clock;
    clock.start();
    // Channel::RawFile requests go to port base + 1, as the expected message shows, and 3 is the
    // selector the server should find in byte 0.
    QVERIFY(!session.nop(Channel::RawFile, 3));
    QVERIFY(clock.elapsed() >= 150);
    QCOMPARE(session.lastError().kind, ClientErrorKind::TimedOut);
    QCOMPARE(session.lastError().message,
             QStringLiteral("no reply from 127.0.0.1 port %1 within 150 ms")
                 .arg(server.portBase() + 1));

    // The request went to base + 1 with the selector in byte 0.
    const QVector<QByteArray> got = server.received();
    // Exactly one datagram arrived, so the session sent the request once and did not resend it
    // within the time-out.
    QCOMPARE(got.size(), 1);
    QCOMPARE(uint8_t(got[0][0]), uint8_t(3));
    // The sub-command word is at byte offset 8 of the request.
    QCOMPARE(readU32(reinterpret_cast<const uint8_t *>(got[0].constData()), size_t(got[0].size()),
                     8),
             CMD_NOP);
}

// Result 0 maps to no error; any other value, here 9 and 7, is reported as ErrorResult with the
// number kept.
void TestClientSession::ackResults_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("kind");
    QTest::newRow("done") << 0 << int(ClientErrorKind::None);
    QTest::newRow("refused") << 9 << int(ClientErrorKind::ErrorResult);
    QTest::newRow("read failed") << 7 << int(ClientErrorKind::ErrorResult);
}

void TestClientSession::ackResults()
{
    QFETCH(int, result);
    QFETCH(int, kind);
    FakeServer server;
    QVERIFY(server.start(kPortSeed + 200, [result](int, const QByteArray &request) {
        return QVector<QByteArray>{ack(request, uint8_t(result))};
    }));
    ClientSession session;
    QVERIFY(session.start(loopbackOptions(server.portBase())));
    // close() is true only for result 0; for the others lastError() must carry the raw result and
    // mention it in decimal in its message.
    QCOMPARE(session.close(Channel::Camera), result == 0);
    QCOMPARE(int(session.lastError().kind), kind);
    if (result != 0) {
        QCOMPARE(int(session.lastError().result), result);
        QVERIFY(session.lastError().message.contains(QString::number(result)));
    }
}

void TestClientSession::discoveryRecords()
{
    // A zero-filled info block of 356 bytes with the model code at offset 8, the serial number at
    // 20 and text at 152, which strcpy terminates.
    uint8_t info[356] = {};
    writeU32(info, 8, 50);           // model code
    writeU32(info, 20, 1234567890);  // serial number
    std::strcpy(reinterpret_cast<char *>(info + 152), "Simulated camera 0");
    ServerIdentity identity;
    identity.macAddress = 0x001B213A4F5C;
    identity.address = 0x7F000001;
    identity.mask = 0xFF000000;
    identity.mtu = 1500;

    FakeServer server;
    QVERIFY(server.start(kPortSeed + 300, [&](int channel, const QByteArray &request) {
        const auto *d = reinterpret_cast<const uint8_t *>(request.constData());
        const PacketHeader h = decodeHeader(d, size_t(request.size()));
        uint8_t out[kDiscoveryReplySize];
        // Enumeration on channel 0 gets the camera record and on channel 1 a raw-file count of 2;
        // any other request is a raw-info query whose index, at offset 8, is answered for 0 and 1
        // and refused with RESULT_NO_RAW_FILE from 2 on.
        if (h.type == PKT_ENUMERATE && channel == 0)
            buildCameraEnumReply(out, h.requestId, info, identity);
        else if (h.type == PKT_ENUMERATE)
            buildRawEnumReply(out, h.requestId, nullptr, 2, identity);
        else if (readU32(d, size_t(request.size()), 8) < 2)
            buildRawInfoReply(out, h.requestId, info, identity);
        else
            return QVector<QByteArray>{ack(request, RESULT_NO_RAW_FILE)};
        // sizeof(out) is kDiscoveryReplySize, so each built reply goes out at that full length
        // whichever builder filled it.
        return QVector<QByteArray>{QByteArray(reinterpret_cast<char *>(out), sizeof(out))};
    }));
    ClientSession session;
    QVERIFY(session.start(loopbackOptions(server.portBase())));

    const auto camera = session.enumerateCameras();
    QVERIFY2(camera, qPrintable(session.lastError().message));
    QCOMPARE(camera->modelCode, 50u);
    QCOMPARE(camera->serialNumber, 1234567890u);
    QCOMPARE(QString::fromLatin1(camera->text), QStringLiteral("Simulated camera 0"));
    QCOMPARE(camera->identity.macAddress, qint64(0x001B213A4F5C));
    QCOMPARE(camera->identity.mtu, 1500);

    // The count is the 2 given to buildRawEnumReply in the responder.
    QCOMPARE(session.enumerateRawFiles(), std::optional<int32_t>(2));
    QVERIFY(session.rawInfo(1));
    // Index 2 equals the count, so the responder sends an ack with RESULT_NO_RAW_FILE, which the
    // session surfaces as ErrorResult.
    QVERIFY(!session.rawInfo(2));
    QCOMPARE(session.lastError().kind, ClientErrorKind::ErrorResult);
    QCOMPARE(int(session.lastError().result), int(RESULT_NO_RAW_FILE));
}

// The responder builds a full command reply with the request's id and sub-command, declares 8
// value bytes and echoes the two arguments it finds at offsets 16 and 20.
void TestClientSession::commandReplyValues()
{
    FakeServer server;
    QVERIFY(server.start(kPortSeed + 400, [](int, const QByteArray &request) {
        const auto *d = reinterpret_cast<const uint8_t *>(request.constData());
        const size_t n = size_t(request.size());
        uint8_t out[kCommandReplySize];
        initCommandReply(out, readU16(d, n, 6), readU32(d, n, 8), 8);
        // Echo the two arguments, so the test sees what was sent where.
        writeU32(out, 16, readU32(d, n, 16));
        writeU32(out, 20, readU32(d, n, 20));
        return QVector<QByteArray>{QByteArray(reinterpret_cast<char *>(out), sizeof(out))};
    }));
    ClientSession session;
    QVERIFY(session.start(loopbackOptions(server.portBase())));
    const auto reply = session.command(Channel::Camera, CMD_GET_PARAMETER, {14, 0xFFFFFFFF});
    QVERIFY2(reply, qPrintable(session.lastError().message));
    const CommandReply values = reply->command();
    QVERIFY(values.valid);
    QCOMPARE(values.subCommand, CMD_GET_PARAMETER);
    // 0xFFFFFFFF comes back unchanged, so the argument and the value both travel as unsigned
    // 32-bit words.
    QCOMPARE(values.value(0), 14u);
    QCOMPARE(values.value(1), 0xFFFFFFFFu);

    // An ack is expected of close: a 176-byte reply is malformed there.
    QVERIFY(!session.close(Channel::Camera));
    QCOMPARE(session.lastError().kind, ClientErrorKind::BadReply);
}

// The responder sends one segment ahead of the ack, index 6, declaring 3 payload bytes but
// followed by 4; the nop's wait must hand the segment to the handler and still finish on the ack.
void TestClientSession::segmentsGoToTheHandler()
{
    FakeServer server;
    QVERIFY(server.start(kPortSeed + 500, [](int, const QByteArray &request) {
        uint8_t segment[kSegmentHeaderSize + 4];
        SegmentHeader header;
        header.index = 6;
        header.length = 3;
        header.last = 1;
        encodeSegmentHeader(segment, header);
        std::memcpy(segment + kSegmentHeaderSize, "abcd", 4);
        return QVector<QByteArray>{QByteArray(reinterpret_cast<char *>(segment), sizeof(segment)),
                                   ack(request, 0)};
    }));
    ClientSession session;
    QVERIFY(session.start(loopbackOptions(server.portBase())));
    QVector<uint32_t> indices;
    QByteArray payload;
    // Installed before the nop because the segment arrives while the nop waits for its ack; the
    // handler keeps at most the declared length, so "abc" rather than "abcd".
    session.setSegmentHandler([&](const SegmentHeader &h, const uint8_t *data, size_t size) {
        indices << h.index;
        payload = QByteArray(reinterpret_cast<const char *>(data), int(qMin<size_t>(h.length, size)));
    });
    QVERIFY(session.nop(Channel::Camera));
    QCOMPARE(indices, QVector<uint32_t>{6});
    QCOMPARE(payload, QByteArray("abc"));
    // The single segment is counted once, and the session reports a receive buffer of non-zero
    // size.
    QCOMPARE(session.counters().segmentsReceived, uint64_t(1));
    QVERIFY(session.receiveBufferBytes() > 0);
}

QTEST_GUILESS_MAIN(TestClientSession)
#include "tst_clientsession.moc"
