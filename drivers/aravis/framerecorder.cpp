// The Aravis driver's write-to-disk thread.
#include "framerecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QtDebug>

#include <algorithm>

namespace aravis {

namespace {

// Free space is checked on the folder that will hold `file`. An invalid volume or a negative free
// count reads as not full, so free space that cannot be read never blocks a recording.
bool volumeNearlyFull(const QString &file)
{
    const QStorageInfo storage(QFileInfo(file).absolutePath());
    return storage.isValid() && storage.bytesAvailable() >= 0
           && uint64_t(storage.bytesAvailable()) < kW2dMinFreeBytes;
}

}  // namespace

// stop() drains the queue and joins the thread, so the worker never runs against members that are
// being destroyed.
FrameRecorder::~FrameRecorder() { stop(); }

bool FrameRecorder::start(const QStringList &files, const RawFileHeader &header,
                          ArvexW2dProgressCallback progress, void *progressContext,
                          QString *reason)
{
    // Any earlier recording is drained and joined first, so the writers are not replaced under a
    // running thread. Assigning a new std::thread to one that is still joinable would also call
    // std::terminate.
    stop();
    writers.clear();
    const uint32_t count = uint32_t(files.size());
    for (uint32_t i = 0; i < count; ++i) {
        const QString &file = files.at(int(i));
        RawFileHeader fileHeader = header;
        // Example with three files: file 1 gets firstFrame 1 and stride 3, so it holds frames 1,
        // 4, 7 and so on. This matches the framesWritten % volumeCount choice in run().
        fileHeader.firstFrame = i;
        fileHeader.frameStride = count;
        auto writer = std::make_unique<RawFileWriter>();
        QString error;
        const bool made = QDir().mkpath(QFileInfo(file).absolutePath());
        const bool full = made && volumeNearlyFull(file);
        // The reason names the first failed step: no folder, then low space, then the writer's own
        // error. Files opened earlier in this call are closed and deleted, and no thread is
        // started.
        if (!made || full || !writer->create(file, fileHeader, &error)) {
            if (reason)
                *reason = QStringLiteral("%1: %2").arg(
                    file, !made ? QStringLiteral("no folder")
                                : full ? QStringLiteral("less than 256 MiB free") : error);
            for (auto &opened : writers) {
                opened->close();
                QFile::remove(opened->path());
            }
            writers.clear();
            return false;
        }
        writers.push_back(std::move(writer));
    }
    frameBytes = header.frameBytes;
    // The queue holds about 256 MiB of frames, but never fewer than 4. For example, 4 MiB frames
    // give 64 slots, and 100 MiB frames give 2, which is raised to 4.
    queueLimit = size_t(std::max<uint64_t>(kW2dMinQueueFrames,
                                           frameBytes ? kW2dQueueBytes / frameBytes : 0));
    callback = progress;
    context = progressContext;
    queue.clear();
    stopping = false;
    finished = false;
    framesWritten = 0;
    framesDropped = 0;
    // The thread starts before `accepting` is set, and the flag is set under the mutex because
    // offer() reads it from other threads.
    thread = std::thread([this] { run(); });
    std::lock_guard<std::mutex> lock(mutex);
    accepting = true;
    return true;
}

void FrameRecorder::offer(const uint8_t *frame)
{
    std::unique_lock<std::mutex> lock(mutex);
    // Frames that arrive before start, after stop, or after run() has ended on an error are
    // ignored without being counted as dropped.
    if (!accepting || finished)
        return;
    if (queue.size() >= queueLimit) {
        ++framesDropped;
        return;
    }
    std::vector<uint8_t> buffer;
    // A buffer already written is reused, so once buffers circulate assign() usually needs no
    // allocation.
    if (!spare.empty()) {
        buffer = std::move(spare.back());
        spare.pop_back();
    }
    lock.unlock();
    // The copy runs without the lock, so the writer thread is never held up by it.
    buffer.assign(frame, frame + frameBytes);
    lock.lock();
    queue.push_back(std::move(buffer));
    // Only run() waits on `wake`, so one notification is enough.
    wake.notify_one();
}

void FrameRecorder::run()
{
    const uint32_t volumeCount = uint32_t(writers.size());
    uint64_t bytes = 0;
    W2dState state = W2dStopped;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // Once `stopping` is set, the loop still writes every frame already queued before it
        // leaves.
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        if (queue.empty())
            break;  // stopping, and everything queued is written
        std::vector<uint8_t> frame = std::move(queue.front());
        queue.pop_front();
        // The disk write runs without the lock, so offer() can keep queuing meanwhile.
        lock.unlock();
        RawFileWriter &writer = *writers[framesWritten % volumeCount];
        QString error;
        const bool ok = writer.appendFrame(frame.data(), &error);
        if (ok) {
            ++framesWritten;
            bytes += frame.size();
            // Free space is checked every 100th frame, on the file just written.
            if (framesWritten % kW2dFreeCheckFrames == 0 && volumeNearlyFull(writer.path())) {
                qWarning().noquote()
                    << QStringLiteral("Write-to-disk stopped: volume of %1 nearly full").arg(writer.path());
                state = W2dVolumeFull;
            }
            if (callback)
                callback(context, framesWritten, volumeCount, uint32_t(bytes >> 20), W2dRecording);
        } else {
            qWarning().noquote() << QStringLiteral("Write-to-disk stopped: %1").arg(error);
            state = W2dWriteError;
        }
        lock.lock();
        spare.push_back(std::move(frame));
        // After a write error or a full volume, frames still queued are discarded below instead of
        // written.
        if (state != W2dStopped)
            break;
    }
    queue.clear();
    // After this, offer() ignores frames and running() is false.
    finished = true;
    lock.unlock();
    for (auto &writer : writers)
        writer->close();
    if (callback)
        callback(context, framesWritten, volumeCount, uint32_t(bytes >> 20), state);
}

void FrameRecorder::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        accepting = false;
        wake.notify_all();
    }
    // Joining here means the final callback has been made by the time stop() returns. Calling
    // stop() when the recorder never started, or a second time, only sets the flags.
    if (thread.joinable())
        thread.join();
}

}  // namespace aravis
