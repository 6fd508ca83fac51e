// Helpers for the simulator tests: a driver session, options, descriptors,
// enumeration and callback recorders.
#ifndef ARVEX_TESTS_DEVICE_SIMTESTUTIL_H
#define ARVEX_TESTS_DEVICE_SIMTESTUTIL_H

#include "cameradevice.h"
#include "deviceinfo.h"
#include "drivertable.h"
#include "protocol.h"

#include <QByteArray>
#include <QStringList>
#include <QtEndian>

#include <cstring>

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

// Every helper below goes through this one table, so options and sessions all act on the simulated
// driver's shared state.
inline const DriverTable &simDriver() { return simulatedDriverTable(); }

// A driver-level option call: no reserved pointer, a trailing 0, and the driver's status is
// returned unchanged.
inline uint32_t setOption(uint32_t option, uintptr_t value)
{
    return simDriver().setDriverOption(nullptr, option, value, 0);
}

// Passes the address of the array's bytes; that pointer stays valid only while `text` lives.
inline uint32_t setTextOption(uint32_t option, const QByteArray &text)
{
    return setOption(option, reinterpret_cast<uintptr_t>(text.constData()));
}

// One initialize/shutdown pair with the options a test starts from.
struct SimSession {
    // All five options are reset before initializing, so that options left behind by an earlier
    // test do not carry over. The defaults are a frame time of 0 µs and one camera.
    explicit SimSession(uint32_t frameUs = 0, uint32_t cameras = 1)
    {
        setOption(ARVEX_OPTION_SIM_FRAME_US, frameUs);
        setOption(ARVEX_OPTION_SIM_CAMERAS, cameras);
        setOption(ARVEX_OPTION_MEMORY_MB, 0);
        setTextOption(ARVEX_OPTION_RAW_FOLDER, QByteArray());
        setTextOption(ARVEX_OPTION_VOLUMES, QByteArray());
        simDriver().initializeDriver(nullptr);
    }
    // The session is not copyable, so shutdownDriver runs once for each initializeDriver.
    ~SimSession() { simDriver().shutdownDriver(); }
    SimSession(const SimSession &) = delete;
    SimSession &operator=(const SimSession &) = delete;
};

// Builds a zeroed descriptor of ARVEX_IMAGE_DESCRIPTOR_SIZE bytes: the buffer address as a
// little-endian 64-bit value at byte 0, the size at byte 8, and 1 at byte 12. The test driver's
// descriptorBuffer reads bytes 0–7 back in the same order.
inline QByteArray descriptorFor(uint8_t *buffer, uint32_t size)
{
    QByteArray d(ARVEX_IMAGE_DESCRIPTOR_SIZE, '\0');
    auto *p = reinterpret_cast<uint8_t *>(d.data());
    qToLittleEndian<uint64_t>(uint64_t(reinterpret_cast<uintptr_t>(buffer)), p);
    qToLittleEndian<uint32_t>(size, p + 8);
    qToLittleEndian<uint32_t>(1, p + 12);
    return d;
}

// The descriptor points into `buffer`, so the buffer must already have its frame size; the call
// waits up to 5000 ms.
inline uint32_t captureLive(CameraDevice &device, std::vector<uint8_t> &buffer)
{
    QByteArray d = descriptorFor(buffer.data(), uint32_t(buffer.size()));
    return device.captureLiveImage(reinterpret_cast<uint8_t *>(d.data()), 5000);
}

// `k` is a copy whose address is handed over, so any change the device makes to it is not returned
// to the caller.
inline uint32_t readMemory(CameraDevice &device, std::vector<uint8_t> &buffer, uint32_t k)
{
    QByteArray d = descriptorFor(buffer.data(), uint32_t(buffer.size()));
    return device.readMemoryImage(reinterpret_cast<uint8_t *>(d.data()), &k);
}

// Room for `capacity` records plus one spare byte. The driver rewrites `count`. Records are copied
// only when the status is 0, and never more than `capacity` of them, so a count of 3 with a
// capacity of 2 yields 2 records. With a capacity of 0 the buffer is 1 byte and no records are
// copied.
inline std::vector<QByteArray> enumerate(uint32_t flags, uint32_t capacity, uint32_t *status = nullptr)
{
    std::vector<uint8_t> infos(size_t(capacity) * kDeviceInfoSize + 1);
    uint32_t count = capacity;
    const uint32_t result = simDriver().enumerateDevices(infos.data(), &count, flags);
    if (status)
        *status = result;
    std::vector<QByteArray> out;
    for (uint32_t i = 0; result == 0 && i < count && i < capacity; ++i)
        out.emplace_back(reinterpret_cast<const char *>(infos.data()) + i * kDeviceInfoSize,
                         kDeviceInfoSize);
    return out;
}

// Reads one 32-bit field at a byte offset inside a single enumeration record.
inline uint32_t infoWord(const QByteArray &info, int offset)
{
    return deviceInfoU32(reinterpret_cast<const uint8_t *>(info.constData()), offset);
}

// A write-to-disk record with any roots (not only "L:\\") in its slots.
inline QByteArray w2dRecord(uint32_t count, const QStringList &roots, const QByteArray &folder)
{
    using namespace W2dRecordOffset;
    // The record starts zeroed, so unused slots and the tail of the folder stay 0. The volume
    // count is written as given and does not depend on roots.size(), so a test can claim more
    // volumes than it fills.
    QByteArray record(int(kW2dRecordSize), '\0');
    auto *p = reinterpret_cast<uint8_t *>(record.data());
    writeU32(p, PassThrough, uint32_t(-5));
    writeU32(p, Options, 3);
    writeU32(p, VolumeCount, count);
    // At most SlotCount roots are used, each cut to SlotSize bytes; a root of exactly SlotSize
    // bytes has no NUL inside its slot.
    for (int i = 0; i < roots.size() && i < int(SlotCount); ++i) {
        const QByteArray root = roots[i].toLatin1().left(int(SlotSize));
        std::memcpy(p + Slots + size_t(i) * SlotSize, root.constData(), size_t(root.size()));
    }
    // The folder is cut to FolderSize bytes.
    std::memcpy(p + Folder, folder.constData(), std::min(size_t(folder.size()), FolderSize));
    return record;
}

// Records the callbacks of one grab, calibration or write-to-disk run.
struct Recorder {
    // onGrab increments this without taking the mutex, which is why it is atomic.
    std::atomic<int> grabDone{0};
    // The callbacks may arrive while the test thread reads, so both vectors are touched only under
    // this lock.
    std::mutex mutex;  // guards the two vectors
    std::vector<std::pair<uint32_t, uint32_t>> calibration;
    std::vector<std::array<uint32_t, 4>> w2d;

    // Static trampolines for the driver's C callbacks: the Recorder's address is passed as the
    // context pointer and cast back here.
    static void onGrab(void *self) { ++static_cast<Recorder *>(self)->grabDone; }
    static void onCalibration(void *self, uint32_t done, uint32_t total)
    {
        auto *r = static_cast<Recorder *>(self);
        std::lock_guard<std::mutex> lock(r->mutex);
        r->calibration.push_back({done, total});
    }
    static void onW2d(void *self, uint32_t p, uint32_t q, uint32_t r, uint32_t s)
    {
        auto *rec = static_cast<Recorder *>(self);
        std::lock_guard<std::mutex> lock(rec->mutex);
        rec->w2d.push_back({p, q, r, s});
    }
    // Returns a copy taken under the lock, so the caller can inspect it while callbacks keep
    // arriving.
    std::vector<std::array<uint32_t, 4>> w2dCalls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return w2d;
    }
    std::vector<std::pair<uint32_t, uint32_t>> calibrationCalls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calibration;
    }
};

#endif
