// One open Aravis camera: its GenICam features behind one lock, the
// acquisition that runs from open to close on its own thread (the newest
// complete frame kept for live reads, frames recorded into the emulated
// camera memory and handed to write-to-disk), and every driver operation on
// a camera handle.
//
// Locks: `control` guards every call into Aravis and the settings; `frames`
// guards what the acquisition thread shares (newest frame, memory
// recording). The acquisition thread takes only `frames`; a holder of
// `control` may take `frames`, never the other way round. No callback runs
// under either lock.
#ifndef ARVEX_DRIVERS_ARAVIS_ARAVISSESSION_H
#define ARVEX_DRIVERS_ARAVIS_ARAVISSESSION_H

#include "arvexdriver.h"
#include "camerainfo.h"
#include "cameramemory.h"
#include "framerecorder.h"
#include "pixelformat.h"
#include "sim/simcamera.h"

#include <QChar>
#include <QMap>
#include <QString>

#include <arv.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace aravis {

// Where to open a camera: an Aravis device id, or the IPv4 address of a
// GigE Vision camera (opened directly, without discovery).
struct CameraLocation {
    QByteArray aravisId;
    std::optional<uint32_t> ipv4;
};

// The frames the camera produces now.
struct FrameFormat {
    uint32_t width = 0;
    uint32_t height = 0;
    PixelLayout layout;
    uint64_t bytes() const { return programFrameBytes(width, height, layout.bitsPerPixel); }
};

class Session
{
public:
    // Opens the camera, reserves `memoryBytes` of camera memory and starts
    // the acquisition. On failure returns null with the status and a log line.
    static std::unique_ptr<Session> open(const CameraLocation &where, uint64_t memoryBytes,
                                         uint32_t *status);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Ends write-to-disk, a grab (its callback fires), the acquisition and
    // the camera. After it returns no callback runs. Idempotent.
    void close();
    // What the camera told at open, with its sensor size, depth and rate.
    CameraIdentity identity() const;
    void setDeviceId(uint32_t deviceId);

    uint32_t getParameter(uint32_t id, void *out1, void *out2);
    uint32_t setParameter(uint32_t id, uint32_t value1, uint32_t value2);
    uint32_t readDefaultSettings(uint8_t *record);
    uint32_t readCameraSettings(uint8_t *record);
    uint32_t refreshCameraSettings(uint8_t *record);
    uint32_t validateCameraSettings(uint8_t *record);
    uint32_t querySetting(uint32_t id, uint32_t selector, uint32_t *out);
    uint32_t getSetting(const uint8_t *record, uint32_t id, uint32_t *out);
    uint32_t setSetting(uint8_t *record, uint32_t id, uint32_t value);
    uint32_t readSettingsFromFlash(uint8_t *record);
    uint32_t writeSettingsToFlash(uint8_t *record);
    uint32_t getStatus(uint32_t *words[6]);
    uint32_t getDeviceValue(uint32_t id, uint32_t *out);
    uint32_t setDeviceValue(uint32_t id, uint32_t value);
    uint32_t deviceAction(unsigned ordinal);
    uint32_t deviceValue30(uint32_t value);
    uint32_t resetDevice();
    uint32_t setLive(uint32_t on);
    uint32_t setPivConfig(const uint8_t *config);
    uint32_t getStreamingGeometry(uint8_t *geometry);
    uint32_t calibrate(ArvexCalibrationCallback callback, void *context);

    uint32_t captureLiveImage(uint8_t *descriptor, uint32_t timeoutMs);
    uint32_t readMemoryImage(uint8_t *descriptor, const uint32_t *index);
    uint32_t readImageByIndex(uint32_t index, uint8_t *buffer);
    uint32_t saveToFile(const char *path, uint32_t a, uint32_t b, uint32_t c);
    uint32_t startMemoryGrab(uint32_t a, uint32_t b, ArvexGrabFinishedCallback callback,
                             void *context);
    uint32_t stopMemoryGrab(uint32_t *frames);
    uint32_t getTriggerIndex(uint32_t *p, uint32_t *q, uint32_t *r, uint32_t *s);
    uint32_t setWriteToDisk(uint32_t start, const uint8_t *record,
                            ArvexW2dProgressCallback callback, void *context,
                            const QMap<QChar, QString> &volumes);

private:
    using Lock = std::unique_lock<std::mutex>;
    Session() = default;

    // ---- features (aravissettings.cpp), with `control` held ----
    // A GError turned into a status, logged with what was being done; a
    // camera that stopped answering is marked lost.
    uint32_t failure(GError *error, const char *what);
    uint32_t usable() const;  // BadHandle after close, CameraLost when lost
    bool available(const char *feature);
    void readIdentity();
    void readGeometryLimits();
    sim::Settings readActive();
    uint32_t applyFormat(const sim::Settings &wanted);
    uint32_t applyExtras(const sim::Settings &wanted);
    uint32_t applyAll(const sim::Settings &wanted);
    uint32_t setWidthOrHeight(const char *feature, uint32_t value);
    uint32_t setDepth(uint32_t bitsPerPixel);
    uint32_t setExposureUs(double us);
    uint32_t setFrameRate(double fps);
    uint32_t setGain(double gain);
    uint32_t setTriggerMode(uint32_t mode);
    uint32_t triggerMode();
    uint32_t userSet(bool save);
    void writeRecord(uint8_t *record);
    uint32_t queryRange(uint32_t id, uint32_t selector, uint32_t *out);
    bool formatLocked();  // a grab or write-to-disk runs
    RawFileHeader recordingHeader() const;  // `control` held

    // ---- acquisition (aravisacquisition.cpp) ----
    uint32_t startAcquisition();  // `control` held
    void stopAcquisition();       // `control` held
    // Stops the acquisition, runs `change`, and starts it again with the
    // format the camera then reports; the memory is emptied when the format
    // changed.
    uint32_t withAcquisitionStopped(const std::function<uint32_t()> &change);
    void streamLoop(ArvStream *stream, FrameFormat format);
    void takeFrame(ArvBuffer *buffer, const FrameFormat &format, std::vector<uint8_t> &scratch);
    // Ends a running grab under `frames`; the callback to call after unlocking.
    std::pair<ArvexGrabFinishedCallback, void *> endGrab(Lock &frameLock);
    static void onControlLost(ArvDevice *device, gpointer self);

    // ---- guarded by control ----
    mutable std::mutex control;
    ArvCamera *camera = nullptr;
    gulong lostHandler = 0;
    bool closed = false;
    bool isGigE = false;
    std::optional<uint32_t> gigeAddress;  // host order, when opened by address
    CameraIdentity ident;
    uint32_t sensorWidth = 0;
    uint32_t sensorHeight = 0;
    std::vector<int64_t> offeredFormats;
    sim::Settings active;
    FrameFormat format;
    ArvStream *stream = nullptr;
    std::thread streamThread;
    bool live = false;
    bool calibrated = false;
    uint32_t action25 = 0;
    uint32_t action47 = 0;
    uint32_t value30 = 0;
    std::array<uint8_t, ARVEX_PIV_CONFIG_SIZE> piv{};
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> parameters;
    std::map<uint32_t, uint32_t> deviceValues;

    std::atomic<bool> lost{false};
    std::atomic<bool> streamStop{false};
    std::atomic<uint32_t> w2dFrames{0};  // frames of the last write-to-disk

    // Serialises starting and stopping write-to-disk (and close's stop).
    std::mutex w2dMutex;
    FrameRecorder recorder;

    // ---- guarded by frames ----
    std::mutex frames;
    std::condition_variable frameArrived;  // new frame, grab callback finished, close, lost
    bool closedForFrames = false;
    std::vector<uint8_t> newest;
    uint64_t newestSequence = 0;     // 0: no frame since the acquisition started
    uint64_t deliveredSequence = 0;  // the last one a live read gave out
    uint32_t liveCounter = 0;
    uint64_t framesReceived = 0;
    uint64_t framesFailed = 0;
    CameraMemory memory;
    MemoryRecording recording;
    bool grabbing = false;
    uint64_t grabGeneration = 0;  // bumped when the memory is emptied or a grab starts
    ArvexGrabFinishedCallback grabCallback = nullptr;
    void *grabContext = nullptr;
    int callbacksRunning = 0;
    bool recorderActive = false;
};

}  // namespace aravis

#endif
