// Test helpers for driving a real monitor on 127.0.0.1.
#include "monitorkit.h"

#include "logstamp.h"
#include "protocol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace {
// Each helper tries the bases seed, seed + 2, and so on up to seed + 198.
constexpr int kPortAttempts = 100;

const uint8_t *bytesOf(const QByteArray &a) { return reinterpret_cast<const uint8_t *>(a.constData()); }
}  // namespace

// Returns false once every base has failed, and the monitor keeps the last base it was given.
bool startOnFreePort(QCameraMonitor &monitor, quint16 seed)
{
    for (int i = 0; i < kPortAttempts; ++i) {
        monitor.setPortBase(quint16(seed + 2 * i));
        if (monitor.startServer(kLoopback, kLoopbackMask, kTestMac, kTestMtu, 4, 0))
            return true;
    }
    return false;
}

// Both monitors share one base. If the raw monitor fails to start, the camera monitor is stopped,
// so the next attempt begins with neither running.
bool startPairOnFreePort(QCameraMonitor &camera, QCameraMonitor &raw, quint16 seed)
{
    for (int i = 0; i < kPortAttempts; ++i) {
        const quint16 base = quint16(seed + 2 * i);
        camera.setPortBase(base);
        raw.setPortBase(base);
        if (!camera.startServer(kLoopback, kLoopbackMask, kTestMac, kTestMtu, 4, 0))
            continue;
        if (raw.startServer(kLoopback, kLoopbackMask, kTestMac, kTestMtu, 4, 0))
            return true;
        camera.stopServer();
    }
    return false;
}

MonitorRecorder::MonitorRecorder(QCameraMonitor &monitor)
{
    // The three lists grow only when queued signals are delivered, that is, while this thread
    // processes events.
    connect(&monitor, &QCameraMonitor::statusChanged, this, [this](int s) { statuses << s; });
    connect(&monitor, &QCameraMonitor::plainLog, this,
            [this](const QString &line) { lines << splitPlainLogLine(line).text; });
    connect(&monitor, &QCameraMonitor::log, this, [this](const QString &line) { htmlLines << line; });
}

void MonitorRecorder::clear()
{
    // Delivers signals that are already queued first, so that lines from before the clear are
    // dropped instead of showing up afterwards.
    QCoreApplication::processEvents();
    statuses.clear();
    lines.clear();
    htmlLines.clear();
}

bool MonitorRecorder::waitForLine(const QString &text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // A do-while loop, so even a timeout of 0 processes events and checks the lines once.
    do {
        QCoreApplication::processEvents();
        if (lines.contains(text))
            return true;
    } while (!deadline.hasExpired());
    return false;
}

TestClient::TestClient(const QHostAddress &address)
{
    // Binds to an ephemeral port; isBound tells the test whether the bind succeeded.
    socket.bind(address, 0, QAbstractSocket::DontShareAddress);
}

bool TestClient::isBound() const { return socket.state() == QAbstractSocket::BoundState; }

quint16 TestClient::port() const { return socket.localPort(); }

void TestClient::send(const QByteArray &datagram, quint16 port)
{
    socket.writeDatagram(datagram, QHostAddress(QStringLiteral("127.0.0.1")), port);
}

// Returns a null QByteArray when nothing arrives in time, and repliesBeforeProbe relies on that to
// tell a lost probe apart.
QByteArray TestClient::receive(int timeoutMs, QHostAddress *from)
{
    if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(timeoutMs))
        return QByteArray();
    QByteArray datagram(int(socket.pendingDatagramSize()), 0);
    socket.readDatagram(datagram.data(), datagram.size(), from);
    return datagram;
}

// Sends a NOP under probeId and collects every datagram received before its ack. Since the replies
// arrive in order, the list holds whatever the server still sent for earlier requests. If the ack
// never comes, the marker "probe lost" is appended.
QVector<QByteArray> TestClient::repliesBeforeProbe(quint16 port, quint16 probeId)
{
    send(commandRequest(probeId, CMD_NOP), port);
    QVector<QByteArray> before;
    for (;;) {
        const QByteArray datagram = receive();
        if (datagram.isNull()) {
            before << QByteArray("probe lost");
            return before;
        }
        const Ack ack = decodeAck(datagram);
        if (ack.valid && ack.type == PKT_COMMAND && ack.id == probeId)
            return before;
        before << datagram;
    }
}

QByteArray enumerateRequest(uint16_t id, uint8_t selector)
{
    QByteArray out(int(kHeaderSize), 0);
    buildEnumerateRequest(reinterpret_cast<uint8_t *>(out.data()), id, selector);
    return out;
}

QByteArray rawInfoRequest(uint16_t id, int32_t index)
{
    QByteArray out(12, 0);
    buildRawInfoRequest(reinterpret_cast<uint8_t *>(out.data()), id, index);
    return out;
}

QByteArray commandRequest(uint16_t id, uint32_t subCommand, const QVector<uint32_t> &args,
                          uint8_t selector)
{
    // The size is 16 bytes plus 4 per argument, so two arguments make 24 bytes.
    QByteArray out(16 + 4 * args.size(), 0);
    buildCommandRequest(reinterpret_cast<uint8_t *>(out.data()), id, subCommand, args.constData(),
                        size_t(args.size()), selector);
    return out;
}

// A datagram of the wrong size gives a default Ack. A valid one also needs a header length of
// kAckSize and zero bytes at positions 1 and 2.
Ack decodeAck(const QByteArray &datagram)
{
    Ack ack;
    if (datagram.size() != int(kAckSize))
        return ack;
    const PacketHeader h = decodeHeader(bytesOf(datagram), size_t(datagram.size()));
    ack.valid = h.length == kAckSize && datagram[1] == 0 && datagram[2] == 0;
    ack.result = h.resultOrSelector;
    ack.type = h.type;
    ack.id = h.requestId;
    return ack;
}
