// PNG files of frames keep every bit: 8 and 16-bit samples as they are,
// 9 to 15-bit gray scaled to 16 bits with an sBIT chunk naming the depth,
// RGB 48 as 16-bit RGB; checked on the simulated camera's pattern by
// reading the files back. Files are written whole or not at all.
#include "pngfile.h"
#include "testpattern.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds a frame holding the simulated camera's pattern number n: packedLayout gives the byte
// count, the pixel buffer is sized to it, and then renderTestPattern fills it.
Frame patternFrame(uint32_t bits, uint32_t n, uint32_t w, uint32_t h)
{
    Frame f;
    f.info = packedLayout(w, h, bits);
    f.pixels.resize(f.info.bytes);
    renderTestPattern(f.pixels.data(), w, h, bits, n);
    return f;
}

// One chunk as it sits in the file: the four-letter type, the payload, and whether the stored CRC
// matched the one computed over the type and the payload.
struct Chunk {
    QByteArray type;
    QByteArray data;
    bool crcGood = false;
};

// The chunks of a PNG file, each with its CRC checked.
QList<Chunk> chunksOf(const QByteArray &png)
{
    QList<Chunk> out;
    // Starts past the 8-byte PNG signature, which is not a chunk.
    int at = 8;
    // Reads a big-endian 32-bit word, the form in which PNG stores chunk lengths and CRCs.
    auto u32 = [&png](int i) {
        return (uint32_t(uint8_t(png[i])) << 24) | (uint32_t(uint8_t(png[i + 1])) << 16) |
               (uint32_t(uint8_t(png[i + 2])) << 8) | uint32_t(uint8_t(png[i + 3]));
    };
    // Each chunk adds 12 bytes around its data (length, type and CRC), so a tail shorter than that
    // ends the list.
    while (at + 12 <= png.size()) {
        const int length = int(u32(at));
        // A length of 2^31 or more turns negative as an int; that case and a chunk running past
        // the end both stop parsing instead of reading out of range.
        if (length < 0 || at + 12 + length > png.size())
            break;
        Chunk c;
        c.type = png.mid(at + 4, 4);
        c.data = png.mid(at + 8, length);
        // The CRC covers the type and the data (length + 4 bytes from the type on), not the length
        // field.
        c.crcGood = pngCrc(reinterpret_cast<const uint8_t *>(png.constData()) + at + 4, size_t(length) + 4) ==
                    u32(at + 8 + length);
        out.append(c);
        at += 12 + length;
    }
    return out;
}

}  // namespace

class TestViewerFiles : public QObject
{
    Q_OBJECT

private slots:
    void crcOfKnownInputs();
    void pngKeepsEveryBit_data();
    void pngKeepsEveryBit();
    void unwritableFileFails();
};

// "123456789" is the usual CRC-32 check input, and 0xAE426082 is the fixed CRC of the IEND chunk
// that closes every PNG.
void TestViewerFiles::crcOfKnownInputs()
{
    const QByteArray check("123456789");
    QCOMPARE(pngCrc(reinterpret_cast<const uint8_t *>(check.constData()), size_t(check.size())), 0xCBF43926u);
    const QByteArray iend("IEND");
    QCOMPARE(pngCrc(reinterpret_cast<const uint8_t *>(iend.constData()), 4), 0xAE426082u);
}

// Colour type 0 is gray and 2 is RGB; 10 and 12-bit gray go to depth 16 with sBIT naming the real
// depth, while 8 and 16-bit samples need no sBIT.
void TestViewerFiles::pngKeepsEveryBit_data()
{
    QTest::addColumn<uint32_t>("bits");
    QTest::addColumn<int>("fileDepth");     // IHDR bit depth
    QTest::addColumn<int>("colourType");    // IHDR colour type
    QTest::addColumn<int>("significant");   // sBIT, 0: none
    QTest::newRow("8-bit gray") << 8u << 8 << 0 << 0;
    QTest::newRow("10-bit gray") << 10u << 16 << 0 << 10;
    QTest::newRow("12-bit gray") << 12u << 16 << 0 << 12;
    QTest::newRow("16-bit gray") << 16u << 16 << 0 << 0;
    QTest::newRow("RGB 24") << 24u << 8 << 2 << 0;
    QTest::newRow("RGB 48") << 48u << 16 << 2 << 0;
}

void TestViewerFiles::pngKeepsEveryBit()
{
    QFETCH(uint32_t, bits);
    QFETCH(int, fileDepth);
    QFETCH(int, colourType);
    QFETCH(int, significant);
    constexpr uint32_t w = 300, h = 20, n = 7;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frame.png"));
    const Frame frame = patternFrame(bits, n, w, h);
    QString error;
    QVERIFY2(writePng(frame, path, &error), qPrintable(error));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray png = file.readAll();
    const QList<Chunk> chunks = chunksOf(png);
    // At the least IHDR, IDAT and IEND.
    QVERIFY(chunks.size() >= 3);
    QCOMPARE(chunks.first().type, QByteArray("IHDR"));
    // IHDR data opens with width and height (4 bytes each), so bytes 8 and 9 are the bit depth and
    // the colour type.
    QCOMPARE(int(uint8_t(chunks.first().data[8])), fileDepth);
    QCOMPARE(int(uint8_t(chunks.first().data[9])), colourType);
    int sbit = 0;
    for (const Chunk &c : chunks) {
        QVERIFY2(c.crcGood, c.type.constData());
        if (c.type == "sBIT") {
            QCOMPARE(c.data.size(), 1);
            sbit = uint8_t(c.data[0]);
        }
        // sbit must already hold its final value at the first IDAT, which proves that sBIT was
        // written before the image data.
        if (c.type == "IDAT")
            QVERIFY2(sbit == significant, "sBIT comes before the image data");
    }
    QCOMPARE(sbit, significant);

    // Read back: every sample as the pattern has it (deep gray scaled up by
    // repeating its top bits, so v is its top `bits` bits).
    const QImage image(path);
    QCOMPARE(image.size(), QSize(int(w), int(h)));
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            if (bits <= 16) {
                // The gray pattern: for 10 bits, x 299, y 19 and n 7 this gives 299 + 38 + 21 =
                // 358.
                const uint32_t v = (x + 2 * y + 3 * n) % (1u << bits);
                uint32_t got;
                if (bits == 8) {
                    // For 8-bit gray, qGray of the gray pixel gives back the stored sample.
                    got = uint32_t(qGray(image.pixel(int(x), int(y))));
                } else {
                    const uint16_t s = reinterpret_cast<const uint16_t *>(image.constScanLine(int(y)))[x];
                    QCOMPARE(image.format(), QImage::Format_Grayscale16);
                    // Fills the low bits with the top bits of v: for 10 bits and v 358 this is 358
                    // << 6 = 22912 OR 358 >> 4 = 22, giving 22934; at 16 bits nothing is added.
                    const uint32_t scaled = (v << (16 - bits)) | (bits < 16 ? v >> (2 * bits - 16) : 0);
                    QCOMPARE(uint32_t(s), scaled);
                    // Shifting back drops the fill bits and leaves v.
                    got = uint32_t(s) >> (16 - bits);
                }
                QCOMPARE(got, v);
            } else {
                // The RGB pattern is x + n, y + n and x + y + n per channel, modulo 256 for 8-bit
                // channels and 65536 for 16-bit ones.
                const uint32_t m = bits == 24 ? 256 : 65536;
                const QRgba64 p = image.pixelColor(int(x), int(y)).rgba64();
                const uint32_t r = bits == 24 ? p.red8() : p.red();
                const uint32_t g = bits == 24 ? p.green8() : p.green();
                const uint32_t b = bits == 24 ? p.blue8() : p.blue();
                QCOMPARE(r, (x + n) % m);
                QCOMPARE(g, (y + n) % m);
                QCOMPARE(b, (x + y + n) % m);
            }
        }
    }
}

// A missing folder must fail with an error that names the file, and an empty frame must fail
// without leaving a file behind.
void TestViewerFiles::unwritableFileFails()
{
    QTemporaryDir dir;
    const Frame frame = patternFrame(12, 0, 16, 16);
    QString error;
    QVERIFY(!writePng(frame, dir.filePath(QStringLiteral("no/such/folder/frame.png")), &error));
    QVERIFY2(error.contains(QLatin1String("frame.png")), qPrintable(error));
    Frame empty;
    QVERIFY(!writePng(empty, dir.filePath(QStringLiteral("empty.png")), &error));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("empty.png"))));
}

QTEST_MAIN(TestViewerFiles)
#include "tst_viewer_files.moc"
