// Frames and bytes per second from sampled running totals: over the window
// only, starting again when the totals do.
#include "ratemeter.h"

#include <QtTest>

#include <vector>

namespace {
// One sample: ms after the start, with the running frame and byte totals at that moment.
struct Step {
    int ms;
    uint64_t frames;
    uint64_t bytes;
};
}  // namespace

Q_DECLARE_METATYPE(std::vector<Step>)

class TestViewerRateMeter : public QObject
{
    Q_OBJECT

private slots:
    void rates_data();
    void rates();
};

void TestViewerRateMeter::rates_data()
{
    QTest::addColumn<std::vector<Step>>("steps");
    QTest::addColumn<double>("fps");
    QTest::addColumn<double>("bytesPerSecond");

    // With fewer than two samples there is no span to divide by, so both rates are 0.
    QTest::newRow("no samples") << std::vector<Step>{} << 0.0 << 0.0;
    QTest::newRow("one sample") << std::vector<Step>{{0, 10, 100}} << 0.0 << 0.0;
    QTest::newRow("steady 100 fps")
        << std::vector<Step>{{0, 0, 0}, {500, 50, 5000}, {1000, 100, 10000}} << 100.0 << 10000.0;
    // The window is 2 s: the fast start has left it.
    QTest::newRow("old samples leave the window")
        << std::vector<Step>{{0, 0, 0}, {500, 500, 0}, {1000, 510, 0}, {2000, 520, 0}, {3000, 530, 0}}
        << 10.0 << 0.0;
    // Over the 2 s window ending at 3000 ms the totals go from 100 to 100, so the rate is 0
    // despite the earlier frames.
    QTest::newRow("stopped") << std::vector<Step>{{0, 0, 0}, {1000, 100, 0}, {2000, 100, 0}, {3000, 100, 0}}
                             << 0.0 << 0.0;
    // The totals fall from 2000 to 10 at 1000 ms, so the meter starts again from there: 10 to 30
    // over 500 ms is 40 fps.
    QTest::newRow("totals reset (another device)")
        << std::vector<Step>{{0, 1000, 0}, {500, 2000, 0}, {1000, 10, 0}, {1500, 30, 0}} << 40.0 << 0.0;
}

void TestViewerRateMeter::rates()
{
    QFETCH(std::vector<Step>, steps);
    QFETCH(double, fps);
    QFETCH(double, bytesPerSecond);
    RateMeter meter;
    // A default time point is used, since only the differences between samples matter.
    const RateMeter::Clock::time_point start{};
    for (const Step &s : steps)
        meter.sample(start + std::chrono::milliseconds(s.ms), s.frames, s.bytes);
    QCOMPARE(meter.framesPerSecond(), fps);
    QCOMPARE(meter.bytesPerSecond(), bytesPerSecond);
}

QTEST_APPLESS_MAIN(TestViewerRateMeter)
#include "tst_viewer_ratemeter.moc"
