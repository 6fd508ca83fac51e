// A small deterministic driver library for tests: one fake camera, every
// operation counted, arguments and records kept, results forceable
// (testdriverapi.h says what it answers). Built three ways: complete, with
// one operation missing (ARVEX_TEST_DRIVER_OMIT_ORDINAL) and without the
// lookup symbol (ARVEX_TEST_DRIVER_NO_LOOKUP).
#include "arvexdriver.h"
#include "parameters.h"

#include <cstring>
#include <mutex>
#include <vector>

// C linkage and default visibility keep the exported names unmangled and visible in the shared
// library.
#define ARVEX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Size of every per-ordinal table; the query exports answer 0 or do nothing for ordinals at or
// above it.
constexpr unsigned kOrdinals = 128;
// Up to 8 arguments are kept per call; startMemoryGrab passes 8 and saveToFile passes 7.
constexpr unsigned kArguments = 8;
// The only id openDevice accepts; enumeration writes it at byte 4 of the record.
constexpr uint32_t kCameraId = 0x2A;
// The status getStreamingGeometry returns after each reset, until a test forces 0.
constexpr uint32_t kGeometryStatus = 5;
// The fixed handle openDevice hands out, so tests can compare it with the recorded handle
// arguments.
ArvexHandle const kHandle = reinterpret_cast<ArvexHandle>(uintptr_t(0x7E570001));

// All mutable driver state, replaced as a whole by resetState. The image is 64 × 48 at 8 bits per
// pixel after a reset.
struct State {
    unsigned calls[kOrdinals] = {};
    uint64_t arguments[kOrdinals][kArguments] = {};
    std::vector<uint8_t> records[kOrdinals];
    bool forced[kOrdinals] = {};
    uint32_t forcedStatus[kOrdinals] = {};
    uint32_t width = 64, height = 48, bitsPerPixel = 8;
    uint32_t liveCounter = 0;
    uint32_t grabFrames = 0, grabPosition = 0;
    ArvexGrabFinishedCallback grabCallback = nullptr;
    void *grabContext = nullptr;
};

// Not recursive: a function that holds it must not call enter, keepRecord or pattern, since each
// of those locks it again.
std::mutex mutex;  // guards state
State state;

// Counts the call and keeps its arguments; returns true with *status set
// when a forced non-zero result replaces the operation.
bool enter(unsigned ordinal, std::initializer_list<uint64_t> arguments, uint32_t *status)
{
    // Every call is counted before any forced result is applied, so forced failures also show in
    // the call count.
    std::lock_guard<std::mutex> lock(mutex);
    ++state.calls[ordinal];
    unsigned i = 0;
    // Arguments are stored in order and any beyond kArguments are dropped. The slots left over are
    // zeroed so a shorter call does not keep values from an earlier one.
    for (uint64_t value : arguments) {
        if (i < kArguments)
            state.arguments[ordinal][i++] = value;
    }
    for (; i < kArguments; ++i)
        state.arguments[ordinal][i] = 0;
    *status = state.forced[ordinal] ? state.forcedStatus[ordinal] : 0;
    return *status != 0;
}

// Pointers are recorded as integers so tests can compare them with the addresses they passed.
uint64_t ptr(const void *p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }

// Replaces the ordinal's earlier record with a copy of `size` bytes.
void keepRecord(unsigned ordinal, const void *data, size_t size)
{
    std::lock_guard<std::mutex> lock(mutex);
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    state.records[ordinal].assign(bytes, bytes + size);
}

// Little-endian 32-bit store, whatever the host byte order.
void put(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Null out-pointers are skipped, so callers may leave any output unset.
void set(uint32_t *out, uint32_t v)
{
    if (out)
        *out = v;
}

// Writes one byte per pixel whatever bitsPerPixel says, so the buffer must hold width × height
// bytes. Each byte is x + 2y + 3·frame cut to 8 bits; for example x = 1, y = 2, frame 1 gives 8.
// The function takes the lock, so the caller must not hold it.
void pattern(uint8_t *out, uint32_t frame)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (uint32_t y = 0; y < state.height; ++y)
        for (uint32_t x = 0; x < state.width; ++x)
            out[y * state.width + x] = uint8_t(x + 2 * y + 3 * frame);
}

// Must come first in each operation, so the call is counted and its arguments kept even when a
// forced status returns at once. It declares status_, so it can be used only once per function.
#define ENTER(ordinal, ...)                        \
    uint32_t status_ = 0;                          \
    if (enter(ordinal, {__VA_ARGS__}, &status_))   \
        return status_;

uint32_t initializeDriver(void *reserved) { ENTER(2, ptr(reserved)); return 0; }
uint32_t shutdownDriver() { ENTER(3, 0); return 0; }

uint32_t enumerateDevices(uint8_t *infos, uint32_t *count, uint32_t flags)
{
    // Null infos or count returns 0 without touching anything else.
    ENTER(4, ptr(infos), count ? *count : 0, flags);
    if (!infos || !count)
        return 0;
    // Fills a record only when cameras are asked for and there is room for one. Most words hold
    // their own offset (28 at 28, 52 at 52, and so on), so a test can see which offset a reader
    // used. A NUL-terminated name goes at byte 152.
    if ((flags & ARVEX_ENUM_CAMERAS) && *count > 0) {
        std::memset(infos, 0, ARVEX_DEVICE_INFO_SIZE);
        put(infos + 4, kCameraId);
        put(infos + 8, 47);
        put(infos + 12, 12);
        put(infos + 20, 1234567890);
        put(infos + 24, 7);
        put(infos + 28, 28);
        put(infos + 32, 0x01020A1F);
        put(infos + 52, 52);
        put(infos + 60, 60);
        put(infos + 68, 68);
        put(infos + 76, 76);
        put(infos + 100, 100);
        put(infos + 104, 104);
        std::strcpy(reinterpret_cast<char *>(infos + 152), "Arvex test camera");
        put(infos + 280, 0x00030102);
        *count = 1;
    } else {
        *count = 0;
    }
    return 0;
}

uint32_t openDevice(uint32_t id, ArvexHandle *handle)
{
    // An unknown id returns 1 and writes no handle. A successful open restarts the live frame
    // numbering at 0.
    ENTER(5, id, ptr(handle));
    if (id != kCameraId)
        return 1;
    if (handle)
        *handle = kHandle;
    std::lock_guard<std::mutex> lock(mutex);
    state.liveCounter = 0;
    return 0;
}

uint32_t closeDevice(ArvexHandle h) { ENTER(6, ptr(h)); return 0; }

// With a null out1 it returns 0 and writes nothing. Text ids are copied with strcpy, so out1 must
// hold the whole string. The sensor block is filled with bytes 1, 2, … up to kSensorBlockSize.
// Maximum width 64 and height 48 match the limits setSetting applies; any other id gives 0, and
// out2 is always 0.
uint32_t getParameter(ArvexHandle h, uint32_t id, void *out1, void *out2)
{
    ENTER(7, ptr(h), id, ptr(out1), ptr(out2));
    if (!out1)
        return 0;
    if (id == kParameterDescription || id == kParameterDriverVersion) {
        std::strcpy(static_cast<char *>(out1),
                    id == kParameterDescription ? "Arvex test camera" : "Arvex test driver 1.0");
        return 0;
    }
    if (id == kParameterSensorBlock) {
        for (uint32_t i = 0; i < kSensorBlockSize; ++i)
            static_cast<uint8_t *>(out1)[i] = uint8_t(i + 1);
        return 0;
    }
    std::lock_guard<std::mutex> lock(mutex);
    const uint32_t value = id == kParameterMaxWidth ? 64 : id == kParameterMaxHeight ? 48 : 0;
    set(static_cast<uint32_t *>(out1), value);
    set(static_cast<uint32_t *>(out2), 0);
    return 0;
}

// Writes bits per pixel, width and height as little-endian words at bytes 4, 8 and 12; the rest of
// the block is left as it was.
void writeSettings(uint8_t *s)
{
    if (!s)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    put(s + 4, state.bitsPerPixel);
    put(s + 8, state.width);
    put(s + 12, state.height);
}

// Restores 64 × 48 × 8 before writing the settings, whereas readCameraSettings writes the current
// values unchanged.
uint32_t readDefaultSettings(ArvexHandle h, uint8_t *s)
{
    ENTER(8, ptr(h), ptr(s));
    {
        std::lock_guard<std::mutex> lock(mutex);
        state.width = 64;
        state.height = 48;
        state.bitsPerPixel = 8;
    }
    writeSettings(s);
    return 0;
}
uint32_t readCameraSettings(ArvexHandle h, uint8_t *s) { ENTER(9, ptr(h), ptr(s)); writeSettings(s); return 0; }
uint32_t refreshCameraSettings(ArvexHandle h, uint8_t *s) { ENTER(10, ptr(h), ptr(s)); return 0; }
uint32_t validateCameraSettings(ArvexHandle h, uint8_t *s) { ENTER(12, ptr(h), ptr(s)); return 0; }

// Reports first + second, so 3 and 4 give 7 and a test can see that both arguments arrived.
uint32_t querySetting(ArvexHandle h, uint8_t *s, uint32_t first, uint32_t second, uint32_t *out)
{
    ENTER(13, ptr(h), ptr(s), first, second, ptr(out));
    set(out, first + second);
    return 0;
}

// An id other than the three known settings reads as 0.
uint32_t getSetting(ArvexHandle h, uint8_t *s, uint32_t id, uint32_t *out)
{
    ENTER(14, ptr(h), ptr(s), id, ptr(out));
    std::lock_guard<std::mutex> lock(mutex);
    set(out, id == SettingBitsPerPixel ? state.bitsPerPixel
             : id == SettingWidth      ? state.width
             : id == SettingHeight     ? state.height
                                       : 0);
    return 0;
}

// Bits per pixel are stored as given. Width and height are capped at 64 and 48, so a width of 640
// becomes 64. Unknown ids are ignored and the status stays 0 unless forced.
uint32_t setSetting(ArvexHandle h, uint8_t *s, uint32_t id, uint32_t value)
{
    ENTER(15, ptr(h), ptr(s), id, value);
    std::lock_guard<std::mutex> lock(mutex);
    // Never beyond 64 x 48: the server sized its buffers from parameters 14, 15.
    if (id == SettingBitsPerPixel)
        state.bitsPerPixel = value;
    else if (id == SettingWidth)
        state.width = value < 64 ? value : 64;
    else if (id == SettingHeight)
        state.height = value < 48 ? value : 48;
    return 0;
}

// Rebuilds the 64-bit little-endian address from bytes 0–7 of the descriptor, the inverse of
// descriptorFor.
uint8_t *descriptorBuffer(uint8_t *descriptor)
{
    uint64_t address = 0;
    for (int i = 7; i >= 0; --i)
        address = (address << 8) | descriptor[i];
    return reinterpret_cast<uint8_t *>(uintptr_t(address));
}

// A null descriptor returns 0 and uses no frame number. Otherwise the descriptor is kept, the next
// frame number (0, 1, 2 … since open) is taken under the lock, and the lock is released before
// pattern() takes it again. A zero address still uses a frame number but writes nothing.
uint32_t captureLiveImage(ArvexHandle h, uint8_t *descriptor, uint32_t timeoutMs)
{
    ENTER(16, ptr(h), ptr(descriptor), timeoutMs);
    if (!descriptor)
        return 0;
    keepRecord(16, descriptor, ARVEX_IMAGE_DESCRIPTOR_SIZE);
    uint32_t frame;
    {
        std::lock_guard<std::mutex> lock(mutex);
        frame = state.liveCounter++;
    }
    if (uint8_t *buffer = descriptorBuffer(descriptor))
        pattern(buffer, frame);
    return 0;
}

// Stores `a` as the frame count and `b` as the position, as reported by stopMemoryGrab and
// getTriggerIndex. The callback is only stored here; stopMemoryGrab is what invokes it.
uint32_t startMemoryGrab(ArvexHandle h, uint32_t z1, uint32_t z2, uint32_t a, uint32_t b,
                         ArvexGrabFinishedCallback callback, uint32_t three, void *context)
{
    ENTER(19, ptr(h), z1, z2, a, b, ptr(reinterpret_cast<void *>(callback)), three, ptr(context));
    std::lock_guard<std::mutex> lock(mutex);
    state.grabFrames = a;
    state.grabPosition = b;
    state.grabCallback = callback;
    state.grabContext = context;
    return 0;
}

// The callback is taken and cleared under the lock, then called outside it, so a callback that
// calls back into the driver does not deadlock. Because it is cleared, a second stop calls
// nothing.
uint32_t stopMemoryGrab(ArvexHandle h, uint32_t *frames)
{
    ENTER(20, ptr(h), ptr(frames));
    ArvexGrabFinishedCallback callback;
    void *context;
    {
        std::lock_guard<std::mutex> lock(mutex);
        set(frames, state.grabFrames);
        callback = state.grabCallback;
        context = state.grabContext;
        state.grabCallback = nullptr;
    }
    if (callback)
        callback(context);
    return 0;
}

// The index is used as the frame number, so index 2 yields the same bytes as the third live frame
// after an open.
uint32_t readImageByIndex(ArvexHandle h, uint32_t z1, uint32_t z2, uint32_t index, uint8_t *buffer)
{
    ENTER(21, ptr(h), z1, z2, index, ptr(buffer));
    if (buffer)
        pattern(buffer, index);
    return 0;
}

// Returns the frame count and position from the last startMemoryGrab, plus the fixed values 3 and
// 30.
uint32_t getTriggerIndex(ArvexHandle h, uint32_t *p, uint32_t *q, uint32_t *r, uint32_t *s)
{
    ENTER(22, ptr(h), ptr(p), ptr(q), ptr(r), ptr(s));
    std::lock_guard<std::mutex> lock(mutex);
    set(p, state.grabFrames);
    set(q, state.grabPosition);
    set(r, 3);
    set(s, 30);
    return 0;
}

// Calls back synchronously four times, with (1, 4) through (4, 4), before returning; without a
// callback it only records the call.
uint32_t calibrateDevice(ArvexHandle h, uint32_t argument, ArvexCalibrationCallback callback,
                         void *context)
{
    ENTER(24, ptr(h), argument, ptr(reinterpret_cast<void *>(callback)), ptr(context));
    for (uint32_t done = 1; callback && done <= 4; ++done)
        callback(context, done, 4);
    return 0;
}

uint32_t deviceAction25(ArvexHandle h) { ENTER(25, ptr(h)); return 0; }
uint32_t resetDevice(ArvexHandle h) { ENTER(27, ptr(h)); return 0; }

// The index value serves as the frame number; a null index gives frame 0.
uint32_t readMemoryImage(ArvexHandle h, uint8_t *descriptor, uint32_t *index)
{
    ENTER(29, ptr(h), ptr(descriptor), index ? *index : 0);
    if (!descriptor)
        return 0;
    keepRecord(29, descriptor, ARVEX_IMAGE_DESCRIPTOR_SIZE);
    if (uint8_t *buffer = descriptorBuffer(descriptor))
        pattern(buffer, index ? *index : 0);
    return 0;
}

uint32_t deviceValue30(ArvexHandle h, uint32_t value) { ENTER(30, ptr(h), value); return 0; }

// The kept record includes the path's terminating NUL.
uint32_t saveToFile(ArvexHandle h, const char *path, uint32_t z1, uint32_t z2, uint32_t a,
                    uint32_t b, uint32_t c)
{
    ENTER(33, ptr(h), ptr(path), z1, z2, a, b, c);
    if (path)
        keepRecord(33, path, std::strlen(path) + 1);
    return 0;
}

uint32_t readSettingsFromFlash(ArvexHandle h, uint8_t *s) { ENTER(34, ptr(h), ptr(s)); return 0; }
uint32_t writeSettingsToFlash(ArvexHandle h, uint8_t *s) { ENTER(35, ptr(h), ptr(s)); return 0; }

// For the raw-folder and volumes options, a non-zero value is read as a C string and kept with its
// NUL. Both options share ordinal 36's record, so only the last text set survives. Other options
// are kept only as arguments.
uint32_t setDriverOption(void *reserved, uint32_t option, uintptr_t value, uint32_t zero)
{
    ENTER(36, ptr(reserved), option, uint64_t(value), zero);
    if ((option == ARVEX_OPTION_RAW_FOLDER || option == ARVEX_OPTION_VOLUMES) && value) {
        const char *text = reinterpret_cast<const char *>(value);
        keepRecord(36, text, std::strlen(text) + 1);
    }
    return 0;
}

uint32_t setParameter(ArvexHandle h, uint32_t id, uint32_t v1, uint32_t v2)
{
    ENTER(40, ptr(h), id, v1, v2);
    return 0;
}

// Only the handle is recorded; the six words are always 1 through 6.
uint32_t getStatus(ArvexHandle h, uint32_t *s0, uint32_t *s1, uint32_t *s2, uint32_t *s3,
                   uint32_t *s4, uint32_t *s5)
{
    ENTER(41, ptr(h));
    set(s0, 1);
    set(s1, 2);
    set(s2, 3);
    set(s3, 4);
    set(s4, 5);
    set(s5, 6);
    return 0;
}

uint32_t deviceAction47(ArvexHandle h) { ENTER(47, ptr(h)); return 0; }

// Keeps ARVEX_W2D_REQUEST_SIZE bytes of the request. When starting with a callback, it calls that
// callback once, synchronously, with 1, 2, 3 and 4.
uint32_t setWriteToDisk(ArvexHandle h, uint32_t start, uint8_t *request,
                        ArvexW2dProgressCallback callback, void *context)
{
    ENTER(50, ptr(h), start, ptr(request), ptr(reinterpret_cast<void *>(callback)), ptr(context));
    if (request)
        keepRecord(50, request, ARVEX_W2D_REQUEST_SIZE);
    if (start && callback)
        callback(context, 1, 2, 3, 4);
    return 0;
}

uint32_t setLive(ArvexHandle h, uint32_t on) { ENTER(71, ptr(h), on); return 0; }

uint32_t setPivConfig(ArvexHandle h, const uint8_t *config)
{
    ENTER(73, ptr(h), ptr(config));
    if (config)
        keepRecord(73, config, ARVEX_PIV_CONFIG_SIZE);
    return 0;
}

// Reports id + 1000, so id 5 reads 1005.
uint32_t getDeviceValue(ArvexHandle h, uint32_t id, uint32_t *out)
{
    ENTER(76, ptr(h), id, ptr(out));
    set(out, id + 1000);
    return 0;
}

uint32_t setDeviceValue(ArvexHandle h, uint32_t id, uint32_t value)
{
    ENTER(77, ptr(h), id, value);
    return 0;
}

uint32_t getStreamingGeometry(ArvexHandle h, uint8_t *geometry)
{
    ENTER(80, ptr(h), ptr(geometry));
    // Reached only when a test forced the result to 0 (it fails by default).
    for (int i = 0; geometry && i < ARVEX_STREAMING_GEOMETRY_SIZE; ++i)
        geometry[i] = uint8_t(i + 1);
    return 0;
}

// In the build that omits one ordinal, that ordinal returns nullptr before the switch, as if the
// library lacked that operation.
void *lookup(unsigned ordinal)
{
#ifdef ARVEX_TEST_DRIVER_OMIT_ORDINAL
    if (ordinal == ARVEX_TEST_DRIVER_OMIT_ORDINAL)
        return nullptr;
#endif
    switch (ordinal) {
    ARVEX_DRIVER_OPERATIONS(ARVEX_DRIVER_LOOKUP_CASE)
    default: return nullptr;
    }
}

// Replaces the whole State, which clears counts, arguments, records and forced results, and then
// forces ordinal 80 to fail again. The reset export calls it with the lock held.
void resetState()
{
    state = State();
    state.forced[80] = true;
    state.forcedStatus[80] = kGeometryStatus;
}

// A static object that runs resetState at library load, so the geometry failure applies from the
// first call onward.
struct Init {
    Init() { resetState(); }
} init;

}  // namespace

#ifndef ARVEX_TEST_DRIVER_NO_LOOKUP
ARVEX_EXPORT void *arvex_driver_operation(unsigned ordinal) { return lookup(ordinal); }
#else
// The wrong name on purpose: a library without the lookup symbol.
ARVEX_EXPORT void *arvex_driver_operations(unsigned ordinal) { return lookup(ordinal); }
#endif

// Counts calls since the last reset; an out-of-range ordinal gives 0.
ARVEX_EXPORT unsigned arvex_test_driver_call_count(unsigned ordinal)
{
    std::lock_guard<std::mutex> lock(mutex);
    return ordinal < kOrdinals ? state.calls[ordinal] : 0;
}

ARVEX_EXPORT void arvex_test_driver_reset(void)
{
    std::lock_guard<std::mutex> lock(mutex);
    resetState();
}

// Out-of-range ordinals or indexes give 0, which matches an unused argument slot.
ARVEX_EXPORT uint64_t arvex_test_driver_last_argument(unsigned ordinal, unsigned index)
{
    std::lock_guard<std::mutex> lock(mutex);
    return ordinal < kOrdinals && index < kArguments ? state.arguments[ordinal][index] : 0;
}

// Copies at most `capacity` bytes but returns the full record size, so a 20-byte record with a
// capacity of 8 copies 8 bytes and returns 20. With a null `out` it only reports the size.
ARVEX_EXPORT unsigned arvex_test_driver_last_record(unsigned ordinal, uint8_t *out, unsigned capacity)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (ordinal >= kOrdinals)
        return 0;
    const std::vector<uint8_t> &record = state.records[ordinal];
    if (out && !record.empty())
        std::memcpy(out, record.data(), record.size() < capacity ? record.size() : capacity);
    return unsigned(record.size());
}

// The forced result stays in place until the next reset. Forcing 0 lets the real body run again,
// because enter treats a forced 0 as not forced.
ARVEX_EXPORT void arvex_test_driver_force_result(unsigned ordinal, uint32_t status)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (ordinal < kOrdinals) {
        state.forced[ordinal] = true;
        state.forcedStatus[ordinal] = status;
    }
}
