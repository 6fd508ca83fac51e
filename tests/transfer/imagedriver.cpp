// The transfer tests' driver.
#include "imagedriver.h"

#include "deviceinfo.h"
#include "fakedriver.h"
#include "testpattern.h"
#include "cameradevice.h"

#include <QtEndian>

#include <cstring>
#include <mutex>
#include <vector>

namespace imagefake {
namespace {

// Everything the fake driver keeps between calls; reset() replaces it whole, so the call log, the
// last descriptor, the live frame counter and the stored grab callback all start empty again.
struct State {
    Config config;
    QStringList calls;
    QByteArray descriptor;
    // Frames drawn by captureLiveImage so far, which is also the frame number of the next live
    // image, so successive live reads draw different patterns.
    uint32_t live = 0;
    ArvexGrabFinishedCallback grabCallback = nullptr;
    void *grabContext = nullptr;
};

std::mutex stateMutex;  // the worker calls in while the test thread reads
// A function-local static, built on first use; the driver entry points and the accessors below
// reach it while holding stateMutex.
State &state()
{
    static State s;
    return s;
}

const ArvexHandle kHandle = reinterpret_cast<ArvexHandle>(uintptr_t(0x5000));

// Takes no lock itself: each caller already holds stateMutex when it logs.
void record(const QString &call) { state().calls << call; }

// Draws the frame-numbered test pattern at the configured size and depth into the caller's buffer
// and always reports status 0.
uint32_t renderInto(uint8_t *out, uint32_t frame)
{
    const Config &c = state().config;
    renderTestPattern(out, c.width, c.height, c.bitsPerPixel, frame);
    return 0;
}

uint32_t enumerateDevices(uint8_t *infos, uint32_t *count, uint32_t flags)
{
    // Only a camera enumeration with room for at least one record finds anything; any other flag,
    // or a zero count, reports zero devices and still returns 0.
    if (flags != ARVEX_ENUM_CAMERAS || *count == 0) {
        *count = 0;
        return 0;
    }
    // The record is zeroed first so every field other than the device id reads as zero.
    std::memset(infos, 0, kDeviceInfoSize);
    setDeviceInfoU32(infos, DeviceInfoOffset::DeviceId, kCameraId);
    *count = 1;
    return 0;
}

uint32_t openDevice(uint32_t id, ArvexHandle *handle)
{
    // Any id other than kCameraId fails with 5 and leaves *handle untouched.
    if (id != kCameraId)
        return 5;
    *handle = kHandle;
    return 0;
}

uint32_t getParameter(ArvexHandle handle, uint32_t id, void *out1, void *)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    if (handle != kHandle)
        return 3;
    uint32_t value = 0;
    // Ids 14 and 15 report the configured maxima and id 19 reports zero; any other id, like a
    // foreign handle, fails with 3 without writing out1.
    if (id == 14)
        value = state().config.maxWidth;
    else if (id == 15)
        value = state().config.maxHeight;
    else if (id != 19)
        return 3;
    // Four bytes go to out1 by memcpy, so the caller's pointer need not be aligned for uint32_t.
    std::memcpy(out1, &value, sizeof value);
    return 0;
}

uint32_t getSetting(ArvexHandle handle, uint8_t *, uint32_t id, uint32_t *out)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    if (handle != kHandle)
        return 3;
    const Config &c = state().config;
    // Only ids 3, 109 and 110 are answered, read from the current config, so a test that changes
    // width or height between frames sees the new size here.
    if (id == 3)
        *out = c.bitsPerPixel;
    else if (id == 109)
        *out = c.width;
    else if (id == 110)
        *out = c.height;
    else
        return 3;
    return 0;
}

uint32_t captureLiveImage(ArvexHandle handle, uint8_t *descriptor, uint32_t timeoutMs)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    // The call and the caller's descriptor are recorded before any check, so lastDescriptor()
    // shows what was passed even when the read then fails.
    record(QStringLiteral("live %1").arg(timeoutMs));
    state().descriptor = QByteArray(reinterpret_cast<const char *>(descriptor),
                                    ARVEX_IMAGE_DESCRIPTOR_SIZE);
    // A nonzero readStatus fails every read with that status; otherwise a foreign handle fails
    // with 1.
    if (handle != kHandle || state().config.readStatus)
        return state().config.readStatus ? state().config.readStatus : 1;
    // The descriptor carries the target buffer's address as a little-endian 64-bit value at offset
    // 0 and the buffer's size as a 32-bit value at offset 8.
    auto *buffer = reinterpret_cast<uint8_t *>(uintptr_t(qFromLittleEndian<uint64_t>(descriptor)));
    const Config &c = state().config;
    // A buffer smaller than the configured image fails with 4 before anything is drawn, and the
    // live counter does not advance.
    if (qFromLittleEndian<uint32_t>(descriptor + 8) < imageBytesFor(c.width, c.height, c.bitsPerPixel))
        return 4;
    // The counter advances only on a successful read: the first live frame draws pattern 0, the
    // next pattern 1.
    return renderInto(buffer, state().live++);
}

uint32_t readMemoryImage(ArvexHandle handle, uint8_t *descriptor, uint32_t *index)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    record(QStringLiteral("memory %1").arg(*index));
    state().descriptor = QByteArray(reinterpret_cast<const char *>(descriptor),
                                    ARVEX_IMAGE_DESCRIPTOR_SIZE);
    if (handle != kHandle || state().config.readStatus)
        return state().config.readStatus ? state().config.readStatus : 1;
    auto *buffer = reinterpret_cast<uint8_t *>(uintptr_t(qFromLittleEndian<uint64_t>(descriptor)));
    // Unlike the live read, no buffer size is checked: the pattern for frame *index goes straight
    // into the descriptor's buffer.
    return renderInto(buffer, *index);
}

uint32_t readImageByIndex(ArvexHandle handle, uint32_t zero1, uint32_t zero2, uint32_t index,
                          uint8_t *buffer)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    // Both leading arguments are logged so a test can check what the caller passed; only index
    // decides the frame drawn.
    record(QStringLiteral("index %1 %2 %3").arg(zero1).arg(zero2).arg(index));
    if (handle != kHandle || state().config.readStatus)
        return state().config.readStatus ? state().config.readStatus : 1;
    return renderInto(buffer, index);
}

uint32_t startMemoryGrab(ArvexHandle, uint32_t, uint32_t, uint32_t a, uint32_t b,
                         ArvexGrabFinishedCallback callback, uint32_t three, void *context)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    record(QStringLiteral("startgrab %1 %2 %3").arg(a).arg(b).arg(three));
    // The callback and context are only stored, never called here; a test ends a grab itself
    // through grabCallback() and grabContext(). They are stored even when startGrabStatus reports
    // failure.
    state().grabCallback = callback;
    state().grabContext = context;
    return state().config.startGrabStatus;
}

uint32_t stopMemoryGrab(ArvexHandle, uint32_t *frames)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    record(QStringLiteral("stopgrab"));
    *frames = state().config.stopGrabFrames;
    return 0;
}

uint32_t getTriggerIndex(ArvexHandle, uint32_t *p, uint32_t *q, uint32_t *r, uint32_t *s)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    record(QStringLiteral("trigger"));
    // The four values come from config.trigger in order, one to each output pointer.
    const uint32_t *t = state().config.trigger;
    *p = t[0];
    *q = t[1];
    *r = t[2];
    *s = t[3];
    return 0;
}

uint32_t calibrateDevice(ArvexHandle, uint32_t argument, ArvexCalibrationCallback callback,
                         void *context)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        record(QStringLiteral("calibrate %1").arg(argument));
    }
    // The lock is released before the callback runs: std::mutex is not recursive, so a callback
    // that called calls() or any other locking function here would otherwise deadlock.
    callback(context, 10, 10);
    return 0;
}

}  // namespace

void reset(const Config &c)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    // Assigning a fresh State clears the log, descriptor, live counter and grab callback before
    // the new config is set.
    state() = State();
    state().config = c;
}

// Returns a live reference, so a test can change the image size between reads and the next driver
// call picks it up.
Config &config() { return state().config; }

QStringList calls()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return state().calls;
}

void clearCalls()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    state().calls.clear();
}

QByteArray lastDescriptor()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return state().descriptor;
}

uint32_t liveFrames()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return state().live;
}

ArvexGrabFinishedCallback grabCallback()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return state().grabCallback;
}

void *grabContext()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return state().grabContext;
}

const DriverTable &table()
{
    // Built once, on the first call; entries not set below keep what fake::refusingTable supplies.
    static const DriverTable t = [] {
        DriverTable d = fake::refusingTable();
        // Lifecycle and option entries just return 0 and do nothing.
        d.initializeDriver = [](void *) -> uint32_t { return 0; };
        d.shutdownDriver = []() -> uint32_t { return 0; };
        d.enumerateDevices = &enumerateDevices;
        d.openDevice = &openDevice;
        d.closeDevice = [](ArvexHandle) -> uint32_t { return 0; };
        d.getParameter = &getParameter;
        d.readDefaultSettings = [](ArvexHandle, uint8_t *) -> uint32_t { return 0; };
        d.getSetting = &getSetting;
        d.setDriverOption = [](void *, uint32_t, uintptr_t, uint32_t) -> uint32_t { return 0; };
        d.captureLiveImage = &captureLiveImage;
        d.readMemoryImage = &readMemoryImage;
        d.readImageByIndex = &readImageByIndex;
        d.startMemoryGrab = &startMemoryGrab;
        d.stopMemoryGrab = &stopMemoryGrab;
        d.getTriggerIndex = &getTriggerIndex;
        d.calibrateDevice = &calibrateDevice;
        d.setLive = [](ArvexHandle, uint32_t) -> uint32_t { return 0; };
        return d;
    }();
    return t;
}

}  // namespace imagefake
