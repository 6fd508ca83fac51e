// The newest-frame slot between the reading thread and the GUI: the newest
// frame wins, every replaced one is counted as dropped, one nudge at a time,
// buffers recycled and bounded; and the same under two real threads.
#include "frameslot.h"

#include <QtTest>

#include <atomic>
#include <set>
#include <thread>

namespace {

FramePtr frameNumbered(FrameSlot &slot, uint32_t n)
{
    FramePtr f = slot.writable();
    f->index = n;
    f->info.bytes = 100;
    return f;
}

}  // namespace

class TestViewerFrameSlot : public QObject
{
    Q_OBJECT

private slots:
    void newestWinsAndDropsAreCounted_data();
    void newestWinsAndDropsAreCounted();
    void buffersAreRecycledAndBounded();
    void sharedFrameIsNotHandedOutAgain();
    void clearForgetsWithoutCounting();
    void readerAndViewerThreads();
};

void TestViewerFrameSlot::newestWinsAndDropsAreCounted_data()
{
    QTest::addColumn<int>("published");  // before the GUI takes
    QTest::newRow("one") << 1;
    QTest::newRow("two") << 2;
    QTest::newRow("many") << 50;
}

void TestViewerFrameSlot::newestWinsAndDropsAreCounted()
{
    QFETCH(int, published);
    FrameSlot slot;
    QVERIFY(!slot.take());
    int nudges = 0;
    for (int i = 0; i < published; ++i)
        nudges += slot.publish(frameNumbered(slot, uint32_t(i))) ? 1 : 0;
    QCOMPARE(nudges, 1);  // only the publish into an empty slot
    const FramePtr newest = slot.take();
    QVERIFY(newest);
    QCOMPARE(newest->index, uint32_t(published - 1));
    QVERIFY(!slot.take());
    const FrameSlot::Counts c = slot.counts();
    QCOMPARE(c.published, uint64_t(published));
    QCOMPARE(c.taken, uint64_t(1));
    QCOMPARE(c.dropped, uint64_t(published - 1));
    QCOMPARE(c.bytes, uint64_t(published) * 100);
    // Emptied by the take: the next frame nudges again.
    QVERIFY(slot.publish(frameNumbered(slot, 1000)));
}

// A live view that runs for ever with a slow GUI keeps a few buffers.
void TestViewerFrameSlot::buffersAreRecycledAndBounded()
{
    FrameSlot slot;
    std::set<const Frame *> seen;
    FramePtr shown;
    for (uint32_t i = 0; i < 1000; ++i) {
        FramePtr f = frameNumbered(slot, i);
        seen.insert(f.get());
        slot.publish(std::move(f));
        if (i % 7 == 0) {  // the GUI shows one now and then
            slot.recycle(std::move(shown));
            shown = slot.take();
        }
    }
    QVERIFY2(seen.size() <= 2 + FrameSlot::kSpareFrames,
             qPrintable(QStringLiteral("%1 buffers").arg(seen.size())));
}

void TestViewerFrameSlot::sharedFrameIsNotHandedOutAgain()
{
    FrameSlot slot;
    slot.publish(frameNumbered(slot, 1));
    FramePtr shown = slot.take();
    const FramePtr saving = shown;  // a save still reads it
    slot.recycle(std::move(shown));
    for (int i = 0; i < 5; ++i)
        QVERIFY(slot.writable().get() != saving.get());
}

void TestViewerFrameSlot::clearForgetsWithoutCounting()
{
    FrameSlot slot;
    slot.publish(frameNumbered(slot, 1));
    slot.clear();
    QVERIFY(!slot.take());
    QCOMPARE(slot.counts().dropped, uint64_t(0));
    QVERIFY(slot.publish(frameNumbered(slot, 2)));
}

// The reader publishes as fast as it can; the viewer takes when nudged.
// Nothing is lost from the books, and the viewer never goes back in time.
void TestViewerFrameSlot::readerAndViewerThreads()
{
    constexpr uint32_t kFrames = 20000;
    FrameSlot slot;
    std::atomic<int> nudges{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (uint32_t i = 0; i < kFrames; ++i)
            if (slot.publish(frameNumbered(slot, i)))
                nudges.fetch_add(1);
        done.store(true);
    });
    uint64_t taken = 0;
    int64_t last = -1;
    bool ordered = true;
    uint32_t lastIndex = 0;
    for (;;) {
        const bool finished = done.load();
        if (FramePtr f = slot.take()) {
            ++taken;
            ordered = ordered && int64_t(f->index) > last;
            last = f->index;
            lastIndex = f->index;
            slot.recycle(std::move(f));
        } else if (finished) {
            break;
        } else {
            std::this_thread::yield();
        }
    }
    reader.join();
    QVERIFY(ordered);
    QCOMPARE(lastIndex, kFrames - 1);
    const FrameSlot::Counts c = slot.counts();
    QCOMPARE(c.published, uint64_t(kFrames));
    QCOMPARE(c.taken, taken);
    QCOMPARE(c.taken + c.dropped, c.published);
    // Each nudge finds exactly one frame: one show per nudge, none missed.
    QCOMPARE(uint64_t(nudges.load()), taken);
}

QTEST_APPLESS_MAIN(TestViewerFrameSlot)
#include "tst_viewer_frameslot.moc"
