// The cameras and raw files of the driver's last enumerations: their
// DeviceInfo records in tables of fixed size, and the discovery replies and
// device ids taken from them.
//
// Threads: the owner refreshes the camera table (the window's camera table)
// while the worker answers from it; one mutex guards both tables.
#ifndef ARVEX_SERVER_DEVICETABLES_H
#define ARVEX_SERVER_DEVICETABLES_H

#include "protocol.h"

#include <QByteArray>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

struct DriverTable;

class DeviceTables
{
public:
    static constexpr uint32_t kCameraCapacity = 4;
    static constexpr uint32_t kRawFileCapacity = 128;

    DeviceTables();

    // Refill a table from the driver; the number of records found, 0 on failure.
    int refreshCameras(const DriverTable &driver);
    int refreshRawFiles(const DriverTable &driver);
    int camerasFound() const;
    int rawFilesFound() const;
    // Copies of the camera records (356 bytes each).
    QVector<QByteArray> cameras() const;

    // The PKT_ENUMERATE reply of each server; 0 (nothing written) while its
    // table is empty.
    size_t buildCameraEnumReply(uint8_t *out, uint16_t requestId,
                                const ServerIdentity &identity) const;
    size_t buildRawEnumReply(uint8_t *out, uint16_t requestId, const ServerIdentity &identity) const;
    // The PKT_RAW_INFO reply for raw file `index`: its description, or an
    // AckReply with RESULT_NO_RAW_FILE.
    size_t buildRawInfoReply(uint8_t *out, uint16_t requestId, int32_t index,
                             const ServerIdentity &identity) const;

    // The device id of the first camera (0 without one).
    uint32_t firstCameraId() const;
    // The raw file whose device id has `number` in its low 16 bits.
    std::optional<uint32_t> rawFileId(int32_t number) const;

private:
    mutable std::mutex mutex;  // guards the four members below
    std::vector<uint8_t> cameraInfo;  // kCameraCapacity records
    int cameraCount = 0;
    std::vector<uint8_t> rawInfo;     // kRawFileCapacity records
    int rawCount = 0;
};

#endif
