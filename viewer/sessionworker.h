// The thread that owns the viewer's session. Requests run on it one after
// another in the order they were posted; between them it reads the frame
// last asked for, or live frames back to back, into the newest-frame slot.
// The GUI never waits for the network: it posts, and is answered by queued
// signals and by the slot.
#ifndef ARVEX_VIEWER_SESSIONWORKER_H
#define ARVEX_VIEWER_SESSIONWORKER_H

#include "frameslot.h"
#include "linkvalues.h"

#include <arvex/client.h>

#include <QThread>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

class SessionWorker : public QThread
{
    Q_OBJECT

public:
    using Job = std::function<void(arvex::Session &)>;

    explicit SessionWorker(FrameSlot &slot, QObject *parent = nullptr);
    ~SessionWorker() override;

    // Any thread. A job runs on this thread with the session; it must not
    // touch GUI objects (it reports through queued calls).
    void post(Job job);
    void setLive(bool on);
    bool isLive() const;
    // Reads memory frame `index` (a raw file's frame) next; replaces an
    // earlier request not yet served, so scrubbing never queues reads.
    void requestFrame(uint32_t index);
    // From a job, when a device opens: live frames are numbered from 0
    // again, as the device numbers them.
    void restartLiveCount() { liveReads = 0; }
    // Ends the thread once the jobs posted so far are done (no further
    // reads), and waits.
    void stop();

    // Live reads that fail this many times in a row stop the live view.
    static constexpr int kLiveFailureLimit = 5;

signals:
    void frameReady();  // the slot was empty and holds a frame now
    void readFailed(const ReadFailure &failure);
    void liveEnded(const QString &reason);

protected:
    void run() override;

private:
    FramePtr read(arvex::Session &session, bool live, uint32_t index, ReadFailure *failure);

    FrameSlot &slot;
    arvex::Session session;  // used by this thread only, once it runs

    mutable std::mutex mutex;  // guards jobs, live, wanted and stopping
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool live = false;
    std::optional<uint32_t> wanted;
    bool stopping = false;

    // This thread only.
    uint32_t liveReads = 0;
    int liveFailures = 0;
};

#endif
