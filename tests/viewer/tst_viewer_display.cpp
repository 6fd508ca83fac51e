// The viewer's display of every depth, checked on the simulated camera's
// test pattern: histogram, display levels and their table, conversion to
// an image, the raw value under the cursor; frames that do not hold what
// they claim.
#include "displayimage.h"
#include "levels.h"
#include "testpattern.h"

#include <QtTest>

#include <cmath>

namespace {

// At frame 5 an 8-bit sample is x + 2y + 15, so pixel (199, 39) gives 292, which wraps to 36.
constexpr uint32_t kWidth = 200;   // wide enough that 8-bit samples wrap
constexpr uint32_t kHeight = 40;
// The frame number passed to the pattern in every check, both when rendering and when predicting
// samples.
constexpr uint32_t kFrame = 5;

// Sizes the buffer to exactly info.bytes from packedLayout, then has the pattern renderer fill it
// for frame n.
Frame patternFrame(uint32_t bits, uint32_t n = kFrame, uint32_t w = kWidth, uint32_t h = kHeight)
{
    Frame f;
    f.info = packedLayout(w, h, bits);
    f.pixels.resize(f.info.bytes);
    renderTestPattern(f.pixels.data(), w, h, bits, n);
    return f;
}

// The samples of pixel (x, y) of frame n, straight from the pattern's rule.
std::array<uint32_t, 3> patternAt(uint32_t bits, uint32_t x, uint32_t y, uint32_t n)
{
    // Gray depths have one sample, (x + 2y + 3n) mod 2^bits. The other two entries stay zero and
    // are not read for gray.
    if (bits <= 16)
        return {(x + 2 * y + 3 * n) % (1u << bits), 0, 0};
    // RGB 24 has 8-bit channels and RGB 48 has 16-bit channels. R, G and B are x+n, y+n and x+y+n,
    // so pixel (7, 9) of frame 5 in RGB 24 is 12, 14, 21.
    const uint32_t m = bits <= 24 ? 256 : 65536;
    return {(x + n) % m, (y + n) % m, (x + y + n) % m};
}

// Maps black and below to 0, white and above to 255, and values between linearly with rounding.
// With levels 100..300, v = 200 gives lround(127.5) = 128.
int expectedByte(uint32_t v, Levels l)
{
    if (v <= l.black)
        return 0;
    if (v >= l.white)
        return 255;
    return int(std::lround(double(v - l.black) * 255.0 / double(l.white - l.black)));
}

// Only counts and the total of samples are filled; the other members keep their defaults.
Histogram histogramOfCounts(std::vector<uint32_t> counts)
{
    Histogram h;
    h.counts = std::move(counts);
    for (uint32_t c : h.counts)
        h.samples += c;
    return h;
}

}  // namespace

// Both types are used as QTest data columns, so they must be known to the meta-type system for
// addColumn and QFETCH.
Q_DECLARE_METATYPE(Levels)
Q_DECLARE_METATYPE(std::vector<uint32_t>)

class TestViewerDisplay : public QObject
{
    Q_OBJECT

private slots:
    void conversion_data();
    void conversion();
    void zoomedOutConversion_data();
    void zoomedOutConversion();
    void histogramOfPattern_data();
    void histogramOfPattern();
    void automaticLevels_data();
    void automaticLevels();
    void levelsKeptApart_data();
    void levelsKeptApart();
    void pixelReadout_data();
    void pixelReadout();
    void framesThatLie();
};

void TestViewerDisplay::conversion_data()
{
    QTest::addColumn<uint32_t>("bits");
    QTest::addColumn<int>("mode");
    // black and white only matter on Manual rows; other rows pass zeros.
    QTest::addColumn<uint32_t>("black");  // Manual
    QTest::addColumn<uint32_t>("white");

    // The mode is carried as an int column and turned back into LevelsMode in the test.
    const int full = int(LevelsMode::FullRange), manual = int(LevelsMode::Manual);
    QTest::newRow("8-bit gray as is") << 8u << full << 0u << 0u;
    // An 8-bit frame does not use levels, so the display must keep its raw bytes even when 50..60
    // is asked for.
    QTest::newRow("8-bit gray ignores manual levels") << 8u << manual << 50u << 60u;
    QTest::newRow("10-bit full range") << 10u << full << 0u << 0u;
    QTest::newRow("12-bit full range") << 12u << full << 0u << 0u;
    QTest::newRow("12-bit manual") << 12u << manual << 100u << 300u;
    QTest::newRow("16-bit full range") << 16u << full << 0u << 0u;
    QTest::newRow("16-bit manual") << 16u << manual << 20u << 260u;
    QTest::newRow("16-bit automatic") << 16u << int(LevelsMode::Automatic) << 0u << 0u;
    QTest::newRow("RGB 24 as is") << 24u << full << 0u << 0u;
    QTest::newRow("RGB 48 full range") << 48u << full << 0u << 0u;
    QTest::newRow("RGB 48 manual") << 48u << manual << 10u << 200u;
}

// Every pixel of the displayed image against the pattern's rule and the
// levels: the table, the conversion and the channel order at once.
void TestViewerDisplay::conversion()
{
    QFETCH(uint32_t, bits);
    QFETCH(int, mode);
    QFETCH(uint32_t, black);
    QFETCH(uint32_t, white);

    const Frame frame = patternFrame(bits);
    QVERIFY(frame.valid());
    const Histogram histogram = histogramOf(frame);
    // Frames that use levels get them from the row's mode. The others get the full range, so their
    // table maps each value to itself.
    const Levels levels = usesLevels(frame) ? levelsFor(LevelsMode(mode), histogram, {black, white})
                                            : fullRangeLevels(frame.sampleMax());
    // Ordered manual levels inside the range come back unchanged.
    if (LevelsMode(mode) == LevelsMode::Manual && usesLevels(frame))
        QCOMPARE(levels, (Levels{black, white}));
    const QImage image = displayImage(frame, levelsTable(levels, frame.sampleMax()));
    QCOMPARE(image.size(), QSize(kWidth, kHeight));

    // Levels apply to gray deeper than 8 bits and to RGB 48. 8-bit gray and RGB 24 are shown byte
    // for byte.
    const bool deep = bits > 8 && bits != 24;
    QCOMPARE(usesLevels(frame), deep);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const auto v = patternAt(bits, x, y, kFrame);
            const QRgb shown = image.pixel(int(x), int(y));
            auto byte = [&](uint32_t s) { return deep ? expectedByte(s, levels) : int(s); };
            const int r = byte(v[0]);
            // A gray frame shows the same byte on all three channels.
            const int g = bits <= 16 ? r : byte(v[1]);
            const int b = bits <= 16 ? r : byte(v[2]);
            // Stops at the first wrong pixel, so one fault gives one message instead of 8000.
            if (qRed(shown) != r || qGreen(shown) != g || qBlue(shown) != b)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2): shown %3 %4 %5, expected %6 %7 %8")
                                     .arg(x).arg(y).arg(qRed(shown)).arg(qGreen(shown)).arg(qBlue(shown))
                                     .arg(r).arg(g).arg(b)));
        }
    }
}

void TestViewerDisplay::zoomedOutConversion_data()
{
    QTest::addColumn<uint32_t>("bits");
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<QSize>("made");
    // A third of 200 x 40 rounds to 67 x 13, and 0.64 of it gives 128 x 25.6, which rounds to 26.
    QTest::newRow("12-bit at a third") << 12u << QSize(67, 13) << QSize(67, 13);
    QTest::newRow("RGB 24 at half") << 24u << QSize(100, 20) << QSize(100, 20);
    QTest::newRow("RGB 48 at 0.64") << 48u << QSize(128, 26) << QSize(128, 26);
    QTest::newRow("8-bit to one pixel") << 8u << QSize(1, 1) << QSize(1, 1);
    // A size larger than the frame, or an empty one, falls back to the frame's own 200 x 40.
    QTest::newRow("larger than the frame: the frame's size") << 16u << QSize(300, 80) << QSize(200, 40);
    QTest::newRow("empty: the frame's size") << 16u << QSize(0, 10) << QSize(200, 40);
}

// A view zoomed out gets each of its pixels from the frame's nearest one.
void TestViewerDisplay::zoomedOutConversion()
{
    QFETCH(uint32_t, bits);
    QFETCH(QSize, asked);
    QFETCH(QSize, made);
    const Frame frame = patternFrame(bits);
    // A full-range table, so every zoomed pixel can be compared with a pixel of the full-size
    // image.
    const auto table = levelsTable(fullRangeLevels(frame.sampleMax()), frame.sampleMax());
    const QImage full = displayImage(frame, table);
    const QImage image = displayImage(frame, table, QImage(), asked);
    QCOMPARE(image.size(), made);
    // nearestSamples gives, for each output column, the source column it takes its pixel from; ys
    // does the same for rows.
    const auto xs = nearestSamples(kWidth, uint32_t(made.width()));
    const auto ys = nearestSamples(kHeight, uint32_t(made.height()));
    QVERIFY(std::is_sorted(xs.begin(), xs.end()) && xs.back() < kWidth);
    QVERIFY(std::is_sorted(ys.begin(), ys.end()) && ys.back() < kHeight);
    // The first sample lies near the middle of the first output cell. For 67 columns that means
    // index at most 200/134 + 1 = 2; for one pixel, at most 101.
    QVERIFY(xs.front() <= kWidth / (2 * uint32_t(made.width())) + 1);
    for (int y = 0; y < made.height(); ++y)
        for (int x = 0; x < made.width(); ++x)
            QCOMPARE(image.pixel(x, y), full.pixel(int(xs[size_t(x)]), int(ys[size_t(y)])));
    // A buffer of the right size is written into, not replaced.
    QImage reuse(made, QImage::Format_RGB32);
    // The buffer's address is kept, so the comparison after the call proves the same memory was
    // filled.
    const uchar *bytes = reuse.constBits();
    const QImage again = displayImage(frame, table, std::move(reuse), asked);
    QCOMPARE(again.constBits(), bytes);
    QCOMPARE(again, image);
}

void TestViewerDisplay::histogramOfPattern_data()
{
    QTest::addColumn<uint32_t>("bits");
    QTest::newRow("8") << 8u;
    QTest::newRow("12") << 12u;
    QTest::newRow("16") << 16u;
    QTest::newRow("RGB 24, channels pooled") << 24u;
    QTest::newRow("RGB 48, channels pooled") << 48u;
}

void TestViewerDisplay::histogramOfPattern()
{
    QFETCH(uint32_t, bits);
    const Frame frame = patternFrame(bits);
    const Histogram h = histogramOf(frame);
    // Gray histograms have 2^bits bins. RGB has one bin per 8-bit or 16-bit channel value, so the
    // top bin is 255 or 65535.
    const uint32_t maxValue = bits <= 16 ? (1u << bits) - 1 : bits <= 24 ? 255 : 65535;
    QCOMPARE(h.maxValue(), maxValue);

    std::vector<uint32_t> expected(size_t(maxValue) + 1, 0);
    // RGB pools its channels, so each pixel adds three samples and the total is 3 x 8000.
    const int channels = bits <= 16 ? 1 : 3;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            for (int c = 0; c < channels; ++c)
                ++expected[patternAt(bits, x, y, kFrame)[size_t(c)]];
    QVERIFY(h.counts == expected);
    QCOMPARE(h.samples, uint64_t(kWidth) * kHeight * channels);
    const auto first = std::find_if(expected.begin(), expected.end(), [](uint32_t c) { return c; });
    // last is a reverse iterator, so rend() - last - 1 below turns it into the forward index of
    // the highest non-empty bin.
    const auto last = std::find_if(expected.rbegin(), expected.rend(), [](uint32_t c) { return c; });
    QCOMPARE(h.lowest, uint32_t(first - expected.begin()));
    QCOMPARE(h.highest, uint32_t(expected.rend() - last - 1));
}

void TestViewerDisplay::automaticLevels_data()
{
    QTest::addColumn<std::vector<uint32_t>>("counts");
    QTest::addColumn<Levels>("expected");

    std::vector<uint32_t> flat(4096, 0);
    flat[1000] = 5000;
    // All 5000 samples in bin 1000 would give black equal to white, so white is moved one step up.
    QTest::newRow("one value: one step apart") << flat << Levels{1000, 1001};
    std::vector<uint32_t> top(4096, 0);
    top[4095] = 10;
    // White cannot go past the top bin 4095, so black is moved one step down to keep them apart.
    QTest::newRow("all at the top") << top << Levels{4094, 4095};
    std::vector<uint32_t> hot(4096, 0);
    for (uint32_t v = 200; v <= 300; ++v)
        hot[v] = 100;
    // With 3 samples at each end against 10100 in 200..300, the clip at each end is larger than 3,
    // so both extremes are dropped.
    hot[4095] = 3;  // a few hot pixels: under the clip
    hot[0] = 3;     // and dead ones
    QTest::newRow("hot and dead pixels clipped") << hot << Levels{200, 300};
    std::vector<uint32_t> uniform(1024, 10);  // 10240 samples: 10 clipped at each end
    // Clipping 10 samples at the low end empties bin 0 exactly, so black is 1; at the top end bin
    // 1023 goes, so white is 1022.
    QTest::newRow("uniform 10-bit") << uniform << Levels{1, 1022};
    // A histogram with no samples falls back to the full 0..4095 range.
    QTest::newRow("empty: full range") << std::vector<uint32_t>(4096, 0) << Levels{0, 4095};
}

void TestViewerDisplay::automaticLevels()
{
    QFETCH(std::vector<uint32_t>, counts);
    QFETCH(Levels, expected);
    // The leading :: reaches the free function, which the slot of the same name hides inside the
    // class.
    const Levels got = ::automaticLevels(histogramOfCounts(counts));
    QVERIFY2(got == expected, qPrintable(QStringLiteral("got %1..%2").arg(got.black).arg(got.white)));
}

void TestViewerDisplay::levelsKeptApart_data()
{
    QTest::addColumn<Levels>("asked");
    QTest::addColumn<Levels>("expected");
    QTest::newRow("ordered") << Levels{10, 20} << Levels{10, 20};
    // Equal points are moved apart by raising white one step. Crossed ones put white just above
    // black.
    QTest::newRow("equal") << Levels{500, 500} << Levels{500, 501};
    QTest::newRow("crossed") << Levels{900, 100} << Levels{900, 901};
    // Both points are pulled into the range: white to the maximum 4095 and black one below it.
    QTest::newRow("past the top") << Levels{5000, 7000} << Levels{4094, 4095};
}

// The user's points never give a table that divides by zero or runs past
// the samples' range.
void TestViewerDisplay::levelsKeptApart()
{
    QFETCH(Levels, asked);
    QFETCH(Levels, expected);
    QCOMPARE(clampedLevels(asked, 4095), expected);
    // The table is built from the unclamped points, so the checks below show that levelsTable
    // clamps them in the same way.
    const auto table = levelsTable(asked, 4095);
    // One entry per sample value, from 0 to the maximum 4095.
    QCOMPARE(table.size(), size_t(4096));
    QCOMPARE(int(table[expected.black]), 0);
    QCOMPARE(int(table[expected.white]), 255);
    QVERIFY(std::is_sorted(table.begin(), table.end()));
}

void TestViewerDisplay::pixelReadout_data()
{
    QTest::addColumn<uint32_t>("bits");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("text");
    // n = 5: v = x + 2y + 15.
    QTest::newRow("8-bit") << 8u << QPoint(3, 2) << "x 3  y 2  22";
    // 199 + 78 + 15 = 292, and 292 mod 256 = 36.
    QTest::newRow("8-bit wrapped") << 8u << QPoint(199, 39) << "x 199  y 39  36";
    // 150 + 60 + 15 = 225, well under 4096, so no wrap.
    QTest::newRow("12-bit") << 12u << QPoint(150, 30) << "x 150  y 30  225";
    QTest::newRow("16-bit") << 16u << QPoint(0, 0) << "x 0  y 0  15";
    QTest::newRow("RGB 24") << 24u << QPoint(7, 9) << "x 7  y 9  R 12 G 14 B 21";
    // At (199, 39) of frame 5: R = 204, G = 44, B = 199 + 39 + 5 = 243.
    QTest::newRow("RGB 48") << 48u << QPoint(199, 39) << "x 199  y 39  R 204 G 44 B 243";
    // Points outside the frame give empty text and an outside PixelValue.
    QTest::newRow("left of the image") << 12u << QPoint(-1, 0) << "";
    QTest::newRow("below the image") << 12u << QPoint(0, 40) << "";
}

void TestViewerDisplay::pixelReadout()
{
    QFETCH(uint32_t, bits);
    QFETCH(QPoint, at);
    QFETCH(QString, text);
    const Frame frame = patternFrame(bits);
    QCOMPARE(pixelText(frame, at.x(), at.y()), text);
    const PixelValue p = pixelValue(frame, at.x(), at.y());
    // pixelValue and pixelText agree: a point is inside exactly when text is produced.
    QCOMPARE(p.inside, !text.isEmpty());
    if (p.inside)
        QCOMPARE(p.values[0], patternAt(bits, uint32_t(at.x()), uint32_t(at.y()), kFrame)[0]);
}

// A frame whose buffer is shorter than its description, or whose samples
// carry bits above its depth, is never read past its end or its table.
void TestViewerDisplay::framesThatLie()
{
    // One byte short of what the layout needs makes the frame invalid. Display, histogram and
    // readout then all return nothing.
    Frame shortFrame = patternFrame(16);
    shortFrame.pixels.resize(shortFrame.pixels.size() - 1);
    QVERIFY(!shortFrame.valid());
    QVERIFY(displayImage(shortFrame, levelsTable({0, 65535}, 65535)).isNull());
    QVERIFY(histogramOf(shortFrame).counts.empty());
    QVERIFY(!pixelValue(shortFrame, 0, 0).inside);

    Frame jpeg = patternFrame(8);
    // An otherwise valid 8-bit frame marked as JPEG bytes is not turned into an image, even though
    // the empty table given here would not matter.
    jpeg.info.jpegBytes = true;
    QVERIFY(displayImage(jpeg, {}).isNull());

    Frame noisy = patternFrame(12);
    // Every 12-bit sample now has bits above 4095, and all 8000 of them land in the top bin 4095
    // instead of past the end of counts.
    std::fill(noisy.pixels.begin(), noisy.pixels.end(), uint8_t(0xFF));  // 0xFFFF in 12 bits
    const Histogram h = histogramOf(noisy);
    QCOMPARE(h.counts.size(), size_t(4096));
    QCOMPARE(h.counts[4095], kWidth * kHeight);
    const QImage image = displayImage(noisy, levelsTable({0, 4095}, 4095));
    // Out-of-range samples are shown as white rather than read from beyond the table.
    QCOMPARE(qGray(image.pixel(0, 0)), 255);
    // A 12-bit frame needs a 4096-entry table, so 16 entries give a null image.
    QVERIFY(displayImage(noisy, std::vector<uint8_t>(16)).isNull());  // a table too small
}

// No QApplication is created; the conversion to QImage needs none.
QTEST_APPLESS_MAIN(TestViewerDisplay)
#include "tst_viewer_display.moc"
