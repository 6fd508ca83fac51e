// The session's thread: requests in order, then the wanted frame, then live
// frames; every frame into the newest-frame slot.
#include "sessionworker.h"

#include <utility>

SessionWorker::SessionWorker(FrameSlot &frames, QObject *parent)
    : QThread(parent), slot(frames)
{
}

SessionWorker::~SessionWorker() { stop(); }

// post, setLive, requestFrame and stop each change the shared state under the mutex and then wake
// run, notifying after the lock is released.
void SessionWorker::post(Job job)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        jobs.push_back(std::move(job));
    }
    wake.notify_one();
}

void SessionWorker::setLive(bool on)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        live = on;
    }
    wake.notify_one();
}

bool SessionWorker::isLive() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return live;
}

void SessionWorker::requestFrame(uint32_t index)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        wanted = index;
    }
    wake.notify_one();
}

// This blocks the caller until run returns. run leaves only once the job queue is empty, so jobs
// posted before this still run.
void SessionWorker::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    wait();
}

// A buffer is taken from the slot and sized by the session through the callback. On failure,
// *failure is filled, the buffer goes back to the slot, and null is returned, so a failed read
// never reaches the slot's published frame.
FramePtr SessionWorker::read(arvex::Session &s, bool liveRead, uint32_t index, ReadFailure *failure)
{
    FramePtr frame = slot.writable();
    arvex::ReadOptions options;
    options.source = liveRead ? arvex::ImageSource::Live : arvex::ImageSource::Memory;
    options.index = index;
    Frame *f = frame.get();
    const auto info = s.read(
        [f](const arvex::ImageInfo &described) {
            // The capacity stays from the last image of this size: no
            // allocation while the format holds.
            f->pixels.resize(described.bytes);
            return arvex::Destination{f->pixels.data(), f->pixels.size(), 0};
        },
        options);
    if (!info) {
        failure->live = liveRead;
        failure->index = index;
        failure->kind = info.error().kind;
        failure->message = QString::fromStdString(info.error().message);
        failure->counters = info.error().transfer;
        slot.recycle(std::move(frame));
        return nullptr;
    }
    f->info = *info;
    f->origin = liveRead ? FrameOrigin::Live : FrameOrigin::Memory;
    // Live frames take this thread's running count, which restartLiveCount sets back to 0. Memory
    // frames keep the index that was asked for.
    f->index = liveRead ? liveReads++ : index;
    f->receivedAt = std::chrono::steady_clock::now();
    return frame;
}

void SessionWorker::run()
{
    for (;;) {
        Job job;
        std::optional<uint32_t> index;
        bool liveRead = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The thread sleeps only while there is nothing to do. With live on the predicate
            // stays true, so live reads follow one another without waiting.
            wake.wait(lock, [this] { return stopping || !jobs.empty() || wanted || live; });
            // Jobs posted before the stop still run (a close on the way out);
            // reads do not.
            if (!jobs.empty()) {
                job = std::move(jobs.front());
                jobs.pop_front();
            } else if (stopping) {
                break;
            } else if (wanted) {
                // Priority is jobs, then stop, then the wanted frame, then live. A frame asked for
                // while live is read before the next live frame, and only the latest index is
                // kept.
                index = wanted;
                wanted.reset();
            } else {
                liveRead = true;
            }
        }
        if (job) {
            job(session);
            continue;
        }
        ReadFailure failure;
        FramePtr frame = read(session, liveRead, index.value_or(0), &failure);
        if (frame) {
            if (liveRead)
                liveFailures = 0;
            // frameReady goes out only when publish returns true, which the signal's comment ties
            // to the slot having been empty.
            if (slot.publish(std::move(frame)))
                emit frameReady();
            continue;
        }
        emit readFailed(failure);
        // A successful live read resets the count; failed memory reads never add to it. With the
        // limit at 5, five failed live reads in a row turn live off here and report the last
        // message.
        if (liveRead && ++liveFailures >= kLiveFailureLimit) {
            liveFailures = 0;
            {
                std::lock_guard<std::mutex> lock(mutex);
                live = false;
            }
            emit liveEnded(QStringLiteral("%1 live reads failed in a row; the last: %2")
                               .arg(kLiveFailureLimit)
                               .arg(failure.message));
        }
    }
}
