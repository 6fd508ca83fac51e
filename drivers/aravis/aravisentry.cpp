// The Aravis driver library's entry points: one plain function per ordinal.
// Camera handles go to their session; any other handle to the raw-file
// serving, which refuses what it did not issue.
#include "aravisdriver.h"
#include "aravisstatus.h"

#include "arvexdriver.h"

namespace {

using aravis::Driver;

// Every entry point goes through the one Driver. `raw()` is the operation table of the raw-file
// serving, which is used for any handle that the driver's `find` does not map to a camera session.
Driver &driver() { return Driver::instance(); }
const DriverTable &raw() { return driver().rawFiles(); }

// The argument is not used; the driver's options arrive through setDriverOption.
uint32_t initializeDriver(void *) { return driver().initialize(); }
uint32_t shutdownDriver() { return driver().shutdown(); }
uint32_t enumerateDevices(uint8_t *infos, uint32_t *count, uint32_t flags)
{
    return driver().enumerate(infos, count, flags);
}
// Opening and closing stay with the driver rather than a session, because the driver owns the
// handle maps and the list of known cameras.
uint32_t openDevice(uint32_t id, ArvexHandle *handle) { return driver().open(id, handle); }
uint32_t closeDevice(ArvexHandle handle) { return driver().close(handle); }

// Calls `op` on the camera session of h, or `rawOp` for any other handle.
#define ARVEX_FORWARD(h, op, rawOp)              \
    if (auto session = driver().find(h))          \
        return session->op;                       \
    return raw().rawOp;

// `find` returns a shared_ptr that the local `session` holds until the call returns, so the
// session object stays alive for the whole call even if another thread closes the handle
// meanwhile.
uint32_t getParameter(ArvexHandle h, uint32_t id, void *out1, void *out2)
{
    ARVEX_FORWARD(h, getParameter(id, out1, out2), getParameter(h, id, out1, out2))
}
uint32_t readDefaultSettings(ArvexHandle h, uint8_t *s)
{
    ARVEX_FORWARD(h, readDefaultSettings(s), readDefaultSettings(h, s))
}
uint32_t readCameraSettings(ArvexHandle h, uint8_t *s)
{
    ARVEX_FORWARD(h, readCameraSettings(s), readCameraSettings(h, s))
}
uint32_t refreshCameraSettings(ArvexHandle h, uint8_t *s)
{
    ARVEX_FORWARD(h, refreshCameraSettings(s), refreshCameraSettings(h, s))
}
uint32_t validateCameraSettings(ArvexHandle h, uint8_t *s)
{
    ARVEX_FORWARD(h, validateCameraSettings(s), validateCameraSettings(h, s))
}
uint32_t querySetting(ArvexHandle h, uint8_t *s, uint32_t first, uint32_t second, uint32_t *out)
{
    // A camera session does not take the settings record `s`; only the raw-file serving receives
    // it.
    ARVEX_FORWARD(h, querySetting(first, second, out), querySetting(h, s, first, second, out))
}
uint32_t getSetting(ArvexHandle h, uint8_t *s, uint32_t id, uint32_t *out)
{
    ARVEX_FORWARD(h, getSetting(s, id, out), getSetting(h, s, id, out))
}
uint32_t setSetting(ArvexHandle h, uint8_t *s, uint32_t id, uint32_t value)
{
    ARVEX_FORWARD(h, setSetting(s, id, value), setSetting(h, s, id, value))
}
uint32_t captureLiveImage(ArvexHandle h, uint8_t *descriptor, uint32_t timeoutMs)
{
    ARVEX_FORWARD(h, captureLiveImage(descriptor, timeoutMs), captureLiveImage(h, descriptor, timeoutMs))
}
uint32_t startMemoryGrab(ArvexHandle h, uint32_t zero1, uint32_t zero2, uint32_t a, uint32_t b,
                         ArvexGrabFinishedCallback callback, uint32_t three, void *context)
{
    // The session gets only `a`, `b`, the callback and its context; `zero1`, `zero2` and `three`
    // reach only the raw-file serving.
    ARVEX_FORWARD(h, startMemoryGrab(a, b, callback, context),
                  startMemoryGrab(h, zero1, zero2, a, b, callback, three, context))
}
uint32_t stopMemoryGrab(ArvexHandle h, uint32_t *frames)
{
    ARVEX_FORWARD(h, stopMemoryGrab(frames), stopMemoryGrab(h, frames))
}
uint32_t readImageByIndex(ArvexHandle h, uint32_t zero1, uint32_t zero2, uint32_t index,
                          uint8_t *buffer)
{
    ARVEX_FORWARD(h, readImageByIndex(index, buffer), readImageByIndex(h, zero1, zero2, index, buffer))
}
uint32_t getTriggerIndex(ArvexHandle h, uint32_t *p, uint32_t *q, uint32_t *r, uint32_t *s)
{
    ARVEX_FORWARD(h, getTriggerIndex(p, q, r, s), getTriggerIndex(h, p, q, r, s))
}
uint32_t calibrateDevice(ArvexHandle h, uint32_t argument, ArvexCalibrationCallback callback,
                         void *context)
{
    // `argument` goes only to the raw-file serving; a session's calibrate needs just the callback
    // and its context.
    ARVEX_FORWARD(h, calibrate(callback, context), calibrateDevice(h, argument, callback, context))
}
// Ordinals 25 and 47 share Session::deviceAction, which counts 25 in one counter and any other
// ordinal in the other.
uint32_t deviceAction25(ArvexHandle h) { ARVEX_FORWARD(h, deviceAction(25), deviceAction25(h)) }
uint32_t resetDevice(ArvexHandle h) { ARVEX_FORWARD(h, resetDevice(), resetDevice(h)) }
uint32_t readMemoryImage(ArvexHandle h, uint8_t *descriptor, uint32_t *index)
{
    ARVEX_FORWARD(h, readMemoryImage(descriptor, index), readMemoryImage(h, descriptor, index))
}
uint32_t deviceValue30(ArvexHandle h, uint32_t value)
{
    ARVEX_FORWARD(h, deviceValue30(value), deviceValue30(h, value))
}
uint32_t saveToFile(ArvexHandle h, const char *path, uint32_t zero1, uint32_t zero2, uint32_t a,
                    uint32_t b, uint32_t c)
{
    ARVEX_FORWARD(h, saveToFile(path, a, b, c), saveToFile(h, path, zero1, zero2, a, b, c))
}
uint32_t readSettingsFromFlash(ArvexHandle h, uint8_t *s)
{
    ARVEX_FORWARD(h, readSettingsFromFlash(s), readSettingsFromFlash(h, s))
}
uint32_t writeSettingsToFlash(ArvexHandle h, uint8_t *s)
{
    ARVEX_FORWARD(h, writeSettingsToFlash(s), writeSettingsToFlash(h, s))
}
// The first and last arguments are ignored; only the option number and its value reach the driver.
uint32_t setDriverOption(void *, uint32_t option, uintptr_t value, uint32_t)
{
    return driver().setOption(option, value);
}
uint32_t setParameter(ArvexHandle h, uint32_t id, uint32_t v1, uint32_t v2)
{
    ARVEX_FORWARD(h, setParameter(id, v1, v2), setParameter(h, id, v1, v2))
}
uint32_t getStatus(ArvexHandle h, uint32_t *s0, uint32_t *s1, uint32_t *s2, uint32_t *s3,
                   uint32_t *s4, uint32_t *s5)
{
    // The six out pointers are gathered because Session::getStatus takes them as one array; it
    // fills only the non-null ones.
    uint32_t *words[6] = {s0, s1, s2, s3, s4, s5};
    ARVEX_FORWARD(h, getStatus(words), getStatus(h, s0, s1, s2, s3, s4, s5))
}
uint32_t deviceAction47(ArvexHandle h) { ARVEX_FORWARD(h, deviceAction(47), deviceAction47(h)) }
uint32_t setWriteToDisk(ArvexHandle h, uint32_t start, uint8_t *request,
                        ArvexW2dProgressCallback callback, void *context)
{
    // A camera's write-to-disk receives the option-7 volume table as it stands at this call; the
    // raw-file serving is called without it.
    ARVEX_FORWARD(h, setWriteToDisk(start, request, callback, context, driver().volumeTable()),
                  setWriteToDisk(h, start, request, callback, context))
}
uint32_t setLive(ArvexHandle h, uint32_t on) { ARVEX_FORWARD(h, setLive(on), setLive(h, on)) }
uint32_t setPivConfig(ArvexHandle h, const uint8_t *config)
{
    ARVEX_FORWARD(h, setPivConfig(config), setPivConfig(h, config))
}
uint32_t getDeviceValue(ArvexHandle h, uint32_t id, uint32_t *out)
{
    ARVEX_FORWARD(h, getDeviceValue(id, out), getDeviceValue(h, id, out))
}
uint32_t setDeviceValue(ArvexHandle h, uint32_t id, uint32_t value)
{
    ARVEX_FORWARD(h, setDeviceValue(id, value), setDeviceValue(h, id, value))
}
uint32_t getStreamingGeometry(ArvexHandle h, uint8_t *geometry)
{
    ARVEX_FORWARD(h, getStreamingGeometry(geometry), getStreamingGeometry(h, geometry))
}

#undef ARVEX_FORWARD

}  // namespace

// Exported lookup from ordinal to operation, built from the operation list macro; an ordinal the
// list has no case for returns null.
extern "C" __attribute__((visibility("default"))) void *arvex_driver_operation(unsigned ordinal)
{
    switch (ordinal) {
    ARVEX_DRIVER_OPERATIONS(ARVEX_DRIVER_LOOKUP_CASE)
    default:
        return nullptr;
    }
}
