// The simulated driver's operations: one adapter per ordinal from the ABI's
// arguments to the device model in sim::Driver, bound to one object.
#include "simdriver.h"

#include "simstate.h"

namespace {

// Named as the operations, each with the operation's prototype behind the
// model it acts on; ARVEX_DRIVER_OPERATIONS binds them all below.
namespace entry {

using sim::Driver;

// The context pointer is ignored. Each call adds one to the session count that shutdown() counts
// down, so the two must be called in pairs.
uint32_t initializeDriver(Driver &d, void *) { return d.initialize(); }
uint32_t shutdownDriver(Driver &d) { return d.shutdown(); }
// `count` works both ways: on entry it holds the capacity of `infos` in records, and on return it
// holds the number of records written.
uint32_t enumerateDevices(Driver &d, uint8_t *infos, uint32_t *count, uint32_t flags)
{
    return d.enumerate(infos, count, flags);
}
// `handle` is written only when the open succeeds; on any failure it is left as it was.
uint32_t openDevice(Driver &d, uint32_t id, ArvexHandle *handle) { return d.open(id, handle); }
uint32_t closeDevice(Driver &d, ArvexHandle handle) { return d.close(handle); }
uint32_t getParameter(Driver &d, ArvexHandle h, uint32_t id, void *out1, void *out2)
{
    return d.getParameter(h, id, out1, out2);
}
uint32_t readDefaultSettings(Driver &d, ArvexHandle h, uint8_t *s) { return d.readDefaultSettings(h, s); }
uint32_t readCameraSettings(Driver &d, ArvexHandle h, uint8_t *s) { return d.readCameraSettings(h, s); }
uint32_t refreshCameraSettings(Driver &d, ArvexHandle h, uint8_t *s) { return d.refreshCameraSettings(h, s); }
uint32_t validateCameraSettings(Driver &d, ArvexHandle h, uint8_t *s) { return d.validateCameraSettings(h, s); }
// `first` and `second` pass through in the same order; `out` receives the answer.
uint32_t querySetting(Driver &d, ArvexHandle h, uint8_t *s, uint32_t first, uint32_t second,
                      uint32_t *out)
{
    return d.querySetting(h, s, first, second, out);
}
uint32_t getSetting(Driver &d, ArvexHandle h, uint8_t *s, uint32_t id, uint32_t *out)
{
    return d.getSetting(h, s, id, out);
}
uint32_t setSetting(Driver &d, ArvexHandle h, uint8_t *s, uint32_t id, uint32_t value)
{
    return d.setSetting(h, s, id, value);
}
// The timeout is dropped because the simulated capture renders or reads the frame at once and
// never waits.
uint32_t captureLiveImage(Driver &d, ArvexHandle h, uint8_t *descriptor, uint32_t)
{
    return d.captureLiveImage(h, descriptor);
}
// Only `a`, `b`, the callback and its context reach the model; the two leading words and the word
// after the callback are ignored.
uint32_t startMemoryGrab(Driver &d, ArvexHandle h, uint32_t, uint32_t, uint32_t a, uint32_t b,
                         ArvexGrabFinishedCallback callback, uint32_t, void *context)
{
    return d.startMemoryGrab(h, a, b, callback, context);
}
uint32_t stopMemoryGrab(Driver &d, ArvexHandle h, uint32_t *frames) { return d.stopMemoryGrab(h, frames); }
// The two leading words are ignored. For a camera, an index at or past the recorded frame count
// gives OutOfRange.
uint32_t readImageByIndex(Driver &d, ArvexHandle h, uint32_t, uint32_t, uint32_t index, uint8_t *buffer)
{
    return d.readImageByIndex(h, index, buffer);
}
uint32_t getTriggerIndex(Driver &d, ArvexHandle h, uint32_t *p, uint32_t *q, uint32_t *r, uint32_t *s)
{
    return d.getTriggerIndex(h, p, q, r, s);
}
uint32_t calibrateDevice(Driver &d, ArvexHandle h, uint32_t argument,
                         ArvexCalibrationCallback callback, void *context)
{
    return d.calibrate(h, argument, callback, context);
}
// Actions 25 and 47 share one model method and are told apart only by this number.
uint32_t deviceAction25(Driver &d, ArvexHandle h) { return d.deviceAction(h, 25); }
uint32_t resetDevice(Driver &d, ArvexHandle h) { return d.resetDevice(h); }
uint32_t readMemoryImage(Driver &d, ArvexHandle h, uint8_t *descriptor, uint32_t *index)
{
    return d.readMemoryImage(h, descriptor, index);
}
uint32_t deviceValue30(Driver &d, ArvexHandle h, uint32_t value) { return d.deviceValue30(h, value); }
// The two words after the path are dropped; the model rejects a nonzero `b` and an empty or null
// path.
uint32_t saveToFile(Driver &d, ArvexHandle h, const char *path, uint32_t, uint32_t, uint32_t a,
                    uint32_t b, uint32_t c)
{
    return d.saveToFile(h, path, a, b, c);
}
uint32_t readSettingsFromFlash(Driver &d, ArvexHandle h, uint8_t *s) { return d.readSettingsFromFlash(h, s); }
uint32_t writeSettingsToFlash(Driver &d, ArvexHandle h, uint8_t *s) { return d.writeSettingsToFlash(h, s); }
// The leading pointer and the last word are ignored. `value` is either a number or the address of
// Latin-1 text, depending on `option`.
uint32_t setDriverOption(Driver &d, void *, uint32_t option, uintptr_t value, uint32_t)
{
    return d.setOption(option, value);
}
uint32_t setParameter(Driver &d, ArvexHandle h, uint32_t id, uint32_t v1, uint32_t v2)
{
    return d.setParameter(h, id, v1, v2);
}
// The six out pointers are gathered in order, s0 to s5, so the model can treat them as one list.
uint32_t getStatus(Driver &d, ArvexHandle h, uint32_t *s0, uint32_t *s1, uint32_t *s2,
                   uint32_t *s3, uint32_t *s4, uint32_t *s5)
{
    uint32_t *words[6] = {s0, s1, s2, s3, s4, s5};
    return d.getStatus(h, words);
}
uint32_t deviceAction47(Driver &d, ArvexHandle h) { return d.deviceAction(h, 47); }
uint32_t setWriteToDisk(Driver &d, ArvexHandle h, uint32_t start, uint8_t *request,
                        ArvexW2dProgressCallback callback, void *context)
{
    return d.setWriteToDisk(h, start, request, callback, context);
}
uint32_t setLive(Driver &d, ArvexHandle h, uint32_t on) { return d.setLive(h, on); }
uint32_t setPivConfig(Driver &d, ArvexHandle h, const uint8_t *config) { return d.setPivConfig(h, config); }
uint32_t getDeviceValue(Driver &d, ArvexHandle h, uint32_t id, uint32_t *out)
{
    return d.getDeviceValue(h, id, out);
}
uint32_t setDeviceValue(Driver &d, ArvexHandle h, uint32_t id, uint32_t value)
{
    return d.setDeviceValue(h, id, value);
}
uint32_t getStreamingGeometry(Driver &d, ArvexHandle h, uint8_t *geometry)
{
    return d.getStreamingGeometry(h, geometry);
}

}  // namespace entry

}  // namespace

// `model` is declared before `operations`, so it already exists when every slot below is bound to
// model.get(); the table is valid only while this object and its model live.
SimulatedDriver::SimulatedDriver() : model(std::make_unique<sim::Driver>())
{
    // A missing or mistyped adapter fails to compile here.
#define ARVEX_BIND(ordinal, name, type) \
    operations.name = DriverOperation<type>::bind<sim::Driver, &entry::name>(model.get());
    // The macro expands to one bind per ordinal, each naming the adapter in `entry` with the same
    // name.
    ARVEX_DRIVER_OPERATIONS(ARVEX_BIND)
#undef ARVEX_BIND
}

// Defined here rather than in the header because unique_ptr needs sim::Driver to be a complete
// type where it is destroyed.
SimulatedDriver::~SimulatedDriver() = default;

// A function-local static: it is built on the first call, and C++ makes that construction happen
// once even under concurrent first calls.
const DriverTable &simulatedDriverTable()
{
    // Destroyed at exit like any static: its threads stop and no callback
    // runs after that.
    static SimulatedDriver driver;
    return driver.table();
}
