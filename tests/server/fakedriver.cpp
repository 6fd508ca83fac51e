// The fake driver's operations and state.
#include "fakedriver.h"

#include "deviceinfo.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace fake {
namespace {

// All of the fake's configuration and its call log live in this one struct. enumerateStatus, when
// nonzero, is returned by enumerateDevices before anything is copied. reportedCameraCount, when
// nonzero, replaces the count a camera enumeration reports. failingOpens holds ids that openDevice
// refuses with status 5. open gets one entry appended per successful open, so an id opened twice
// appears twice.
struct State {
    QVector<Device> cameras;
    QVector<Device> rawFiles;
    uint32_t enumerateStatus = 0;
    uint32_t reportedCameraCount = 0;
    QSet<uint32_t> failingOpens;
    QStringList calls;
    QVector<uint32_t> open;
};

std::mutex stateMutex;  // guards state(): the monitor calls from its worker
// A function-local static, built on first use; every reader and writer must hold stateMutex, and
// reset() replaces it wholesale.
State &state()
{
    static State s;
    return s;
}

constexpr uintptr_t kHandleBase = 0x1000;

// A handle is the device id plus kHandleBase cast to a pointer, so id 17 becomes 0x1011 and id 0
// still gives a non-null handle; idOf undoes the addition.
ArvexHandle handleFor(uint32_t id) { return reinterpret_cast<ArvexHandle>(uintptr_t(id) + kHandleBase); }
uint32_t idOf(ArvexHandle handle) { return uint32_t(reinterpret_cast<uintptr_t>(handle) - kHandleBase); }

// Takes no lock of its own, so the caller must already hold stateMutex.
void record(const QString &call) { state().calls << call; }

// Searches cameras before raw files, so an id present in both resolves to the camera. The returned
// pointer points into the vector and is only usable while the lock is held and the lists are
// unchanged.
const Device *findDevice(uint32_t id)
{
    for (const Device &d : state().cameras)
        if (d.deviceId == id)
            return &d;
    for (const Device &d : state().rawFiles)
        if (d.deviceId == id)
            return &d;
    return nullptr;
}

uint32_t initializeDriver(void *)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    record(QStringLiteral("init"));
    return 0;
}

uint32_t shutdownDriver()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    record(QStringLiteral("shutdown"));
    return 0;
}

// flags equal to ARVEX_ENUM_CAMERAS selects the cameras, and any other value selects the raw
// files. At most *count records are written, each seeded with its 1-based position. For example,
// with *count 4 and two cameras, records with seeds 1 and 2 are written and *count becomes 2.
uint32_t enumerateDevices(uint8_t *infos, uint32_t *count, uint32_t flags)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    record(QStringLiteral("enum %1").arg(flags));
    // A configured failure returns before anything is copied, leaving infos and *count as the
    // caller passed them.
    if (state().enumerateStatus != 0)
        return state().enumerateStatus;
    const QVector<Device> &list =
        flags == ARVEX_ENUM_CAMERAS ? state().cameras : state().rawFiles;
    const uint32_t n = std::min<uint32_t>(*count, uint32_t(list.size()));
    for (uint32_t i = 0; i < n; ++i)
        std::memcpy(infos + size_t(i) * kDeviceInfoSize, deviceInfo(list[int(i)], i + 1).constData(),
                    kDeviceInfoSize);
    *count = n;
    // The override applies even when fewer records were written, so a test can make the driver
    // claim more cameras than it filled in.
    if (flags == ARVEX_ENUM_CAMERAS && state().reportedCameraCount)
        *count = state().reportedCameraCount;
    return 0;
}

// The call is logged before the check, so failed opens also appear in calls(). On failure *handle
// is not written and status 5 is returned.
uint32_t openDevice(uint32_t id, ArvexHandle *handle)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    record(QStringLiteral("open %1").arg(id));
    if (state().failingOpens.contains(id) || !findDevice(id))
        return 5;
    *handle = handleFor(id);
    state().open << id;
    return 0;
}

// Removes only one occurrence of the id. An unknown handle is still logged and answered 0.
uint32_t closeDevice(ArvexHandle handle)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    record(QStringLiteral("close %1").arg(idOf(handle)));
    state().open.removeOne(idOf(handle));
    return 0;
}

// Parameters 14, 15 and 19 map to maxWidth, maxHeight and calibration, and exactly four bytes go
// to out1. A null or unknown handle, or any other parameter id, returns 3 and writes nothing. The
// call is not logged.
uint32_t getParameter(ArvexHandle handle, uint32_t id, void *out1, void *)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    // The null check comes first, so idOf is never applied to a null handle.
    const Device *device = handle ? findDevice(idOf(handle)) : nullptr;
    if (!device)
        return 3;
    uint32_t value = 0;
    if (id == 14)
        value = device->maxWidth;
    else if (id == 15)
        value = device->maxHeight;
    else if (id == 19)
        value = device->calibration;
    else
        return 3;
    std::memcpy(out1, &value, sizeof value);
    return 0;
}

// Touches no shared state, so it neither locks nor logs. It answers 0 only for a non-null handle
// whose buffer starts with ARVEX_CAMERA_SETTINGS_SIZE as a little-endian u32, and 8 otherwise.
uint32_t readDefaultSettings(ArvexHandle handle, uint8_t *settings)
{
    // The wrapper must have stored the record's size before this call.
    return handle && qFromLittleEndian<uint32_t>(settings) == ARVEX_CAMERA_SETTINGS_SIZE ? 0 : 8;
}

uint32_t setDriverOption(void *, uint32_t option, uintptr_t value, uint32_t)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    record(QStringLiteral("option %1 %2").arg(option).arg(quint64(value)));
    return 0;
}

uint32_t setLive(ArvexHandle handle, uint32_t on)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    record(QStringLiteral("live %1 %2").arg(idOf(handle)).arg(on));
    return 0;
}

// Always reports zero frames grabbed.
uint32_t stopMemoryGrab(ArvexHandle handle, uint32_t *frames)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    record(QStringLiteral("stopgrab %1").arg(idOf(handle)));
    *frames = 0;
    return 0;
}

// The lock is released in the inner scope before the callback runs, so a callback that calls back
// into the fake does not deadlock on the non-recursive std::mutex.
uint32_t calibrateDevice(ArvexHandle handle, uint32_t argument, ArvexCalibrationCallback callback,
                         void *context)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        record(QStringLiteral("calibrate %1 %2").arg(idOf(handle)).arg(argument));
    }
    callback(context, 5, 5);
    return 0;
}

}  // namespace

// Starts from a zero-filled record and stamps every whole 4-byte word before Text with its marker.
// With seed 2, the word at offset 8 becomes 0xA0020008. The named fields then overwrite their
// words, and the text is copied in cut to TextSize, with the bytes after it left zero.
QByteArray deviceInfo(const Device &device, uint32_t seed)
{
    std::vector<uint8_t> record(kDeviceInfoSize, 0);
    uint8_t *bytes = record.data();
    for (int offset = 0; offset + 4 <= DeviceInfoOffset::Text; offset += 4)
        setDeviceInfoU32(bytes, offset, 0xA0000000u | (seed << 16) | uint32_t(offset));
    setDeviceInfoU32(bytes, DeviceInfoOffset::DeviceId, device.deviceId);
    setDeviceInfoU32(bytes, DeviceInfoOffset::ModelCode, 40 + seed);
    setDeviceInfoU32(bytes, DeviceInfoOffset::SerialNumber, 1000 + seed);
    setDeviceInfoU32(bytes, DeviceInfoOffset::MicroblazeVersion, 0x0102000u + seed);
    setDeviceInfoU32(bytes, DeviceInfoOffset::FirmwareVersion, 0x0304000u + seed);
    std::memcpy(bytes + DeviceInfoOffset::Text, device.text.constData(),
                size_t(std::min(device.text.size(), DeviceInfoOffset::TextSize)));
    return QByteArray(reinterpret_cast<const char *>(bytes), kDeviceInfoSize);
}

// Assigning a fresh State clears the devices, the failure switches, the count override, the log
// and the open ids together.
void reset()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    state() = State();
}

void setCameras(const QVector<Device> &cameras)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    state().cameras = cameras;
}

void setRawFiles(const QVector<Device> &rawFiles)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    state().rawFiles = rawFiles;
}

void setEnumerateStatus(uint32_t status)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    state().enumerateStatus = status;
}

void setReportedCameraCount(uint32_t count)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    state().reportedCameraCount = count;
}

void failOpen(uint32_t deviceId)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    state().failingOpens.insert(deviceId);
}

// Returns a copy taken under the lock, so the test can read it while the monitor's worker keeps
// appending.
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

QVector<uint32_t> openIds()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return state().open;
}

namespace {

// An operation that refuses whatever it is given.
template <typename Prototype>
struct Refusal;
// Matches any function-pointer type returning uint32_t and deduces its parameters, so call has
// exactly the slot's signature and can be assigned to it.
template <typename... Args>
struct Refusal<uint32_t (*)(Args...)> {
    static uint32_t call(Args...) { return 1; }
};

}  // namespace

// ARVEX_DRIVER_OPERATIONS expands the local macro once per operation, pointing each slot at a
// refusal of the matching type.
DriverTable refusingTable()
{
    DriverTable d;
#define ARVEX_REFUSE(ordinal, name, type) d.name = &Refusal<type>::call;
    ARVEX_DRIVER_OPERATIONS(ARVEX_REFUSE)
#undef ARVEX_REFUSE
    return d;
}

// Built once, on the first call, as a thread-safe static: a refusing table with the eleven
// modelled operations written over it.
const DriverTable &table()
{
    // What it does not model refuses, so that new handlers meet a driver
    // that says no rather than a null slot.
    static const DriverTable t = [] {
        DriverTable d = refusingTable();
        d.initializeDriver = &initializeDriver;
        d.shutdownDriver = &shutdownDriver;
        d.enumerateDevices = &enumerateDevices;
        d.openDevice = &openDevice;
        d.closeDevice = &closeDevice;
        d.getParameter = &getParameter;
        d.readDefaultSettings = &readDefaultSettings;
        d.setDriverOption = &setDriverOption;
        d.setLive = &setLive;
        d.stopMemoryGrab = &stopMemoryGrab;
        d.calibrateDevice = &calibrateDevice;
        return d;
    }();
    return t;
}

}  // namespace fake
