// Enumeration tables and the replies built from them.
#include "devicetables.h"

#include "deviceinfo.h"
#include "drivertable.h"

#include <algorithm>

namespace {

// Fills `table` from the driver; the number of records found, 0 on failure.
int enumerateInto(const DriverTable &driver, std::vector<uint8_t> &table, uint32_t capacity,
                  uint32_t flags)
{
    // A driver table without an enumeration entry gives 0, the same as a failed call, so callers
    // see an empty table.
    if (!driver.enumerateDevices)
        return 0;
    // count goes in as the room in records and comes back as the driver's count; any non-zero
    // status is a failure, whatever count then says.
    uint32_t count = capacity;
    if (driver.enumerateDevices(table.data(), &count, flags) != 0)
        return 0;
    // A driver claiming more than it was given room for is held to the room.
    return int(std::min(count, capacity));
}

// Records lie back to back, kDeviceInfoSize bytes each, so index 2 starts at 2 * kDeviceInfoSize;
// there is no bounds check, so callers keep index below the table's count.
const uint8_t *record(const std::vector<uint8_t> &table, int index)
{
    return table.data() + size_t(index) * kDeviceInfoSize;
}

}  // namespace

// Both tables are allocated at full capacity and zeroed up front, so the driver always gets the
// whole room and reads before any enumeration see zeros.
DeviceTables::DeviceTables()
    : cameraInfo(size_t(kCameraCapacity) * kDeviceInfoSize, 0),
      rawInfo(size_t(kRawFileCapacity) * kDeviceInfoSize, 0)
{
}

int DeviceTables::refreshCameras(const DriverTable &driver)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Old records are not cleared; only the count decides which records are visible.
    cameraCount = 0;
    cameraCount = enumerateInto(driver, cameraInfo, kCameraCapacity, ARVEX_ENUM_CAMERAS);
    return cameraCount;
}

int DeviceTables::refreshRawFiles(const DriverTable &driver)
{
    std::lock_guard<std::mutex> lock(mutex);
    rawCount = 0;
    rawCount = enumerateInto(driver, rawInfo, kRawFileCapacity, ARVEX_ENUM_RAW_FILES);
    return rawCount;
}

int DeviceTables::camerasFound() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return cameraCount;
}

int DeviceTables::rawFilesFound() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return rawCount;
}

QVector<QByteArray> DeviceTables::cameras() const
{
    std::lock_guard<std::mutex> lock(mutex);
    QVector<QByteArray> table;
    // Only the first cameraCount records are copied; slots past them may still hold bytes from an
    // earlier, larger enumeration.
    for (int i = 0; i < cameraCount; ++i)
        table.append(QByteArray(reinterpret_cast<const char *>(record(cameraInfo, i)),
                                kDeviceInfoSize));
    return table;
}

size_t DeviceTables::buildCameraEnumReply(uint8_t *out, uint16_t requestId,
                                          const ServerIdentity &identity) const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (cameraCount == 0)
        return 0;
    // Only the first camera's record goes into the reply.
    return ::buildCameraEnumReply(out, requestId, record(cameraInfo, 0), identity);
}

size_t DeviceTables::buildRawEnumReply(uint8_t *out, uint16_t requestId,
                                       const ServerIdentity &identity) const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (rawCount == 0)
        return 0;
    // The raw reply carries the raw-file count and the first camera's record when one was
    // enumerated, otherwise a null pointer.
    return ::buildRawEnumReply(out, requestId, cameraCount > 0 ? record(cameraInfo, 0) : nullptr,
                               rawCount, identity);
}

size_t DeviceTables::buildRawInfoReply(uint8_t *out, uint16_t requestId, int32_t index,
                                       const ServerIdentity &identity) const
{
    std::lock_guard<std::mutex> lock(mutex);
    // An index out of range, such as -1, or 5 with three raw files, gets an ack with
    // RESULT_NO_RAW_FILE instead of a description.
    if (index >= 0 && index < rawCount)
        return ::buildRawInfoReply(out, requestId, record(rawInfo, index), identity);
    return buildAck(out, requestId, PKT_RAW_INFO, RESULT_NO_RAW_FILE);
}

uint32_t DeviceTables::firstCameraId() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // Reads record 0 without looking at cameraCount; the table is zeroed at construction, so
    // before any camera is recorded the id read is 0.
    return deviceInfoU32(cameraInfo.data(), DeviceInfoOffset::DeviceId);
}

std::optional<uint32_t> DeviceTables::rawFileId(int32_t number) const
{
    // Checked before taking the lock: numbers outside 0..0xFFFF can never equal a low-16-bit
    // field.
    if (number < 0 || number > 0xFFFF)
        return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < rawCount; ++i) {
        const uint32_t id = deviceInfoU32(record(rawInfo, i), DeviceInfoOffset::DeviceId);
        // Only the low 16 bits are compared, so for number 3 both 0x00010003 and 0x00020003 match,
        // and the one earlier in the table is returned.
        if ((id & 0xFFFFu) == uint32_t(number))
            return id;
    }
    return std::nullopt;
}
