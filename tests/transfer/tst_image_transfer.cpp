// The image transfer on its own, writing to a recording sink: runs of
// datagrams as the output takes them, one datagram a run when paced, what an
// output drops is logged, a stopping server ends the run, and resends with
// their back-off go only to the client that asked for the image.
#include "imagetransfer.h"
#include "replysink.h"

#include <QtTest>

#include <cstring>

namespace {

const QHostAddress kClient(QStringLiteral("127.0.0.9"));
constexpr quint16 kClientPort = 40300;
constexpr quint16 kDataPort = 40301;
constexpr uint32_t kPacket = 116;  // 100 payload bytes

// Keeps every run as the transfer hands it over; takes at most `capacity`
// datagrams a run and drops the last `dropPerRun` of each.
class RunSink : public RecordingReplySink
{
public:
    uint32_t sendRun(const uint8_t *datagrams, size_t packetSize, uint32_t count,
                     const QHostAddress &address, quint16 port) override
    {
        runs << int(count);
        const uint32_t taken = count > dropPerRun ? count - dropPerRun : 0;
        ReplySink::sendRun(datagrams, packetSize, taken, address, port);
        if (afterRun)
            afterRun();
        return taken;
    }
    uint32_t runCapacity(size_t) const override { return capacity; }

    uint32_t capacity = UINT32_MAX;
    uint32_t dropPerRun = 0;
    std::function<void()> afterRun;
    QVector<int> runs;
};

struct Rig {
    Rig()
        : transfer([this](const QString &line) { lines << line; }, [this] { return stopping; })
    {
        transfer.reserve(100, 100, false);  // room for 60000 bytes
        for (uint32_t i = 0; i < transfer.capacity(); ++i)
            transfer.image()[i] = uint8_t(i * 7 + 3);
    }
    // An image of `bytes` from the start of the buffer, at `delayUs`.
    void begin(uint32_t bytes, int delayUs = 0)
    {
        transfer.setBaseDelay(delayUs);
        transfer.begin(bytes, kPacket, ImageTransfer::Client{kClient, kClientPort, kDataPort});
    }
    QByteArray resend(const QVector<uint16_t> &indices, bool last) const
    {
        QByteArray out(int(kResendIndicesOffset) + 2 * indices.size(), 0);
        buildResendRequest(reinterpret_cast<uint8_t *>(out.data()), 1, indices.constData(),
                           uint32_t(indices.size()), last);
        return out;
    }
    ImageTransfer::ResendStep collect(const QByteArray &datagram,
                                      const QHostAddress &from = kClient,
                                      quint16 port = kClientPort)
    {
        return transfer.collectResend(reinterpret_cast<const uint8_t *>(datagram.constData()),
                                      size_t(datagram.size()), from, port);
    }
    SegmentHeader header(int datagram) const
    {
        SegmentHeader h;
        const QByteArray &b = sink.datagrams.at(datagram).bytes;
        decodeSegmentHeader(reinterpret_cast<const uint8_t *>(b.constData()), size_t(b.size()), &h);
        return h;
    }

    bool stopping = false;
    QStringList lines;
    RunSink sink;
    ImageTransfer transfer;
};

}  // namespace

class TestImageTransfer : public QObject
{
    Q_OBJECT

private slots:
    void sendRuns_data();
    void sendRuns();
    void stoppingEndsTheRun();
    void resendsToTheirClientOnly();
    void noTransferNoResend();
};

void TestImageTransfer::sendRuns_data()
{
    QTest::addColumn<uint>("bytes");
    QTest::addColumn<int>("delay");
    QTest::addColumn<uint>("capacity");
    QTest::addColumn<uint>("dropPerRun");
    QTest::addColumn<QVector<int>>("runs");
    QTest::addColumn<QString>("log");
    QTest::newRow("unpaced, the output's runs") << 1150u << 0 << 5u << 0u << QVector<int>{5, 5, 2}
                                                << QString();
    QTest::newRow("unpaced, one run") << 1150u << 0 << 64u << 0u << QVector<int>{12} << QString();
    QTest::newRow("paced: one datagram a run") << 350u << 1 << 64u << 0u
                                               << QVector<int>{1, 1, 1, 1} << QString();
    QTest::newRow("nothing to send") << 0u << 0 << 64u << 0u << QVector<int>{} << QString();
    QTest::newRow("drops are logged")
        << 1150u << 0 << 5u << 1u << QVector<int>{5, 5, 2}
        << "3 image segments not sent: the socket refused them or its send buffer stayed full.";
}

void TestImageTransfer::sendRuns()
{
    QFETCH(uint, bytes);
    QFETCH(int, delay);
    QFETCH(uint, capacity);
    QFETCH(uint, dropPerRun);
    QFETCH(QVector<int>, runs);
    QFETCH(QString, log);
    Rig rig;
    rig.sink.capacity = capacity;
    rig.sink.dropPerRun = dropPerRun;
    rig.begin(bytes, delay);
    const SegmentLayout layout = segmentLayout(bytes, kPacket);
    QCOMPARE(rig.transfer.sendSegments(rig.sink), layout.count);
    QCOMPARE(rig.sink.runs, runs);
    QCOMPARE(rig.lines, log.isEmpty() ? QStringList() : QStringList{log});
    if (dropPerRun)
        return;
    // Each datagram as one built on its own, to the data port.
    QCOMPARE(uint32_t(rig.sink.datagrams.size()), layout.count);
    QByteArray expected(int(kPacket), 0);
    for (uint32_t i = 0; i < layout.count; ++i) {
        buildSegmentDatagram(reinterpret_cast<uint8_t *>(expected.data()), rig.transfer.image(),
                             layout, i, i + 1 == layout.count);
        QCOMPARE(rig.sink.datagrams[int(i)].bytes, expected);
        QCOMPARE(rig.sink.datagrams[int(i)].address, kClient);
        QCOMPARE(rig.sink.datagrams[int(i)].port, kDataPort);
    }
}

void TestImageTransfer::stoppingEndsTheRun()
{
    Rig rig;
    rig.sink.capacity = 4;
    rig.sink.afterRun = [&rig] { rig.stopping = true; };
    rig.begin(1150);
    rig.transfer.sendSegments(rig.sink);
    QCOMPARE(rig.sink.runs, QVector<int>{4});
}

void TestImageTransfer::resendsToTheirClientOnly()
{
    Rig rig;
    rig.begin(1150, 10);
    rig.transfer.sendSegments(rig.sink);
    rig.sink.datagrams.clear();
    using Step = ImageTransfer::ResendStep;
    // Another port of the same address did not ask for the image.
    QCOMPARE(rig.collect(rig.resend({1}, true), kClient, kDataPort), Step::Ignored);
    QCOMPARE(rig.transfer.currentDelay(), 10);
    QVERIFY(rig.lines.last().contains(QStringLiteral("ignored: the image was requested by")));
    // The image has 12 segments: index 12 is past them.
    QCOMPARE(rig.collect(rig.resend({11, 3, 12}, false)), Step::Collecting);
    QCOMPARE(rig.transfer.pendingResends(), 2u);
    QVERIFY(rig.lines.last().startsWith(QStringLiteral("Resend request clipped: 3 indices declared, 2 taken; 1 not below the 12 segments")));
    QCOMPARE(rig.collect(rig.resend({0}, true)), Step::Ready);
    QCOMPARE(rig.transfer.sendResends(rig.sink), 3u);
    QCOMPARE(rig.sink.datagrams.size(), 3);
    QCOMPARE(rig.header(0).index, 11u);
    QCOMPARE(rig.header(0).length, 50u);  // the short last segment
    QCOMPARE(rig.header(0).last, 0u);
    QCOMPARE(rig.header(2).index, 0u);
    QCOMPARE(rig.header(2).last, 1u);  // the resend's last datagram
    QCOMPARE(rig.transfer.pendingResends(), 0u);
    QCOMPARE(rig.transfer.currentDelay(), 10);
}

void TestImageTransfer::noTransferNoResend()
{
    Rig rig;
    rig.begin(1150);
    rig.transfer.release();
    QCOMPARE(rig.collect(rig.resend({1}, true)), ImageTransfer::ResendStep::Ignored);
    QVERIFY(rig.lines.last().endsWith(QStringLiteral("ignored: no image to resend.")));
    QCOMPARE(rig.transfer.capacity(), 0u);
    QVERIFY(!rig.transfer.hasBuffers());
}

QTEST_GUILESS_MAIN(TestImageTransfer)
#include "tst_image_transfer.moc"
