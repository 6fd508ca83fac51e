// Simulated driver: parameters, the settings record, flash, status and the
// small per-device values. Every record write is the camera's whole active
// settings, so the record always says what the frames will be.
#include "simstate.h"

#include "parameterout.h"
#include "parameters.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// Formats the serial as three zero-padded decimal fields of 2, 4 and 4 digits, most significant
// first; 123456789 gives "01-2345-6789". A 32-bit value divided by 100000000 is at most 42, so the
// first field never needs more than two digits and no digit is lost.
QByteArray serialText(uint32_t serial)
{
    return QStringLiteral("%1-%2-%3")
        .arg(serial / 100000000u, 2, 10, QLatin1Char('0'))
        .arg((serial / 10000u) % 10000u, 4, 10, QLatin1Char('0'))
        .arg(serial % 10000u, 4, 10, QLatin1Char('0'))
        .toLatin1();
}

// Device value ids with a fixed meaning (read-only).
enum DeviceValueId : uint32_t {
    ValueFrameRate = 0,
    ValueFramePeriodUs = 1,
    ValueMemoryMb = 2,
    ValueMemoryFrames = 3,
    ValueTemperature = 4,
    ValueAction25Count = 25,
    ValueLast30 = 30,
    ValueAction47Count = 47,
    ValuePivBase = 0x100,  // 0x100..0x108: the nine words of the last PIV record
};
// Number of 32-bit words in the PIV record; it bounds the PIV id range in both deviceValueReserved
// and getDeviceValue.
constexpr uint32_t kPivWords = ARVEX_PIV_CONFIG_SIZE / 4;

// These are exactly the ids getDeviceValue answers from fixed sources before it looks at stored
// values, so setDeviceValue refuses them: a value stored under one of them could never be read
// back.
bool deviceValueReserved(uint32_t id)
{
    return id <= ValueTemperature || id == ValueAction25Count || id == ValueLast30
           || id == ValueAction47Count || (id >= ValuePivBase && id < ValuePivBase + kPivWords);
}

}  // namespace

uint32_t Driver::applySettings(Device &device, const Settings &settings)
{
    // Only a format change has side effects. With the same format the new settings replace the
    // active ones even while a grab or write-to-disk runs; with a new format during either, Busy
    // comes back and neither the active settings nor the memory change.
    if (settings.format != device.active.format) {
        // The memory is laid out for one format: a new one discards it.
        if (device.recordingRuns())
            return Busy;
        // Resetting the recording drops its frame count to zero, so frames recorded in the old
        // format can no longer be read.
        device.memory = MemoryRecording();
    }
    // Stored as given, with no range check here: callers pass settings already checked against the
    // limits or built from them.
    device.active = settings;
    return Ok;
}

uint32_t Driver::getParameter(ArvexHandle handle, uint32_t id, void *out1, void *out2)
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    // out1 is required for every id; out2 is only handed on, and the text ids and the sensor block
    // leave it untouched.
    if (!out1)
        return BadArgument;
    // Cameras report their per-index serial, raw files the serial kept in their header; both the
    // description and the sensor block use it.
    const uint32_t serial = device->isCamera ? cameraSerial(device->cameraIndex)
                                             : device->rawHeader.sourceSerial;
    // Fixed ids are answered before the stored values, so an entry stored under one of them is
    // never read back.
    switch (id) {
    case kParameterMaxWidth:
        putParameterNumber(out1, device->limits.maxWidth);
        putParameterNumber(out2, 0);
        return Ok;
    case kParameterMaxHeight:
        putParameterNumber(out1, device->limits.maxHeight);
        putParameterNumber(out2, 0);
        return Ok;
    case kParameterCalibration:
        putParameterNumber(out1, device->calibrated ? 1 : 0);
        putParameterNumber(out2, 0);
        return Ok;
    case kParameterDescription:
        putParameterText(out1, device->isCamera
                          ? QByteArray("Arvex simulated camera ") + QByteArray::number(device->cameraIndex)
                                + ", serial " + serialText(serial)
                          : QByteArray("Raw file ") + device->rawText.toUtf8());
        return Ok;
    case kParameterDriverVersion:
        putParameterText(out1, driverVersionText());
        return Ok;
    // Writes a byte block built from the limits, memory size and serial into out1.
    case kParameterSensorBlock:
        fillSensorBlock(device->limits, device->memoryMb, serial, static_cast<uint8_t *>(out1));
        return Ok;
    default:
        break;
    }
    // Every other id comes from values stored by setParameter; NotFound if it was never set or
    // resetDevice cleared it.
    const auto it = device->parameters.find(id);
    if (it == device->parameters.end())
        return NotFound;
    putParameterNumber(out1, it->second.first);
    putParameterNumber(out2, it->second.second);
    return Ok;
}

uint32_t Driver::setParameter(ArvexHandle handle, uint32_t id, uint32_t value1, uint32_t value2)
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    if (parameterReadOnly(id))
        return NotSupported;
    // The cap counts distinct ids: overwriting an existing id always succeeds, but once 256 ids
    // are stored a new one gets OutOfRange.
    if (!device->parameters.count(id) && device->parameters.size() >= kMaxStoredValues)
        return OutOfRange;
    device->parameters[id] = {value1, value2};
    return Ok;
}

// Not only a read: the limits' defaults become the active settings, which can clear the memory or
// be refused with Busy if the format changes while recording. The record's incoming content is
// ignored and overwritten.
uint32_t Driver::readDefaultSettings(ArvexHandle handle, uint8_t *record)
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    if (!settingsRecordValid(record))
        return BadArgument;
    if (const uint32_t status = applySettings(*device, device->limits.defaults()))
        return status;
    encodeSettings(device->active, record);
    return Ok;
}

// Only encodes the active settings; no device state changes.
uint32_t Driver::readCameraSettings(ArvexHandle handle, uint8_t *record)
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    if (!settingsRecordValid(record))
        return BadArgument;
    encodeSettings(device->active, record);
    return Ok;
}

// Round trip: the record is decoded, checked against the limits, applied, then overwritten with
// the active settings, so on Ok the caller's record shows what the camera now runs. On BadArgument
// or Busy the record is left as passed.
uint32_t Driver::refreshCameraSettings(ArvexHandle handle, uint8_t *record)
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    if (!settingsRecordValid(record))
        return BadArgument;
    const Settings settings = decodeSettings(record);
    if (!settingsAllowed(settings, device->limits, nullptr))
        return BadArgument;
    if (const uint32_t status = applySettings(*device, settings))
        return status;
    encodeSettings(device->active, record);
    return Ok;
}

// A check only: neither the active settings nor the record change.
uint32_t Driver::validateCameraSettings(ArvexHandle handle, uint8_t *record)
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    if (!settingsRecordValid(record))
        return BadArgument;
    return settingsAllowed(decodeSettings(record), device->limits, nullptr) ? Ok : BadArgument;
}

// The record argument is unused; the answer comes from the device limits alone.
uint32_t Driver::querySetting(ArvexHandle handle, uint8_t *, uint32_t id, uint32_t selector,
                              uint32_t *out)
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    return sim::querySetting(device->limits, id, selector, out);
}

// Reads from the caller's record, not the device: the little-endian word at the setting's offset.
// An id without an offset (negative) is BadArgument, and the handle is only checked for being
// open.
uint32_t Driver::getSetting(ArvexHandle handle, uint8_t *record, uint32_t id, uint32_t *out)
{
    Lock lock(mutex);
    if (!find(handle))
        return BadHandle;
    const int offset = settingOffset(id);
    if (!settingsRecordValid(record) || !out || offset < 0)
        return BadArgument;
    *out = qFromLittleEndian<uint32_t>(record + offset);
    return Ok;
}

uint32_t Driver::setSetting(ArvexHandle handle, uint8_t *record, uint32_t id, uint32_t value)
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    if (!settingsRecordValid(record))
        return BadArgument;
    // The change is made on a copy of the active settings, not on the caller's record, which only
    // receives the result; a failure in applySetting or applySettings leaves both the device and
    // the record unchanged.
    Settings changed;
    if (const uint32_t status = applySetting(device->active, device->limits, id, value, &changed))
        return status;
    if (const uint32_t status = applySettings(*device, changed))
        return status;
    encodeSettings(device->active, record);
    return Ok;
}

// Raw files have no flash. Stored settings that fail the limit check are reported as IoError
// rather than BadArgument, since they came from the device and not from the caller.
uint32_t Driver::readSettingsFromFlash(ArvexHandle handle, uint8_t *record)
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    if (!device->isCamera)
        return NotSupported;
    if (!settingsRecordValid(record))
        return BadArgument;
    const Settings settings = decodeSettings(device->flash.data());
    if (!settingsAllowed(settings, device->limits, nullptr))
        return IoError;
    if (const uint32_t status = applySettings(*device, settings))
        return status;
    encodeSettings(device->active, record);
    return Ok;
}

uint32_t Driver::writeSettingsToFlash(ArvexHandle handle, uint8_t *record)
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    if (!device->isCamera)
        return NotSupported;
    if (!settingsRecordValid(record))
        return BadArgument;
    const Settings settings = decodeSettings(record);
    if (!settingsAllowed(settings, device->limits, nullptr))
        return BadArgument;
    // Only stores the record: active settings and memory stay as they are until
    // readSettingsFromFlash applies it.
    encodeSettings(settings, device->flash.data());
    return Ok;
}

// words holds six optional outputs; a null entry skips that value.
uint32_t Driver::getStatus(ArvexHandle handle, uint32_t *words[6])
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    uint32_t values[6] = {};
    values[0] = kStatusOpen | (device->live ? kStatusLive : 0) | (device->grabJob ? kStatusGrabbing : 0)
                | (device->w2dJob ? kStatusWritingToDisk : 0)
                | (device->calibrationJob ? kStatusCalibrating : 0)
                | (device->calibrated ? kStatusCalibrated : 0)
                | (device->isCamera ? 0 : kStatusRawFile);
    // Cameras report recorded frames and capacity for the active format; a raw file reports its
    // frame count for both and leaves the temperature word at zero.
    if (device->isCamera) {
        values[1] = device->memory.recorded;
        values[2] = device->memoryCapacity(device->active.format);
        values[5] = kTemperatureTenths;
    } else {
        values[1] = device->rawHeader.frameCount;
        values[2] = device->rawHeader.frameCount;
    }
    values[3] = device->liveCounter;
    values[4] = device->w2dFrames;
    for (int i = 0; i < 6; ++i) {
        if (words[i])
            *words[i] = values[i];
    }
    return Ok;
}

uint32_t Driver::getDeviceValue(ArvexHandle handle, uint32_t id, uint32_t *out)
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    if (!out)
        return BadArgument;
    switch (id) {
    case ValueFrameRate: *out = kFramesPerSecond; return Ok;
    case ValueFramePeriodUs: *out = kNominalFrameUs; return Ok;
    case ValueMemoryMb: *out = device->memoryMb; return Ok;
    case ValueMemoryFrames: *out = device->memoryCapacity(device->active.format); return Ok;
    case ValueTemperature: *out = device->isCamera ? kTemperatureTenths : 0; return Ok;
    case ValueAction25Count: *out = device->action25Count; return Ok;
    case ValueLast30: *out = device->value30; return Ok;
    case ValueAction47Count: *out = device->action47Count; return Ok;
    default:
        break;
    }
    // PIV words are read little-endian from the last stored record; id 0x102, for example, reads
    // bytes 8 to 11.
    if (id >= ValuePivBase && id < ValuePivBase + kPivWords) {
        *out = qFromLittleEndian<uint32_t>(device->piv.data() + 4 * (id - ValuePivBase));
        return Ok;
    }
    const auto it = device->deviceValues.find(id);
    if (it == device->deviceValues.end())
        return NotFound;
    *out = it->second;
    return Ok;
}

uint32_t Driver::setDeviceValue(ArvexHandle handle, uint32_t id, uint32_t value)
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    if (deviceValueReserved(id))
        return NotSupported;
    if (!device->deviceValues.count(id) && device->deviceValues.size() >= kMaxStoredValues)
        return OutOfRange;
    device->deviceValues[id] = value;
    return Ok;
}

// Ordinal 25 counts in one counter; every other ordinal counts as 47.
uint32_t Driver::deviceAction(ArvexHandle handle, unsigned ordinal)
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    if (ordinal == 25)
        ++device->action25Count;
    else
        ++device->action47Count;
    return Ok;
}

uint32_t Driver::deviceValue30(ArvexHandle handle, uint32_t value)
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    device->value30 = value;
    return Ok;
}

// Refused with Busy while a grab, write-to-disk or calibration runs. Active settings, flash, the
// PIV record, the calibration flag, the action counters and value30 survive a reset.
uint32_t Driver::resetDevice(ArvexHandle handle)
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    if (device->recordingRuns() || device->calibrationJob)
        return Busy;
    device->live = false;
    device->liveCounter = 0;
    device->memory = MemoryRecording();
    device->parameters.clear();
    device->deviceValues.clear();
    return Ok;
}

uint32_t Driver::setLive(ArvexHandle handle, uint32_t on)
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    // Any nonzero value turns live mode on.
    device->live = on != 0;
    return Ok;
}

uint32_t Driver::setPivConfig(ArvexHandle handle, const uint8_t *config)
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    if (!config)
        return BadArgument;
    // Copies exactly ARVEX_PIV_CONFIG_SIZE bytes, so config must hold that many; getDeviceValue
    // serves them back word by word.
    std::memcpy(device->piv.data(), config, ARVEX_PIV_CONFIG_SIZE);
    return Ok;
}

uint32_t Driver::getStreamingGeometry(ArvexHandle handle, uint8_t *geometry)
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    if (!geometry)
        return BadArgument;
    const Format &format = device->active.format;
    // Bytes per pixel come from the whole frame size; a width of 0 gives 0 instead of a division.
    // A 640 by 480 format with bytes() of 614400 gives 2, and the fourth word becomes a 1280-byte
    // line.
    const uint32_t bytesPerPixel = format.width ? format.bytes() / (format.width * format.height) : 0;
    // Cleared first so every byte past the eight words written below reads zero.
    std::memset(geometry, 0, ARVEX_STREAMING_GEOMETRY_SIZE);
    const uint32_t words[] = {format.width,
                              format.height,
                              format.bitsPerPixel,
                              format.width * bytesPerPixel,
                              format.bytes(),
                              format.bitsPerPixel > 16 ? 3u : 1u,
                              kFramesPerSecond,
                              bytesPerPixel};
    // Word i goes little-endian at byte offset 4 * i.
    for (size_t i = 0; i < sizeof(words) / sizeof(words[0]); ++i)
        qToLittleEndian<uint32_t>(words[i], geometry + 4 * i);
    return Ok;
}

}  // namespace sim
