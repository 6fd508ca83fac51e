// Write-to-disk for the Aravis driver: frames offered by the acquisition are
// queued and written on the recorder's own thread into one raw file per
// volume (frame j to file j mod count), with a progress callback after every
// frame. The acquisition never waits for the disk: a frame that finds the
// queue full is dropped and counted.
#ifndef ARVEX_DRIVERS_ARAVIS_FRAMERECORDER_H
#define ARVEX_DRIVERS_ARAVIS_FRAMERECORDER_H

#include "arvexdriver.h"
#include "rawfile.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace aravis {

// The fourth progress value, as the simulated camera reports it.
enum W2dState : uint32_t { W2dRecording = 0, W2dStopped = 1, W2dWriteError = 2, W2dVolumeFull = 3 };

constexpr uint64_t kW2dMinFreeBytes = uint64_t(256) << 20;
constexpr uint32_t kW2dFreeCheckFrames = 100;
constexpr uint64_t kW2dQueueBytes = uint64_t(256) << 20;  // frames waiting for the disk
constexpr uint32_t kW2dMinQueueFrames = 4;

class FrameRecorder
{
public:
    FrameRecorder() = default;
    ~FrameRecorder();
    FrameRecorder(const FrameRecorder &) = delete;
    FrameRecorder &operator=(const FrameRecorder &) = delete;

    // Creates every file (folders included) with `header` (first frame i,
    // stride count) and starts the thread. On failure removes what it created
    // and says why.
    bool start(const QStringList &files, const RawFileHeader &header,
               ArvexW2dProgressCallback callback, void *context, QString *reason);
    // Queues a copy of one frame (header.frameBytes bytes). Any thread.
    void offer(const uint8_t *frame);
    // Writes what is queued, reports the end, joins the thread. After it
    // returns the callback is never called again.
    void stop();

    // Called by the thread that starts and stops the recorder.
    bool running() const { return thread.joinable() && !finished; }
    uint32_t written() const { return framesWritten; }
    uint64_t dropped() const { return framesDropped; }

private:
    void run();

    std::vector<std::unique_ptr<RawFileWriter>> writers;
    uint64_t frameBytes = 0;
    size_t queueLimit = 0;
    ArvexW2dProgressCallback callback = nullptr;
    void *context = nullptr;
    std::thread thread;

    std::mutex mutex;  // guards queue, spare, stopping, accepting
    std::condition_variable wake;
    std::deque<std::vector<uint8_t>> queue;
    std::vector<std::vector<uint8_t>> spare;  // buffers to reuse
    bool stopping = false;
    bool accepting = false;  // offer() queues frames
    std::atomic<bool> finished{false};
    std::atomic<uint32_t> framesWritten{0};
    std::atomic<uint64_t> framesDropped{0};
};

}  // namespace aravis

#endif
