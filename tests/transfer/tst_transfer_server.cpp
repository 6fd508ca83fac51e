// The image commands on a monitor fed without a socket: the reply record,
// segment cutting and pacing, resends with their back-off, every bound on
// requests and resend lists, the JPEG formats and the small grab, trigger,
// zero-value and calibration commands.
#include "imagedriver.h"
#include "monitorkit.h"
#include "protocol.h"
#include "testpattern.h"
#include "delaynotingsink.h"

#include "cameradevice.h"
#include "jpegcompress.h"

#include <QtTest>

#include <memory>
#include <thread>

namespace {

// Drives a QCameraMonitor straight through handleDatagram. A DelayNotingSink captures every reply,
// ack and image segment with its pacing delay, and a MonitorRecorder captures log lines and status
// changes. imagefake plays the camera driver: tests set its config, read back the calls it
// recorded and fire the grab callback it was handed. Each test builds a Rig, which starts the
// monitor offline and opens the camera, then feeds requests built by the helpers below and decodes
// what the sink holds. init() resets imagefake before every row, and kClient with kClientPort is
// the default sender of every fed datagram.
const QHostAddress kClient(QStringLiteral("127.0.0.7"));
constexpr quint16 kClientPort = 40100;
constexpr quint16 kDataPort = 40200;

// One decoded image datagram: the header from decodeSegmentHeader, the payload as everything after
// kSegmentHeaderSize including any zero filler, where it went, and its whole datagram size, which
// the tests compare with the requested packet size.
struct Segment {
    SegmentHeader header;
    QByteArray payload;
    QHostAddress address;
    quint16 port = 0;
    int size = 0;
};

// The bytes a read of that frame is expected to deliver: a zeroed buffer sized by imageBytesFor
// and filled by renderTestPattern. For example, 100 x 100 at 8 bits gives 10000 bytes, and the
// segment rows below show 12 bits taking 2 bytes a pixel and 48 bits taking 6.
QByteArray pattern(uint32_t w, uint32_t h, uint32_t bits, uint32_t frame)
{
    QByteArray out(int(imageBytesFor(w, h, bits)), 0);
    renderTestPattern(reinterpret_cast<uint8_t *>(out.data()), w, h, bits, frame);
    return out;
}

// The five command words are source, index, data-port word, a zero word and packet size; the reply
// goes to the requester, the segments to the low 16 bits of dataPortWord on the requester's
// address.
QByteArray readRequest(uint16_t id, uint32_t source, uint32_t index, uint32_t packet,
                       uint32_t dataPortWord = kDataPort)
{
    return commandRequest(id, CMD_READ_IMAGE, {source, index, dataPortWord, 0, packet});
}

// A resend datagram is 16 header bytes plus 2 per segment index, so 5000 indices make 10016 bytes;
// last marks the datagram that ends a resend spread over several.
QByteArray resendRequest(const QVector<uint16_t> &indices, bool last)
{
    QByteArray out(int(16 + 2 * indices.size()), 0);
    buildResendRequest(reinterpret_cast<uint8_t *>(out.data()), 0x77, indices.constData(),
                       uint32_t(indices.size()), last);
    return out;
}

// A resend datagram whose n says `declared` whatever it carries.
QByteArray resendClaiming(uint32_t declared, const QVector<uint16_t> &carried, bool last)
{
    QByteArray out = resendRequest(carried, last);
    // Only the count word at offset 8 is overwritten, so the claimed n and the indices actually
    // carried can disagree in either direction.
    writeU32(reinterpret_cast<uint8_t *>(out.data()), 8, declared);
    return out;
}

// Indices 0 up to modulo - 1, repeated to count entries: cycling(5, 3) gives 0 1 2 0 1. With
// modulo 7 every index stays inside a 7-segment image, so only length limits can drop any.
QVector<uint16_t> cycling(int count, int modulo)
{
    QVector<uint16_t> out;
    for (int i = 0; i < count; ++i)
        out << uint16_t(i % modulo);
    return out;
}

// A camera-mode monitor without a socket, the fake camera enumerated and open.
struct Rig {
    // delayUs is the base send delay and format the image format, both fixed at startOffline; the
    // reply sink must be in place before any datagram is handled.
    explicit Rig(int delayUs = 0, int format = 0, bool open = true) : sink(monitor), recorder(monitor)
    {
        monitor.setReplySink(&sink);
        monitor.setLogEnabled(true);
        monitor.startOffline(kLoopback, kLoopbackMask, kTestMac, kTestMtu, delayUs, format);
        if (open) {
            // Enumerate, then open; clear() below drops both replies so each test sees only its
            // own traffic.
            feed(enumerateRequest(1));
            feed(commandRequest(2, CMD_OPEN, {64}));
        }
        clear();
    }
    void feed(const QByteArray &datagram, const QHostAddress &from = kClient,
              quint16 port = kClientPort)
    {
        // The handler runs synchronously, so every reply and segment is already in the sink when
        // feed returns.
        monitor.handleDatagram(reinterpret_cast<const uint8_t *>(datagram.constData()),
                               size_t(datagram.size()), from, port);
    }
    void clear()
    {
        sink.clear();
        recorder.clear();
        // Also forgets the fake driver's recorded calls, so a check of calls() covers only what
        // came after the last clear.
        imagefake::clearCalls();
    }
    QVector<Segment> segments() const
    {
        QVector<Segment> out;
        for (const auto &d : sink.datagrams) {
            Segment s;
            const auto *data = reinterpret_cast<const uint8_t *>(d.bytes.constData());
            // Datagrams that don't decode as a segment header are skipped; the tests count one
            // datagram more than segments whenever a reply went out, so the reply is among the
            // skipped ones.
            if (!decodeSegmentHeader(data, size_t(d.bytes.size()), &s.header))
                continue;
            s.payload = d.bytes.mid(int(kSegmentHeaderSize));
            s.address = d.address;
            s.port = d.port;
            s.size = d.bytes.size();
            out << s;
        }
        return out;
    }
    // The first datagram, decoded as a reply to the client.
    CommandReply reply() const
    {
        if (sink.datagrams.isEmpty())
            return CommandReply();
        // The reply always comes before any segment of the image it describes, so the first
        // datagram is the one to decode.
        const QByteArray &b = sink.datagrams.first().bytes;
        return decodeCommandReply(reinterpret_cast<const uint8_t *>(b.constData()),
                                  size_t(b.size()));
    }
    Ack onlyAck() const
    {
        // A default Ack unless exactly one datagram went out, so a refusal that also sent segments
        // cannot pass as a lone acknowledgement.
        return sink.datagrams.size() == 1 ? decodeAck(sink.datagrams.first().bytes) : Ack();
    }
    bool logged(const QString &prefix) const
    {
        // Matches by prefix, because log lines carry details after the part a test checks, such as
        // the reason after "Read image refused: ".
        for (const QString &line : recorder.lines)
            if (line.startsWith(prefix))
                return true;
        return false;
    }

    // Declared before sink and recorder, whose initialisers take the monitor; members are built in
    // declaration order, so moving it below them would hand them an unconstructed monitor.
    QCameraMonitor monitor{imagefake::table()};
    // Holds every outgoing datagram with address and port, plus one entry in delays per datagram
    // for the pacing delay it went out with, replies and acks included.
    DelayNotingSink sink;
    // Collects log lines and, in statuses, each status change such as StatusResending.
    MonitorRecorder recorder;
};

}  // namespace

class TestTransferServer : public QObject
{
    Q_OBJECT

private slots:
    // Resets the fake driver before each row; tests then change its config before building the Rig
    // or before the feed that must see it.
    void init() { imagefake::reset(); }
    void segmentsOfAnImage_data();
    void segmentsOfAnImage();
    void imageSources_data();
    void imageSources();
    void readFailures_data();
    void readFailures();
    void refusedBeforeTheRead_data();
    void refusedBeforeTheRead();
    void resendOfTwoSegments();
    void resendAcrossDatagrams_data();
    void resendAcrossDatagrams();
    void unfinishedResendEndsAtTheNextImage_data();
    void unfinishedResendEndsAtTheNextImage();
    void secondClient_data();
    void secondClient();
    void zeroDelaySendsBackToBack();
    void resendBounds_data();
    void resendBounds();
    void resendIgnored_data();
    void resendIgnored();
    void jpegFormats_data();
    void jpegFormats();
    void replyCommands_data();
    void replyCommands();
    void memoryGrabFlag();
    void calibrateRunsQueued();
};

void TestTransferServer::segmentsOfAnImage_data()
{
    QTest::addColumn<uint>("width");
    QTest::addColumn<uint>("height");
    QTest::addColumn<uint>("bits");
    QTest::addColumn<uint>("packet");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("lastLength");
    // 100 x 100 x 1 byte = 10000 bytes in 1484-byte payloads (1500 - 16): six full segments carry
    // 8904, leaving 1096 for the seventh.
    QTest::newRow("10000 bytes at 1500") << 100u << 100u << 8u << 1500u << 7 << 1096;
    // 742 x 4 = 2968 = 2 x 1484, so the last segment is full and no empty segment follows.
    QTest::newRow("exact multiple of the payload") << 742u << 4u << 8u << 1500u << 2 << 1484;
    // 50 x 20 x 2 bytes = 2000 in 984-byte payloads: two carry 1968, 32 are left.
    QTest::newRow("12 bits") << 50u << 20u << 12u << 1000u << 3 << 32;
    // 20 x 10 x 6 bytes = 1200 in 516-byte payloads: two carry 1032, 168 are left.
    QTest::newRow("48 bits") << 20u << 10u << 48u << 532u << 3 << 168;
    // The smallest accepted packet leaves 16-byte payloads: 100 bytes make six full segments and 4
    // left over.
    QTest::newRow("smallest packet") << 10u << 10u << 8u << 32u << 7 << 4;
    // The largest accepted packet carries 65491; 128 x 96 x 6 = 73728 bytes leave 8237 for the
    // second segment.
    QTest::newRow("largest packet") << 128u << 96u << 48u << 65507u << 2 << 8237;
    // A zero width gives no bytes: the reply still goes out, with no segments.
    QTest::newRow("empty image") << 0u << 10u << 8u << 1500u << 0 << 0;
}

void TestTransferServer::segmentsOfAnImage()
{
    QFETCH(uint, width);
    QFETCH(uint, height);
    QFETCH(uint, bits);
    QFETCH(uint, packet);
    QFETCH(int, count);
    QFETCH(int, lastLength);
    Rig rig;
    // A full buffer of an earlier image first: no byte of it may show up as
    // filler of the short last segment.
    imagefake::config().width = 128;
    imagefake::config().height = 96;
    imagefake::config().bitsPerPixel = 48;
    rig.feed(readRequest(3, 2, 77, 1500));
    rig.clear();

    // Only now the image under test, read by index 5, so its pattern is frame 5.
    imagefake::config().width = width;
    imagefake::config().height = height;
    imagefake::config().bitsPerPixel = bits;
    rig.feed(readRequest(4, 2, 5, packet));
    QCOMPARE(imagefake::calls(), QStringList{QStringLiteral("index 0 0 5")});

    const CommandReply reply = rig.reply();
    QVERIFY(reply.valid);
    QCOMPARE(rig.sink.datagrams.first().address, kClient);
    QCOMPARE(rig.sink.datagrams.first().port, kClientPort);
    QCOMPARE(int(reply.result), 0);
    QCOMPARE(reply.requestId, uint16_t(4));
    QCOMPARE(reply.subCommand, CMD_READ_IMAGE);
    // Five words: format 0 for raw pixels, byte count, width, height and bits.
    QCOMPARE(reply.valueLength, 20u);
    const QByteArray expected = pattern(width, height, bits, 5);
    QCOMPARE(reply.value(0), 0u);
    QCOMPARE(reply.value(1), uint32_t(expected.size()));
    QCOMPARE(reply.value(2), width);
    QCOMPARE(reply.value(3), height);
    QCOMPARE(reply.value(4), bits);

    const QVector<Segment> segments = rig.segments();
    QCOMPARE(segments.size(), count);
    // One datagram more than segments: the reply.
    QCOMPARE(rig.sink.datagrams.size(), count + 1);
    const int payload = int(packet) - 16;
    for (int i = 0; i < count; ++i) {
        const Segment &s = segments[i];
        const bool last = i == count - 1;
        // Each segment, the short last one included, fills the whole packet size.
        QCOMPARE(s.size, int(packet));
        QCOMPARE(s.address, kClient);
        QCOMPARE(s.port, kDataPort);
        QCOMPARE(s.header.index, uint32_t(i));
        QCOMPARE(s.header.length, uint32_t(last ? lastLength : payload));
        QCOMPARE(s.header.last, last ? 1u : 0u);
        QCOMPARE(s.payload.left(int(s.header.length)), expected.mid(i * payload, payload));
        // Bytes past the header's length are zero and never left over from the earlier, larger
        // image.
        QCOMPARE(s.payload.mid(int(s.header.length)),
                 QByteArray(payload - int(s.header.length), 0));
    }
}

void TestTransferServer::imageSources_data()
{
    QTest::addColumn<uint>("source");
    QTest::addColumn<uint>("index");
    QTest::addColumn<QString>("call");
    QTest::addColumn<uint>("frame");
    QTest::addColumn<bool>("descriptor");
    // A live read ignores the index and yields frame 0; memory and by-index reads render the
    // requested index as the frame.
    QTest::newRow("live") << 0u << 9u << "live 5000" << 0u << true;
    QTest::newRow("memory") << 1u << 3u << "memory 3" << 3u << true;
    QTest::newRow("by index") << 2u << 4u << "index 0 0 4" << 4u << false;
}

void TestTransferServer::imageSources()
{
    QFETCH(uint, source);
    QFETCH(uint, index);
    QFETCH(QString, call);
    QFETCH(uint, frame);
    QFETCH(bool, descriptor);
    Rig rig;
    // Only the low 16 bits of the word name the data port.
    rig.feed(readRequest(5, source, index, 1500, 0xABCD0000u | kDataPort));
    QCOMPARE(imagefake::calls(), QStringList{call});
    // Live and memory reads hand the driver a 40-byte descriptor: a nonzero 64-bit first field,
    // the image's 10000-byte size at offset 8, 1 at offset 12 and zeros after.
    if (descriptor) {
        const QByteArray d = imagefake::lastDescriptor();
        QCOMPARE(d.size(), 40);
        const auto *p = reinterpret_cast<const uint8_t *>(d.constData());
        QVERIFY(qFromLittleEndian<uint64_t>(p) != 0);
        QCOMPARE(readU32(p, 40, 8), 10000u);
        QCOMPARE(readU32(p, 40, 12), 1u);
        QCOMPARE(d.mid(16), QByteArray(24, 0));
    }
    // The payloads joined in order, each cut to its header length, rebuild the whole image, and
    // all of them went to kDataPort.
    QByteArray data;
    for (const Segment &s : rig.segments()) {
        QCOMPARE(s.port, kDataPort);
        data += s.payload.left(int(s.header.length));
    }
    QCOMPARE(data, pattern(100, 100, 8, frame));
}

void TestTransferServer::readFailures_data()
{
    QTest::addColumn<uint>("source");
    QTest::addColumn<uint>("readStatus");
    QTest::addColumn<uint>("width");  // of the current image; the buffers hold 128 x 96 x 6
    QTest::addColumn<bool>("driverCalled");
    // Source 3 is refused without a driver call.
    QTest::newRow("source mode 3") << 3u << 0u << 100u << false;
    // The driver itself returns a failing status.
    QTest::newRow("driver fails") << 2u << 6u << 100u << true;
    // 800 x 100 x 2 bytes = 160000, over the 73728 the buffers hold, so the read fails before the
    // driver is asked.
    QTest::newRow("image larger than the buffer") << 2u << 0u << 800u << false;
}

void TestTransferServer::readFailures()
{
    QFETCH(uint, source);
    QFETCH(uint, readStatus);
    QFETCH(uint, width);
    QFETCH(bool, driverCalled);
    Rig rig;
    // A good transfer at 1500 bytes to kDataPort, whose state the failure must leave untouched.
    rig.feed(readRequest(6, 2, 1, 1500));
    rig.clear();

    imagefake::config().readStatus = readStatus;
    imagefake::config().width = width;
    imagefake::config().bitsPerPixel = 16;
    // A different packet size and data port, so a failed request that had overwritten them would
    // show in the resend below.
    rig.feed(readRequest(7, source, 2, 700, 40999));
    const Ack ack = rig.onlyAck();
    QVERIFY(ack.valid);
    QCOMPARE(int(ack.result), int(RESULT_READ_FAILED));
    QCOMPARE(ack.id, uint16_t(7));
    // The failure is answered on the command port, not the data port.
    QCOMPARE(rig.sink.datagrams.first().port, kClientPort);
    QCOMPARE(!imagefake::calls().isEmpty(), driverCalled);

    // The previous transfer stands: its packet size, port and data.
    rig.clear();
    rig.feed(resendRequest({6}, true));
    const QVector<Segment> segments = rig.segments();
    QCOMPARE(segments.size(), 1);
    QCOMPARE(segments[0].size, 1500);
    QCOMPARE(segments[0].port, kDataPort);
    // Index 6 of the first image: the 1096 bytes from 6 x 1484 = 8904 of frame 1, in a 1500-byte
    // datagram.
    QCOMPARE(segments[0].payload.left(1096), pattern(100, 100, 8, 1).mid(6 * 1484));
}

void TestTransferServer::refusedBeforeTheRead_data()
{
    QTest::addColumn<uint>("packet");
    QTest::addColumn<uint>("maxSide");
    QTest::addColumn<uint>("side");
    QTest::addColumn<bool>("refused");
    // Packets under 32 bytes or over 65507 are refused before any read.
    QTest::newRow("packet 0") << 0u << 128u << 100u << true;
    QTest::newRow("packet 16") << 16u << 128u << 100u << true;
    QTest::newRow("packet 31") << 31u << 128u << 100u << true;
    QTest::newRow("packet 65508") << 65508u << 128u << 100u << true;
    QTest::newRow("packet 2^32 - 1") << 0xFFFFFFFFu << 128u << 100u << true;
    // 1025 x 1025 bytes in 16-byte payloads: 65666 segments.
    QTest::newRow("65537 segments and more") << 32u << 1100u << 1025u << true;
    // 1024 x 1024 = 1048576 bytes / 16 = 65536 segments, still accepted.
    QTest::newRow("exactly 65536 segments") << 32u << 1100u << 1024u << false;
}

void TestTransferServer::refusedBeforeTheRead()
{
    QFETCH(uint, packet);
    QFETCH(uint, maxSide);
    QFETCH(uint, side);
    QFETCH(bool, refused);
    // Set before the Rig opens the camera, so the larger sides are not turned away for their size
    // alone.
    imagefake::config().maxWidth = maxSide;
    imagefake::config().maxHeight = maxSide;
    Rig rig;
    rig.feed(readRequest(8, 2, 1, 1500));
    rig.clear();

    imagefake::config().width = side;
    imagefake::config().height = side;
    rig.feed(readRequest(9, 2, 3, packet, 41000));
    if (!refused) {
        // The accepted case sends all 65536 segments within the one feed, the last one flagged.
        QCOMPARE(rig.segments().size(), 65536);
        QCOMPARE(rig.segments().last().header.last, 1u);
        return;
    }
    const Ack ack = rig.onlyAck();
    QVERIFY(ack.valid);
    QCOMPARE(int(ack.result), int(RESULT_REFUSED));
    QVERIFY(imagefake::calls().isEmpty());
    QVERIFY(rig.logged(QStringLiteral("Read image refused: ")));

    rig.clear();
    // The transfer in force is still the first one: its segment 0 comes back at 1500 bytes to
    // kDataPort.
    rig.feed(resendRequest({0}, true));
    const QVector<Segment> segments = rig.segments();
    QCOMPARE(segments.size(), 1);
    QCOMPARE(segments[0].size, 1500);
    QCOMPARE(segments[0].port, kDataPort);
    QCOMPARE(segments[0].payload, pattern(100, 100, 8, 1).left(1484));
}

void TestTransferServer::resendOfTwoSegments()
{
    Rig rig;
    rig.feed(readRequest(10, 2, 2, 1500));
    rig.clear();
    // Segments go out in the order listed; the last flag marks the final one sent (index 2), not
    // the image's last segment (index 6).
    rig.feed(resendRequest({6, 2}, true));
    const QVector<Segment> segments = rig.segments();
    QCOMPARE(rig.sink.datagrams.size(), 2);  // and no answer of any kind
    QCOMPARE(segments.size(), 2);
    const QByteArray expected = pattern(100, 100, 8, 2);
    QCOMPARE(segments[0].size, 1500);
    QCOMPARE(segments[0].header.index, 6u);
    QCOMPARE(segments[0].header.length, 1096u);
    QCOMPARE(segments[0].header.last, 0u);
    // Index 6 is short: its 1096 bytes are followed by 388 zeros up to the 1484-byte payload.
    QCOMPARE(segments[0].payload, expected.mid(6 * 1484) + QByteArray(1484 - 1096, 0));
    QCOMPARE(segments[1].size, 1500);
    QCOMPARE(segments[1].header.index, 2u);
    QCOMPARE(segments[1].header.length, 1484u);
    QCOMPARE(segments[1].header.last, 1u);
    QCOMPARE(segments[1].payload, expected.mid(2 * 1484, 1484));
    // Resending while the segments go out, Connected again afterwards.
    QCOMPARE(rig.recorder.statuses, (QVector<int>{StatusResending, StatusConnected}));
    QVERIFY(rig.recorder.lines.contains(QStringLiteral("Resending image data: 2 packets")));
}

void TestTransferServer::resendAcrossDatagrams_data()
{
    QTest::addColumn<uint>("packet");
    QTest::addColumn<int>("step");
    // The delay step per resend datagram is packet / 724 in integer division: 1500 gives 2, 9000
    // gives 12.
    QTest::newRow("1500 bytes") << 1500u << 2;
    QTest::newRow("9000 bytes") << 9000u << 12;
}

void TestTransferServer::resendAcrossDatagrams()
{
    QFETCH(uint, packet);
    QFETCH(int, step);
    Rig rig(10);
    rig.feed(readRequest(11, 2, 0, packet));
    rig.clear();
    // Datagrams without the last flag send nothing yet; each raises the delay by one step, and
    // their indices pile up.
    rig.feed(resendRequest({1}, false));
    rig.feed(resendRequest({0, 1}, false));
    QVERIFY(rig.sink.datagrams.isEmpty());
    QCOMPARE(rig.monitor.imageTransfer().currentDelay(), 10 + 2 * step);
    // The final datagram adds a third step: all four indices, duplicates kept, go out at 10 + 3 x
    // step (16 at 1500 bytes), then the delay falls back to 10 with nothing pending.
    rig.feed(resendRequest({0}, true));
    QCOMPARE(rig.segments().size(), 4);
    QCOMPARE(rig.sink.delays, QVector<int>(4, 10 + 3 * step));
    QCOMPARE(rig.monitor.imageTransfer().currentDelay(), 10);
    QVERIFY(rig.recorder.lines.contains(QStringLiteral("Resending image data: 4 packets")));
    QCOMPARE(rig.monitor.imageTransfer().pendingResends(), 0u);
}

void TestTransferServer::unfinishedResendEndsAtTheNextImage_data()
{
    QTest::addColumn<uint>("nextPacket");
    QTest::addColumn<int>("segments");
    QTest::addColumn<int>("delayAfter");
    // The next image starts at the base delay: a client that went away
    // without its final resend datagram slows nobody down.
    QTest::newRow("next image") << 1500u << 7 << 10;
    // A request refused before the read starts no transfer: the old one,
    // with its steps and its indices, is still the one in force.
    QTest::newRow("refused image request") << 31u << 0 << 12;
}

void TestTransferServer::unfinishedResendEndsAtTheNextImage()
{
    QFETCH(uint, nextPacket);
    QFETCH(int, segments);
    QFETCH(int, delayAfter);
    Rig rig(10);
    rig.feed(readRequest(12, 2, 0, 1500));
    // One partial resend datagram, so the delay is already one step up: 10 + 2.
    rig.feed(resendRequest({1, 2}, false));
    QCOMPARE(rig.monitor.imageTransfer().currentDelay(), 12);
    rig.clear();
    // The reply or ack comes first, so delays.mid(1) holds the segments' delays alone.
    rig.feed(readRequest(13, 2, 0, nextPacket));
    QCOMPARE(rig.segments().size(), segments);
    QCOMPARE(rig.sink.delays.mid(1), QVector<int>(segments, 10));
    QCOMPARE(rig.monitor.imageTransfer().currentDelay(), delayAfter);
    // A fresh transfer drops the two pending indices; a refused request leaves 1 and 2 waiting.
    QCOMPARE(rig.monitor.imageTransfer().pendingResends(), segments ? 0u : 2u);
    // A resend of the image in force is paced by its own steps alone.
    rig.clear();
    rig.feed(resendRequest({5}, true));
    // After a fresh image, one segment goes out; after the refusal, the pending 1 and 2 go out
    // with 5, at 12 + 2 = 14.
    QCOMPARE(rig.sink.delays.size(), segments ? 1 : 3);
    QCOMPARE(rig.sink.delays.last(), delayAfter + 2);
    // Each finished resend returns the delay to its base.
    QCOMPARE(rig.monitor.imageTransfer().currentDelay(), 10);
}

void TestTransferServer::secondClient_data()
{
    // Steps: who ("A" or "B") and what: "read" an image (A frame 1, B frame
    // 2), "part" a resend datagram without the last flag, "resend" a final
    // one. Each step's segments: how many went out to that client.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QVector<int>>("segments");
    // A's resend asks for index 2 of an image that now belongs to B and is ignored; B's resend of
    // index 3 goes out; A then reads again and gets all 7.
    QTest::newRow("B asks between A's image and A's resend")
        << QStringList{"A read", "B read", "A resend", "B resend", "A read"}
        << QVector<int>{7, 7, 0, 1, 7};
    // A's partial resend sends nothing, B's read ends A's image, and so A's final resend sends
    // nothing either.
    QTest::newRow("B asks inside A's unfinished resend")
        << QStringList{"A read", "A part", "B read", "A resend", "B resend", "A read"}
        << QVector<int>{7, 0, 7, 0, 1, 7};
    // A finishes its resend before B asks, so each gets its single resent segment.
    QTest::newRow("B asks after A's resend")
        << QStringList{"A read", "A resend", "B read", "B resend"}
        << QVector<int>{7, 1, 7, 1};
}

void TestTransferServer::secondClient()
{
    // The server keeps one transfer: a second client's image request is
    // served in its turn and ends the first client's image. The first
    // client's later resends are ignored without an answer or a delay step;
    // it reads its image again.
    QFETCH(QStringList, steps);
    QFETCH(QVector<int>, segments);
    // A second client with its own address, command port and data port.
    const QHostAddress clientB(QStringLiteral("127.0.0.8"));
    const quint16 portB = 40101;
    const quint16 dataB = 40201;
    Rig rig(10);
    for (int i = 0; i < steps.size(); ++i) {
        const bool a = steps[i].startsWith(QLatin1Char('A'));
        const QString what = steps[i].mid(2);
        const QHostAddress from = a ? kClient : clientB;
        const quint16 port = a ? kClientPort : portB;
        rig.clear();
        // Reads fetch frame 1 for A and frame 2 for B; each resend asks for index step % 7, inside
        // the 7-segment image.
        if (what == QLatin1String("read"))
            rig.feed(readRequest(uint16_t(20 + i), 2, a ? 1 : 2, 1500, a ? kDataPort : dataB),
                     from, port);
        else
            rig.feed(resendRequest({uint16_t(i % 7)}, what == QLatin1String("resend")), from,
                     port);
        const QVector<Segment> sent = rig.segments();
        QCOMPARE(sent.size(), segments[i]);
        const QByteArray image = pattern(100, 100, 8, a ? 1 : 2);
        for (const Segment &segment : sent) {
            QCOMPARE(segment.address, from);
            QCOMPARE(segment.port, a ? kDataPort : dataB);
            // Each payload is checked against the requester's own image at the segment's own
            // index.
            QCOMPARE(segment.payload.left(int(segment.header.length)),
                     image.mid(int(segment.header.index) * 1484, int(segment.header.length)));
        }
        // Nobody's image goes out slower for what happened before it.
        if (what == QLatin1String("read"))
            QCOMPARE(rig.sink.delays.mid(1), QVector<int>(segments[i], 10));
        // A resend that sends nothing answers nothing at all: no ack and no error reply.
        if (what != QLatin1String("read") && segments[i] == 0) {
            QVERIFY(rig.sink.datagrams.isEmpty());
            if (what == QLatin1String("resend")) {
                QVERIFY(rig.logged(QStringLiteral("Resend request from 127.0.0.7 port 40100 "
                                                  "ignored: the image was requested by 127.0.0.8 "
                                                  "port 40101.")));
                // The ignored final resend leaves the delay at its base.
                QCOMPARE(rig.monitor.imageTransfer().currentDelay(), 10);
            }
        }
    }
}

void TestTransferServer::zeroDelaySendsBackToBack()
{
    Rig rig(0);
    rig.feed(readRequest(14, 2, 0, 1500));
    rig.feed(resendRequest({0, 1}, true));
    // 1500 / 724 = 2 during the resend, 0 again after it.
    QCOMPARE(rig.sink.delays, QVector<int>(8, 0) + QVector<int>(2, 2));
    QCOMPARE(rig.monitor.imageTransfer().currentDelay(), 0);
}

void TestTransferServer::resendBounds_data()
{
    QTest::addColumn<uint>("side");    // square 8-bit image
    QTest::addColumn<uint>("packet");
    QTest::addColumn<QVector<QByteArray>>("requests");
    QTest::addColumn<int>("resent");
    QTest::addColumn<QVector<int>>("firstIndices");

    // Index 7 equals the segment count and 65535 is far beyond it; both are dropped and the rest
    // keep their order.
    QTest::newRow("indices at or above the count dropped")
        << 100u << 1500u << QVector<QByteArray>{resendRequest({7, 3, 65535, 6}, true)} << 2
        << QVector<int>{3, 6};
    // n claims 100 indices but only two arrive; just those two are resent.
    QTest::newRow("n beyond the received bytes")
        << 100u << 1500u << QVector<QByteArray>{resendClaiming(100, {1, 2}, true)} << 2
        << QVector<int>{1, 2};
    // An n of 0 outweighs the indices carried: nothing is resent, yet 0 packets is still logged.
    QTest::newRow("n of zero with indices behind it")
        << 100u << 1500u << QVector<QByteArray>{resendClaiming(0, {1, 2}, true)} << 0
        << QVector<int>{};
    // 5000 indices in a 10016-byte datagram: the receive buffer keeps 8192.
    QTest::newRow("more than a datagram carries")
        << 100u << 1500u << QVector<QByteArray>{resendRequest(cycling(5000, 7), true)} << 4088
        << QVector<int>{0, 1, 2, 3, 4, 5, 6, 0};
    // 13 datagrams of 4088 indices ask for 53144 resends of a 100-byte image in 16-byte payloads;
    // the list stops at 50000.
    QVector<QByteArray> many;
    for (int i = 0; i < 13; ++i)
        many << resendRequest(cycling(4088, 7), i == 12);
    QTest::newRow("more than the list holds") << 10u << 32u << many << 50000
                                              << QVector<int>{0, 1, 2};
}

void TestTransferServer::resendBounds()
{
    QFETCH(uint, side);
    QFETCH(uint, packet);
    QFETCH(QVector<QByteArray>, requests);
    QFETCH(int, resent);
    QFETCH(QVector<int>, firstIndices);
    imagefake::config().width = side;
    imagefake::config().height = side;
    Rig rig;
    rig.feed(readRequest(15, 2, 4, packet));
    const QByteArray expected = pattern(side, side, 8, 4);
    rig.clear();
    for (const QByteArray &request : requests)
        rig.feed(request);
    const QVector<Segment> segments = rig.segments();
    QCOMPARE(segments.size(), resent);
    QCOMPARE(rig.sink.datagrams.size(), resent);
    const int payload = int(packet) - 16;
    for (int i = 0; i < firstIndices.size(); ++i)
        QCOMPARE(segments[i].header.index, uint32_t(firstIndices[i]));
    for (const Segment &s : segments) {
        // Every resent index lies inside the image.
        QVERIFY(s.header.index * uint32_t(payload) < uint32_t(expected.size()));
        QCOMPARE(s.payload.left(int(s.header.length)),
                 expected.mid(int(s.header.index) * payload, payload));
    }
    if (resent)
        QCOMPARE(segments.last().header.last, 1u);
    // Logged with the count actually sent, 0 included.
    QVERIFY(rig.recorder.lines.contains(QStringLiteral("Resending image data: %1 packets").arg(resent)));
}

void TestTransferServer::resendIgnored_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("before any transfer") << "none";
    QTest::newRow("another port") << "port";
    QTest::newRow("another address") << "address";
    QTest::newRow("after the camera was closed") << "closed";
}

void TestTransferServer::resendIgnored()
{
    QFETCH(QString, situation);
    Rig rig(10);
    // Every situation except "none" first starts a transfer from kClient.
    if (situation != QLatin1String("none"))
        rig.feed(readRequest(16, 2, 0, 1500));
    if (situation == QLatin1String("closed"))
        rig.feed(commandRequest(17, CMD_CLOSE));
    rig.clear();
    QHostAddress from = kClient;
    quint16 port = kClientPort;
    if (situation == QLatin1String("port"))
        port = kDataPort;  // the data port did not ask for the image
    if (situation == QLatin1String("address"))
        from = QHostAddress(QStringLiteral("127.0.0.8"));
    // A partial then a final resend: neither sends anything, neither steps the delay from 10, and
    // no status change is reported.
    rig.feed(resendRequest({0, 1}, false), from, port);
    rig.feed(resendRequest({2}, true), from, port);
    QVERIFY(rig.sink.datagrams.isEmpty());
    QCOMPARE(rig.monitor.imageTransfer().currentDelay(), 10);
    QVERIFY(rig.recorder.statuses.isEmpty());
    // The log names the sender exactly as the datagram arrived.
    QVERIFY(rig.logged(QStringLiteral("Resend request from %1 port %2 ignored: ")
                           .arg(from.toString())
                           .arg(port)));
}

void TestTransferServer::jpegFormats_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<uint>("bits");
    QTest::addColumn<int>("sentFormat");
    QTest::addColumn<bool>("data");
    QTest::newRow("fast JPEG, 8 bits") << 1 << 8u << 1 << true;
    QTest::newRow("fast JPEG, 12 bits") << 1 << 12u << 1 << true;
    QTest::newRow("fast JPEG, RGB 48") << 1 << 48u << 1 << true;
    QTest::newRow("JPEG, 16 bits") << 2 << 16u << 2 << true;
    QTest::newRow("JPEG, RGB 24") << 2 << 24u << 2 << true;
    // 32 bits is stored as 6 bytes a pixel, a layout no encoder takes.
    QTest::newRow("fast JPEG refused: no parts") << 1 << 32u << 1 << false;
    QTest::newRow("JPEG refused: no data") << 2 << 32u << 2 << false;
    // An unknown format number falls back to raw pixels, reported as format 0.
    QTest::newRow("unknown format sends raw pixels") << 7 << 8u << 0 << true;
}

void TestTransferServer::jpegFormats()
{
    QFETCH(int, format);
    QFETCH(uint, bits);
    QFETCH(int, sentFormat);
    QFETCH(bool, data);
    imagefake::config().bitsPerPixel = bits;
    // The format comes from startOffline, not from the read request.
    Rig rig(0, format);
    rig.feed(readRequest(18, 2, 1, 1500));
    const CommandReply reply = rig.reply();
    QVERIFY(reply.valid);
    QCOMPARE(reply.value(0), uint32_t(sentFormat));
    QCOMPARE(reply.value(2), 100u);
    QCOMPARE(reply.value(3), 100u);
    QCOMPARE(reply.value(4), bits);  // the device's depth, also when compressed
    const uint32_t sendSize = reply.value(1);
    QByteArray sent;
    for (const Segment &s : rig.segments())
        sent += s.payload.left(int(s.header.length));
    // The byte count in the reply equals what the segments carry.
    QCOMPARE(uint32_t(sent.size()), sendSize);
    QCOMPARE(sendSize != 0, data);
    // Raw: five value words, and the data is the pattern itself.
    if (sentFormat == 0) {
        QCOMPARE(reply.valueLength, 20u);
        QCOMPARE(sent, pattern(100, 100, bits, 1));
        return;
    }
    if (!data)
        QVERIFY(rig.logged(QStringLiteral("JPEG compression of 100 x 100 at 32 bits failed")));
    // Format 2 is a single JPEG stream that starts with the FF D8 marker and ends with FF D9.
    if (sentFormat == 2) {
        QCOMPARE(reply.valueLength, 20u);
        if (data)
            QVERIFY(sent.startsWith("\xFF\xD8") && sent.endsWith("\xFF\xD9"));
        return;
    }
    // Format 1 adds a part count at word 5 and each part's size after it, 24 + 4 x count bytes of
    // value; the parts lie back to back in the sent data.
    const uint32_t count = reply.value(5);
    QCOMPARE(reply.valueLength, 24 + 4 * count);
    QVERIFY(count <= kJpegMaxParts);
    QCOMPARE(count != 0, data);
    uint32_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const QByteArray part = sent.mid(int(offset), int(reply.value(6 + i)));
        QVERIFY2(part.startsWith("\xFF\xD8") && part.endsWith("\xFF\xD9"), qPrintable(QString::number(i)));
        offset += reply.value(6 + i);
    }
    QCOMPARE(offset, sendSize);
    // The word after the last part size reads 0.
    QCOMPARE(reply.value(6 + count), 0u);
}

void TestTransferServer::replyCommands_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QVector<uint>>("words");  // [8], [12], [16], ...
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("call");
    QByteArray zero = commandRequest(21, CMD_ZERO_VALUE_QUERY, {5, 6, 7, 8});
    // The query's words 5 to 8 are not echoed: the single value word is 0, and neither a log line
    // nor a driver call follows.
    QTest::newRow("zero-value query") << zero << QVector<uint>{18, 4, 0, 0} << QString()
                                      << QString();
    // The single value word is stopGrabFrames, set to 12 below.
    QTest::newRow("stop grab") << commandRequest(21, CMD_MEMORY_STOP_GRAB)
                               << QVector<uint>{16, 4, 12, 0}
                               << "Received MemoryStopGrab = 12." << "stopgrab";
    // Four words from trigger[0..3] in order, then 0; the log line names trigger[2] and
    // trigger[3].
    QTest::newRow("trigger index") << commandRequest(21, CMD_GET_TRIGGER_INDEX)
                                   << QVector<uint>{17, 16, 40, 30, 7, 70, 0}
                                   << "Received Get Trigger Index: 7 (Time 70)." << "trigger";
}

void TestTransferServer::replyCommands()
{
    QFETCH(QByteArray, request);
    QFETCH(QVector<uint>, words);
    QFETCH(QString, log);
    QFETCH(QString, call);
    imagefake::config().stopGrabFrames = 12;
    imagefake::config().trigger[0] = 40;
    imagefake::config().trigger[1] = 30;
    imagefake::config().trigger[2] = 7;
    imagefake::config().trigger[3] = 70;
    Rig rig;
    rig.feed(request);
    QCOMPARE(rig.sink.datagrams.size(), 1);
    QCOMPARE(rig.sink.datagrams.first().port, kClientPort);
    const CommandReply reply = rig.reply();
    QVERIFY(reply.valid);
    QCOMPARE(reply.requestId, uint16_t(21));
    // words[0] is the reply's subcommand, words[1] its value length in bytes, and the rest its
    // values from index 0.
    QCOMPARE(reply.subCommand, uint32_t(words[0]));
    QCOMPARE(reply.valueLength, uint32_t(words[1]));
    for (int i = 2; i < words.size(); ++i)
        QCOMPARE(reply.value(size_t(i - 2)), uint32_t(words[i]));
    if (!log.isEmpty())
        QVERIFY(rig.recorder.lines.contains(log));
    QCOMPARE(imagefake::calls(), call.isEmpty() ? QStringList() : QStringList{call});
}

void TestTransferServer::memoryGrabFlag()
{
    Rig rig;
    // The two command words reach the driver as 10 and 4, and the device is marked grabbing once
    // the ack is out.
    rig.feed(commandRequest(22, CMD_MEMORY_START_GRAB, {10, 4}));
    QCOMPARE(int(rig.onlyAck().result), 0);
    QCOMPARE(imagefake::calls(), QStringList{QStringLiteral("startgrab 10 4 3")});
    QVERIFY(rig.recorder.lines.contains(QStringLiteral("Received MemoryStartGrab(10,4).")));
    QVERIFY(rig.monitor.currentDevice()->isGrabbing);

    // The completion arrives on a driver thread of its own.
    const ArvexGrabFinishedCallback callback = imagefake::grabCallback();
    QVERIFY(callback);
    void *context = imagefake::grabContext();
    // Joined before the check, so the flag write on the other thread has finished.
    std::thread driverThread([callback, context] { callback(context); });
    driverThread.join();
    QVERIFY(!rig.monitor.currentDevice()->isGrabbing);

    // A grab the driver refuses never calls back, so no flag is left set.
    imagefake::config().startGrabStatus = 3;
    rig.clear();
    rig.feed(commandRequest(23, CMD_MEMORY_START_GRAB, {0, 0}));
    QCOMPARE(int(rig.onlyAck().result), 0);
    QVERIFY(!rig.monitor.currentDevice()->isGrabbing);
}

void TestTransferServer::calibrateRunsQueued()
{
    Rig rig;
    // The spy records the signal as it is emitted inside handleDatagram.
    QSignalSpy calibrate(&rig.monitor, &QCameraMonitor::calibrate);
    rig.feed(commandRequest(24, CMD_CALIBRATE, {2}));
    QCOMPARE(int(rig.onlyAck().result), 0);
    QVERIFY(rig.recorder.lines.contains(QStringLiteral("Received Calibrate command: 2")));
    QCOMPARE(calibrate.size(), 1);
    QCOMPARE(calibrate.first().first().toInt(), 2);
    // Not on the handler's stack: the slot comes through the event loop.
    QVERIFY(imagefake::calls().isEmpty());
    // QTRY keeps processing events for up to 2000 ms, until the queued slot has made the fake's
    // calibrate call with the same 2.
    QTRY_COMPARE_WITH_TIMEOUT(imagefake::calls(), QStringList{QStringLiteral("calibrate 2")}, 2000);
}

QTEST_GUILESS_MAIN(TestTransferServer)
#include "tst_transfer_server.moc"
