// The client's read-out pieces without a socket: reassembly by index,
// resend datagrams, the image reply's checks, JPEG parts decoded into a
// buffer, and each pixel layout as arvex-client writes it to a PNG that
// reads back with the samples it was given.
#include "imagefile.h"
#include "imagereader.h"
#include "pixels.h"
#include "segmentassembly.h"

#include "cameradevice.h"
#include "jpegcompress.h"
#include "testpattern.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Allocates imageBytesFor(w, h, bits) zeroed bytes and lets renderTestPattern fill them as frame
// number frame, so later checks can compare against patternSample for the same frame.
QByteArray pattern(uint32_t w, uint32_t h, uint32_t bits, uint32_t frame)
{
    QByteArray out(int(imageBytesFor(w, h, bits)), 0);
    renderTestPattern(reinterpret_cast<uint8_t *>(out.data()), w, h, bits, frame);
    return out;
}

// The pattern's sample of channel c at (x, y), as the device delivers it.
uint32_t patternSample(uint32_t x, uint32_t y, uint32_t bits, uint32_t n, int c)
{
    // Up to 16 bits one sample per pixel is x + 2y + 3n masked to the depth, with 0 bits treated
    // as 8: at 10 bits, x = 1023, y = 0, n = 9 gives 1050 & 1023 = 26.
    if (bits <= 16)
        return (x + 2 * y + 3 * n) & ((1u << (bits <= 8 ? (bits ? bits : 8) : bits)) - 1);
    // Wider depths have three channels, each with its own sum, masked to 8 bits up to 24 and to 16
    // bits above: at 24 bits, x = 299, y = 69, n = 9 on channel 2 gives 377 & 0xFF = 121.
    const uint32_t sums[3] = {x + n, y + n, x + y + n};
    return sums[c] & (bits <= 24 ? 0xFFu : 0xFFFFu);
}

// The sample a decoded or loaded image holds.
uint32_t imageSample(const QImage &image, int x, int y, int c)
{
    // Reads by QImage format, so the same comparison works for gray or RGB, 8- or 16-bit PNGs;
    // 16-bit gray and 64-bit RGB read the stored 16-bit values directly, while RGB32 goes through
    // pixel().
    switch (image.format()) {
    case QImage::Format_Grayscale8:
        return image.constScanLine(y)[x];
    case QImage::Format_Grayscale16:
        return reinterpret_cast<const quint16 *>(image.constScanLine(y))[x];
    case QImage::Format_RGB888:
        return image.constScanLine(y)[3 * x + c];
    case QImage::Format_RGB32: {
        const QRgb p = image.pixel(x, y);
        return uint32_t(c == 0 ? qRed(p) : c == 1 ? qGreen(p) : qBlue(p));
    }
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64: {
        const QRgba64 p = reinterpret_cast<const QRgba64 *>(image.constScanLine(y))[x];
        return c == 0 ? p.red() : c == 1 ? p.green() : p.blue();
    }
    default:
        // No wanted sample exceeds 0xFFFF, so a format not handled here makes every comparison
        // fail.
        return 0xFFFFFFFF;
    }
}

// Builds a 16-byte segment header followed by payload bytes of fill; the header's length field and
// the real payload size are set apart, so a test can make them disagree.
QByteArray segmentDatagramBytes(uint32_t index, uint32_t length, uint32_t last, int payload,
                                char fill)
{
    QByteArray d(16 + payload, fill);
    SegmentHeader h;
    h.index = index;
    h.length = length;
    h.last = last;
    encodeSegmentHeader(reinterpret_cast<uint8_t *>(d.data()), h);
    return d;
}

// Mirrors the client's receive path: a header that does not decode is Rejected here, otherwise the
// bytes after the 16-byte header go to add() with the rest of the datagram's size.
SegmentAssembly::Outcome feed(SegmentAssembly &a, const QByteArray &datagram)
{
    SegmentHeader h;
    const auto *p = reinterpret_cast<const uint8_t *>(datagram.constData());
    if (!decodeSegmentHeader(p, size_t(datagram.size()), &h))
        return SegmentAssembly::Outcome::Rejected;
    return a.add(h, p + 16, size_t(datagram.size()) - 16);
}

// Lays words out as 32-bit values from offset 16 of a kCommandReplySize reply marked
// CMD_READ_IMAGE, then decodes it the way a received reply would be; the bytes live in the
// caller's storage.
CommandReply imageReply(QByteArray *storage, const QVector<uint32_t> &words)
{
    *storage = QByteArray(int(kCommandReplySize), 0);
    auto *p = reinterpret_cast<uint8_t *>(storage->data());
    initCommandReply(p, 1, CMD_READ_IMAGE, 20);
    for (int i = 0; i < words.size(); ++i)
        writeU32(p, 16 + 4 * size_t(i), words[i]);
    return decodeCommandReply(p, kCommandReplySize);
}

}  // namespace

class TestTransferClient : public QObject
{
    Q_OBJECT

private slots:
    void reassembly();
    void resendDatagrams_data();
    void resendDatagrams();
    void imageReplyChecks_data();
    void imageReplyChecks();
    void rawLayoutsToPng_data();
    void rawLayoutsToPng();
    void jpegPartsStackedTopToBottom();
    void brokenJpegRefused();
};

void TestTransferClient::reassembly()
{
    SegmentAssembly a;
    QVERIFY(!a.reset(100, 31));
    // The payload per segment is the packet size less 16, so 32-byte packets carry 16 bytes and
    // this size needs one segment more than the 65536 a 16-bit index can number.
    QVERIFY(!a.reset(65536u * 16 + 1, 32));  // 65537 segments
    // 10000 bytes at 1484 a segment: six full segments make 8904 bytes, and the seventh carries
    // the last 1096.
    QVERIFY(a.reset(10000, 1500));
    QCOMPARE(a.layout().count, 7u);
    using O = SegmentAssembly::Outcome;
    // The last segment may come first; a second copy of it is reported as Duplicate and changes
    // nothing.
    QCOMPARE(feed(a, segmentDatagramBytes(6, 1096, 1, 1484, 'z')), O::Added);
    QCOMPARE(feed(a, segmentDatagramBytes(6, 1096, 1, 1484, 'z')), O::Duplicate);
    QCOMPARE(feed(a, segmentDatagramBytes(7, 1484, 0, 1484, 'y')), O::Rejected);   // past N
    QCOMPARE(feed(a, segmentDatagramBytes(2, 1096, 0, 1484, 'y')), O::Rejected);   // wrong length
    QCOMPARE(feed(a, segmentDatagramBytes(6, 1484, 1, 1484, 'y')), O::Rejected);   // last is short
    QCOMPARE(feed(a, segmentDatagramBytes(1, 1484, 0, 1000, 'y')), O::Rejected);   // truncated
    // None of the rejected datagrams stored anything, so only the short last segment is held.
    QCOMPARE(a.missing(), (QVector<uint16_t>{0, 1, 2, 3, 4, 5}));
    // Each segment is filled with its own letter, so a segment copied to the wrong offset shows in
    // the bytes checked below.
    for (uint32_t i = 0; i < 6; ++i)
        QCOMPARE(feed(a, segmentDatagramBytes(i, 1484, 0, 1484, char('a' + i))), O::Added);
    QVERIFY(a.complete());
    QCOMPARE(a.data().size(), 10000);
    QCOMPARE(a.data().at(0), 'a');
    // Byte 5 * 1484 + 1483 = 8903 is the last byte of segment 5; byte 9999 is offset 1095 of
    // segment 6, the last byte it carries.
    QCOMPARE(a.data().at(5 * 1484 + 1483), 'f');
    QCOMPARE(a.data().at(9999), 'z');

    // An empty image has no segments, so it is complete at once with nothing to ask for.
    QVERIFY(a.reset(0, 1500));
    QVERIFY(a.complete());
    QVERIFY(a.missing().isEmpty());
}

void TestTransferClient::resendDatagrams_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QVector<int>>("sizes");
    QTest::newRow("none") << 0 << QVector<int>{};
    QTest::newRow("one") << 1 << QVector<int>{1};
    // 4088 indices of 2 bytes plus the 16-byte header make 8192 bytes; the next index needs a
    // second datagram.
    QTest::newRow("exactly one datagram") << 4088 << QVector<int>{4088};
    QTest::newRow("one more") << 4089 << QVector<int>{4088, 1};
    // 65536 indices are 16 full datagrams of 4088, which account for 65408, plus 128 in the last.
    QTest::newRow("a whole image") << 65536 << (QVector<int>(16, 4088) << 128);
}

void TestTransferClient::resendDatagrams()
{
    QFETCH(int, count);
    QFETCH(QVector<int>, sizes);
    QVector<uint16_t> indices;
    // Indices count down from 65535, so a reordering or a restart from 0 shows in the comparison;
    // with 65536 of them the last is 0.
    for (int i = 0; i < count; ++i)
        indices << uint16_t(65535 - i);
    // The request id starts at 500 and goes up by one a datagram; the 3 comes back in each
    // header's resultOrSelector.
    const QVector<QByteArray> datagrams = buildResendDatagrams(indices, 500, 3);
    QCOMPARE(datagrams.size(), sizes.size());
    int next = 0;
    for (int d = 0; d < datagrams.size(); ++d) {
        const auto *p = reinterpret_cast<const uint8_t *>(datagrams[d].constData());
        const size_t length = size_t(datagrams[d].size());
        QVERIFY(length <= kReceiveBufferSize);
        QCOMPARE(length, size_t(16 + 2 * sizes[d]));
        const PacketHeader h = decodeHeader(p, length);
        QCOMPARE(h.type, PKT_RESEND);
        QCOMPARE(h.resultOrSelector, uint8_t(3));
        QCOMPARE(h.requestId, uint16_t(500 + d));
        QCOMPARE(readU32(p, length, 8), uint32_t(sizes[d]));
        // The word at offset 12 is 1 only on the final datagram of the request, and the word at 8
        // counts the indices it carries.
        QCOMPARE(readU32(p, length, 12), d + 1 == datagrams.size() ? 1u : 0u);
        for (int i = 0; i < sizes[d]; ++i)
            QCOMPARE(readU16(p, length, 16 + 2 * size_t(i)), indices[next++]);
    }
    QCOMPARE(next, count);
}

void TestTransferClient::imageReplyChecks_data()
{
    // The rows read as format, send size, width, height, bits, then part count and part sizes: two
    // parts of 10 and 20 match a send size of 30, but not 31.
    QTest::addColumn<QVector<uint>>("words");  // from offset 16
    QTest::addColumn<bool>("valid");
    QTest::newRow("raw") << QVector<uint>{0, 10000, 100, 100, 8} << true;
    QTest::newRow("parts add up") << QVector<uint>{1, 30, 100, 100, 8, 2, 10, 20} << true;
    QTest::newRow("parts do not add up") << QVector<uint>{1, 31, 100, 100, 8, 2, 10, 20}
                                         << false;
    QTest::newRow("more parts than a reply lists") << QVector<uint>{1, 0, 100, 100, 8, 35}
                                                   << false;
    QTest::newRow("unknown format") << QVector<uint>{3, 10, 100, 100, 8} << false;
}

void TestTransferClient::imageReplyChecks()
{
    QFETCH(QVector<uint>, words);
    QFETCH(bool, valid);
    QByteArray storage;
    QVector<uint32_t> w;
    for (uint v : words)
        w << v;
    QString why;
    const auto d = decodeImageReply(imageReply(&storage, w), &why);
    QCOMPARE(bool(d), valid);
    // A refusal always comes with a reason, and an accepted reply leaves why empty.
    QCOMPARE(why.isEmpty(), valid);
}

void TestTransferClient::rawLayoutsToPng_data()
{
    QTest::addColumn<uint>("bits");
    QTest::addColumn<int>("channels");
    for (uint bits : {8u, 10u, 12u, 16u})
        QTest::newRow(qPrintable(QStringLiteral("%1 bits").arg(bits))) << bits << 1;
    QTest::newRow("RGB 24") << 24u << 3;
    QTest::newRow("RGB 48") << 48u << 3;
}

void TestTransferClient::rawLayoutsToPng()
{
    QFETCH(uint, bits);
    QFETCH(int, channels);
    // 300 columns with n = 9 make x + 3n alone reach 326, past 255, so 8-bit sums wrap inside a
    // row.
    const uint32_t w = 300, h = 70, n = 9;  // wide enough for every sum to wrap at 8 bits
    ImageDescription d{IMAGE_FORMAT_RAW, 0, w, h, bits, {}};
    QByteArray data = pattern(w, h, bits, n);
    d.sendSize = uint32_t(data.size());
    QVERIFY(rawSizeMatches(d, d.sendSize));
    // As the library delivers raw pixels: in host order, rows packed.
    const PixelLayout layout = pixelLayout(d, false);
    auto *rows = reinterpret_cast<uint8_t *>(data.data());
    // Source and destination are the same buffer: the rows are rearranged in place to the packed
    // row length the PNG writer gets as its stride.
    placeRawRows(rows, d, rows, layout.packedRow);
    arvex::ImageInfo info;
    info.width = w;
    info.height = h;
    info.bits = bits;
    info.channels = layout.channels;
    info.bytesPerSample = layout.bytesPerSample;
    info.sampleBits = layout.sampleBits;
    info.rowStride = layout.packedRow;
    info.bytes = layout.packedBytes;

    // Written as arvex-client writes it; read back by Qt's PNG reader, which
    // sees the samples scaled to the PNG's depth.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.png"));
    QString why;
    QVERIFY2(writeImageFile(FileFormat::Png, path, info, rows, &why), qPrintable(why));
    const QImage loaded(path);
    QCOMPARE(loaded.size(), QSize(int(w), int(h)));
    // The PNG stores 1 or 2 bytes a sample, so a 10- or 12-bit sample is expected scaled from
    // layout.sampleBits up to 16 bits, not as its raw value.
    const uint32_t depth = 8 * layout.bytesPerSample;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            for (int c = 0; c < channels; ++c) {
                const uint32_t want =
                    scaleSample(uint16_t(patternSample(x, y, bits, n, c)), layout.sampleBits, depth);
                // Stops at the first differing sample and reports where it is, instead of one
                // failed comparison for each of up to 63000 samples.
                if (imageSample(loaded, int(x), int(y), c) != want)
                    QFAIL(qPrintable(QStringLiteral("PNG (%1, %2) channel %3: %4, not %5")
                                         .arg(x).arg(y).arg(c)
                                         .arg(imageSample(loaded, int(x), int(y), c))
                                         .arg(want)));
            }
        }
    }

    // A size that does not match the description is seen as such.
    QVERIFY(!rawSizeMatches(d, d.sendSize - 1));
}

void TestTransferClient::jpegPartsStackedTopToBottom()
{
    // Rows that differ strongly from strip to strip: a misplaced strip shows.
    const uint32_t w = 64, h = 100;
    QByteArray gray(int(w * h), 0);
    for (uint32_t y = 0; y < h; ++y)
        memset(gray.data() + y * w, int(y * 2), w);
    // 1 MiB is far more than a 64 x 100 gray image compresses to.
    QByteArray out(1 << 20, 0);
    JpegPartTable parts;
    QCOMPARE(FastCompressJPEGData(reinterpret_cast<const uint8_t *>(gray.constData()), int(w),
                                  int(h), 1, 8, reinterpret_cast<uint8_t *>(out.data()),
                                  size_t(out.size()), &parts),
             JpegStatus::Ok);
    // At least two parts are needed for stacking order to be tested at all.
    QVERIFY(parts.count > 1);
    ImageDescription d{IMAGE_FORMAT_FAST_JPEG, 0, w, h, 8, {}};
    for (uint32_t i = 0; i < parts.count; ++i)
        d.partSizes << parts.sizes[i];
    // The send size is the sum of the part sizes from the compressor's table, as a server reply
    // would state it.
    d.sendSize = uint32_t(jpegPartsTotal(parts));
    // Rows padded to 80 bytes: the stride is the caller's.
    const size_t stride = 80;
    // 0xEE fills the buffer so any write into the 16 padding bytes of a row is visible.
    std::vector<uint8_t> decoded(stride * h, 0xEE);
    QString why;
    QVERIFY2(decodeJpegInto(reinterpret_cast<const uint8_t *>(out.constData()), d.sendSize, d,
                            decoded.data(), stride, &why),
             qPrintable(why));
    QCOMPARE(pixelLayout(d, true).channels, 1u);
    for (uint32_t y = 0; y < h; ++y) {
        // JPEG is lossy: the middle column of row y must be within 3 of 2y, and a failure names
        // the row.
        QVERIFY2(qAbs(int(decoded[y * stride + w / 2]) - int(y * 2)) <= 3,
                 qPrintable(QString::number(y)));
        // Byte w, that is 64, is the first padding byte of each 80-byte row.
        QCOMPARE(decoded[y * stride + w], uint8_t(0xEE));  // the padding untouched
    }
}

void TestTransferClient::brokenJpegRefused()
{
    ImageDescription d{IMAGE_FORMAT_JPEG, 64, 16, 16, 8, {}};
    const QByteArray junk(64, 'x');
    std::vector<uint8_t> pixels(16 * 16);
    QString why;
    // 64 bytes of 'x' are not JPEG, and the reason names part 0.
    QVERIFY(!decodeJpegInto(reinterpret_cast<const uint8_t *>(junk.constData()), 64, d,
                            pixels.data(), 16, &why));
    QVERIFY(why.startsWith(QLatin1String("JPEG part 0")));
    d.sendSize = 0;
    // A send size of 0 with no data is refused before any decoding, with its own message.
    QVERIFY(!decodeJpegInto(nullptr, 0, d, pixels.data(), 16, &why));
    QVERIFY(why.contains(QLatin1String("no JPEG data")));
}

QTEST_GUILESS_MAIN(TestTransferClient)
#include "tst_transfer_client.moc"
