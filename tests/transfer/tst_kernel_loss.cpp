// Image transfers through loss in the kernel: the test moves into a network
// namespace of its own that holds loopback alone, where an nftables rule
// drops image segments on their way to the client (1 % and 10 % at random,
// bursts of 50). A server on the simulated camera and a client of the
// library's API with the system's default receive buffer: at delay 0 and the
// default delay, 8 and 16 bits, 1488- and 8988-byte datagrams, every image
// comes back bit for bit within the client's resend rounds. Skipped, with
// the reason, without root or nftables. bench_loss prints the rounds and
// times of the same cases.
#include "arvex/client.h"
#include "privatenetwork.h"

#include "drivertable.h"
#include "qcameramonitor.h"
#include "testpattern.h"

#include <QFile>
#include <QtTest>

#include <vector>

namespace {

// Ports of this test program: 26600 and up (in its own namespace anyway).
constexpr quint16 kPortSeed = 26600;
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 1024;
constexpr int kImages = 2;

QString notPrivate;  // why the test could not have a namespace of its own

}  // namespace

Q_DECLARE_METATYPE(netloss::Loss)

class TestKernelLoss : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void bitExactThroughLoss_data();
    void bitExactThroughLoss();

private:
    QCameraMonitor server{simulatedDriverTable()};
    arvex::Session client;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(size_t(kWidth) * kHeight * 2);
    uint32_t nextFrame = 0;  // the camera's live counter since the open
};

void TestKernelLoss::initTestCase()
{
    if (!notPrivate.isEmpty())
        QSKIP(qPrintable(notPrivate));
    if (const QString why = netloss::lossToolReady(); !why.isEmpty())
        QSKIP(qPrintable(why));
    bool started = false;
    for (quint16 base = kPortSeed; base < kPortSeed + 100 && !started; base += 2) {
        server.setPortBase(base);
        started = server.startServer(0x7F000001, 0xFF000000, 0, 1500, 4, 0);
    }
    QVERIFY(started);
    arvex::SessionOptions options;
    options.portBase = server.listenPortNumber();
    options.loopbackOnly = true;
    options.receiveBufferBytes = 0;  // the system's default, not enlarged
    options.timeoutMs = 500;
    QVERIFY(client.connect("127.0.0.1", options));
    // The socket kept the namespace's default (Linux reports twice the
    // usable size, which the client halves).
    QFile rmemDefault(QStringLiteral("/proc/sys/net/core/rmem_default"));
    QVERIFY(rmemDefault.open(QIODevice::ReadOnly));
    QCOMPARE(client.receiveBufferBytes(), rmemDefault.readAll().trimmed().toInt() / 2);
    QVERIFY(!client.receiveBufferCut());
    const arvex::Status opened = client.openCamera(16);
    QVERIFY2(opened, opened ? "" : opened.error().message.c_str());
}

void TestKernelLoss::cleanupTestCase()
{
    if (notPrivate.isEmpty())
        netloss::setLoss(netloss::Loss::none(), 0);
    client = arvex::Session();
    server.stopServer();
}

void TestKernelLoss::bitExactThroughLoss_data()
{
    QTest::addColumn<netloss::Loss>("loss");
    QTest::addColumn<int>("delay");
    QTest::addColumn<uint>("bits");
    QTest::addColumn<uint>("packet");
    for (const netloss::Loss &loss :
         {netloss::Loss::random(100), netloss::Loss::random(1000), netloss::Loss::bursts()})
        for (int delay : {0, 4})
            for (uint bits : {8u, 16u})
                for (uint packet : {1488u, 8988u})
                    QTest::newRow(qPrintable(QStringLiteral("%1, delay %2, %3 bits, %4 bytes")
                                                 .arg(loss.name())
                                                 .arg(delay)
                                                 .arg(bits)
                                                 .arg(packet)))
                        << loss << delay << bits << packet;
}

void TestKernelLoss::bitExactThroughLoss()
{
    QFETCH(netloss::Loss, loss);
    QFETCH(int, delay);
    QFETCH(uint, bits);
    QFETCH(uint, packet);
    for (const char *name : {"width", "height", "bits"}) {
        const uint32_t value = name[0] == 'w' ? kWidth : name[0] == 'h' ? kHeight : bits;
        const auto applied = client.applySetting(name, value);
        QVERIFY2(applied && applied->taken(), name);
    }
    server.setTransferOptions(delay, 0);
    QVERIFY(client.setPacketSize(packet));
    const QString set = netloss::setLoss(loss, client.localPort());
    QVERIFY2(set.isEmpty(), qPrintable(set));
    uint64_t segments = 0;
    for (int i = 0; i < kImages; ++i) {
        QVERIFY(netloss::startImage().isEmpty());
        const auto info = client.read(buffer.data(), buffer.size());
        const uint32_t frame = nextFrame++;
        QVERIFY2(info, info ? "" : info.error().message.c_str());
        QCOMPARE(findTestPatternMismatch(buffer.data(), info->bytes, kWidth, kHeight, bits, frame),
                 int64_t(-1));
        segments += info->counters.received;
    }
    // The rule was in the path: bursts hit every image; a random share hits
    // when it drew often enough to expect more than a few drops (it draws
    // per packet, and one packet may carry many segments).
    const uint64_t dropped = netloss::droppedSegments();
    const uint64_t drawn = netloss::packetsDrawn();
    if (loss.kind == netloss::Loss::Kind::Random)
        QVERIFY2(drawn > 0, "the rule saw none of the images' packets");
    if (loss.kind == netloss::Loss::Kind::Burst || drawn * uint64_t(loss.basisPoints) >= 100000)
        QVERIFY2(dropped > 0, qPrintable(QStringLiteral("%1 segments in %2 packets, none dropped")
                                             .arg(segments)
                                             .arg(drawn)));
}

int main(int argc, char **argv)
{
    // First, before any thread exists: the server's and client's threads
    // must live in the namespace too.
    notPrivate = netloss::enterPrivateNetwork();
    QCoreApplication app(argc, argv);
    TestKernelLoss test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kernel_loss.moc"
