// The window's link to one server: requests that run on the session's
// thread, answered by signals emitted on the window's thread. Also the
// newest-frame slot that live frames and frames by index land in.
#ifndef ARVEX_VIEWER_DEVICELINK_H
#define ARVEX_VIEWER_DEVICELINK_H

#include "frameslot.h"
#include "linkvalues.h"
#include "sessionworker.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class DeviceLink : public QObject
{
    Q_OBJECT

public:
    explicit DeviceLink(QObject *parent = nullptr);
    ~DeviceLink() override;

    FrameSlot &frames() { return slot; }

    // Each request is answered by its signal or by failed(); GUI thread.
    void connectTo(const QString &address, quint16 portBase);  // connected
    void discover();                                          // discovered
    void openDevice(const DeviceEntry &device, uint32_t memoryMb);  // opened, settingsRead
    void closeDevice();                                       // closed
    void readSettings();                                      // settingsRead
    void applySettings(const SettingsRequest &request);       // settingsApplied
    void startGrab(uint32_t frames, uint32_t triggerPosition);  // grabStarted
    void pollGrab();                                          // grabState
    void stopGrab();                                          // grabStopped
    void startDisk(const QString &folder, const QString &volumes);  // diskStarted
    void pollDisk();                                          // diskState
    void stopDisk();                                          // diskStopped
    void saveFrame(FramePtr frame, const QString &path);      // saved
    // Memory frames from..to (a raw file's) as DIR/PREFIX_NNNNNN.png.
    void saveSequence(uint32_t from, uint32_t to, const QString &folder, const QString &prefix);
    void cancelSequence();  // any thread

    void setLive(bool on) { worker.setLive(on); }
    bool isLive() const { return worker.isLive(); }
    void requestFrame(uint32_t index) { worker.requestFrame(index); }

    // The session's options as the window last asked for them.
    uint32_t packetSize() const { return packet; }
    int resendRounds() const { return rounds; }

signals:
    void connected(const QString &server);
    void discovered(const DiscoveryView &view);
    void opened(const DeviceEntry &device);
    void closed();
    void settingsRead(const SettingsView &view);
    void settingsApplied(const QList<SettingAnswer> &answers, const SettingsView &view);
    void grabStarted(uint32_t frames);
    void grabState(const GrabState &state);
    void grabStopped(uint32_t framesRecorded);
    void diskStarted(const QString &folder);
    void diskState(const arvex::DiskProgress &progress);
    void diskStopped(const arvex::DiskProgress &progress);
    void saved(const QString &path);
    void sequenceProgress(uint32_t done, uint32_t total);
    void sequenceFinished(bool complete, const QString &text);
    void failed(Request request, const QString &reason);
    void note(const QString &text);  // for the log

    void frameReady();
    void readFailed(const ReadFailure &failure);
    void liveEnded(const QString &reason);

private:
    using Job = SessionWorker::Job;
    // Runs `job` on the session's thread.
    void post(Job job) { worker.post(std::move(job)); }
    // Runs `answer` on this object's thread (from a job).
    void reply(std::function<void()> answer);
    void fail(Request request, const arvex::Error &error, const QString &what = {});

    FrameSlot slot;
    SessionWorker worker;
    std::shared_ptr<std::atomic<bool>> sequenceCancel;
    uint32_t packet = arvex::SessionOptions{}.packetSize;
    int rounds = arvex::SessionOptions{}.resendRounds;
};

// "time-out: no reply from ..." for the log and the status line.
QString errorText(const arvex::Error &error);

#endif
