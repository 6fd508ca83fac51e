// The Aravis driver's camera session: GenICam features behind the settings
// record, parameters, device values, status and the camera's user sets.
#include "aravissession.h"

#include "aravisstatus.h"
#include "parameterout.h"
#include "parameters.h"

#include <QtDebug>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace aravis {

namespace {

// Device values with a meaning (docs/aravis.md); other ids are stored.
enum DeviceValueId : uint32_t {
    // Ids 0 to 10 map to camera or session quantities. Ids 25, 30 and 47 report the counters and
    // the last value of the matching entry points. The window from ValuePivBase exposes the PIV
    // config, one 32-bit word per id.
    ValueFrameRate = 0,          // fps, rounded
    ValueFramePeriodUs = 1,
    ValueMemoryMb = 2,
    ValueMemoryFrames = 3,
    ValueTemperature = 4,        // 0.1 degrees C
    ValueExposureUs = 5,
    ValueGainHundredths = 6,
    ValueFrameRateMilli = 7,     // mHz
    ValuePacketSize = 8,         // GigE Vision stream packet size, bytes
    ValueFramesReceived = 9,
    ValueFramesFailed = 10,
    ValueAction25Count = 25,
    ValueLast30 = 30,
    ValueAction47Count = 47,
    ValuePivBase = 0x100,
};
// Only whole 32-bit words get an id, so bytes past the last multiple of four have none.
constexpr uint32_t kPivWords = ARVEX_PIV_CONFIG_SIZE / 4;

// Reserved ids cannot be stored by setDeviceValue. For example, 7 and 30 are reserved, while 11
// and 26 are free.
bool deviceValueReserved(uint32_t id)
{
    return id <= ValueFramesFailed || id == ValueAction25Count || id == ValueLast30
           || id == ValueAction47Count || (id >= ValuePivBase && id < ValuePivBase + kPivWords);
}

// Caps each of the two stored maps (parameters and device values). At the cap, replacing an id
// already stored is still allowed, but a new id gets OutOfRange.
constexpr size_t kMaxStoredValues = 256;

// Negative, zero and NaN give 0, because the negated comparison is true for NaN. For example,
// 29.97 gives 30, and anything past the 32-bit range gives UINT32_MAX.
uint32_t rounded(double value)
{
    if (!(value > 0))
        return 0;
    return uint32_t(std::min(std::lround(value), long(UINT32_MAX)));
}

}  // namespace

// ---- features ----------------------------------------------------------------------

uint32_t Session::failure(GError *error, const char *what)
{
    // Without an error, or with one from another domain, the status stays IoError.
    uint32_t status = IoError;
    if (error && error->domain == ARV_DEVICE_ERROR) {
        switch (error->code) {
        case ARV_DEVICE_ERROR_TIMEOUT:
        case ARV_DEVICE_ERROR_TRANSFER_ERROR:
        // Connection-level errors set `lost`. After that, readActive, getStatus and getDeviceValue
        // stop querying the camera.
        case ARV_DEVICE_ERROR_NOT_CONNECTED:
        case ARV_DEVICE_ERROR_NOT_CONTROLLER:
            status = CameraLost;
            lost = true;
            break;
        case ARV_DEVICE_ERROR_FEATURE_NOT_FOUND:
        case ARV_DEVICE_ERROR_WRONG_FEATURE:
        case ARV_DEVICE_ERROR_PROTOCOL_ERROR_NOT_IMPLEMENTED:
        case ARV_DEVICE_ERROR_PROTOCOL_ERROR_WRITE_PROTECT:
        case ARV_DEVICE_ERROR_PROTOCOL_ERROR_ACCESS_DENIED:
            status = NotSupported;
            break;
        case ARV_DEVICE_ERROR_PROTOCOL_ERROR_BUSY:
            status = Busy;
            break;
        default:
            status = OutOfRange;
            break;
        }
    } else if (error && error->domain == ARV_GC_ERROR) {
        // Errors from the GenICam node layer count as out of range.
        status = OutOfRange;
    }
    qWarning().noquote() << QStringLiteral("Aravis camera %1: %2 failed: %3 (status %4)")
                                .arg(QString::fromUtf8(ident.aravisId), QLatin1String(what),
                                     QString::fromUtf8(error ? error->message : "no detail"))
                                .arg(status);
    // The GError is freed here, so callers hand it over and must not use it afterwards.
    g_clear_error(&error);
    return status;
}

// Any error from the check is dropped, so a failed query reads as an unavailable feature.
bool Session::available(const char *feature)
{
    GError *error = nullptr;
    const bool result = arv_camera_is_feature_available(camera, feature, &error);
    g_clear_error(&error);
    return result;
}

void Session::readIdentity()
{
    // A missing feature, a failed read or a null string gives an empty value; otherwise
    // surrounding whitespace is trimmed.
    auto text = [this](const char *feature) {
        if (!available(feature))
            return QByteArray();
        GError *error = nullptr;
        const char *value = arv_camera_get_string(camera, feature, &error);
        QByteArray result = value ? QByteArray(value).trimmed() : QByteArray();
        g_clear_error(&error);
        return result;
    };
    GError *error = nullptr;
    // Each read clears its error so the next call starts with a null GError; a failure leaves its
    // field empty.
    const char *vendor = arv_camera_get_vendor_name(camera, &error);
    g_clear_error(&error);
    const char *model = arv_camera_get_model_name(camera, &error);
    g_clear_error(&error);
    const char *serial = arv_camera_get_device_serial_number(camera, &error);
    g_clear_error(&error);
    ident.vendor = vendor ? QByteArray(vendor).trimmed() : QByteArray();
    ident.model = model ? QByteArray(model).trimmed() : QByteArray();
    ident.serial = serial ? QByteArray(serial).trimmed() : QByteArray();
    ident.version = text("DeviceFirmwareVersion");
    if (ident.version.isEmpty())
        ident.version = text("DeviceVersion");
    guint count = 0;
    // `offeredFormats` keeps the camera's pixel-format codes for setDepth, validateCameraSettings
    // and queryRange. A null list leaves it empty and maxDepth 0.
    gint64 *formats = arv_camera_dup_available_pixel_formats(camera, &count, &error);
    g_clear_error(&error);
    offeredFormats.assign(formats, formats + (formats ? count : 0));
    g_free(formats);
    const std::vector<uint32_t> depths = servedDepths(offeredFormats);
    // maxDepth is the last depth that servedDepths returns for the offered codes.
    ident.maxDepth = depths.empty() ? 0 : depths.back();
}

void Session::readGeometryLimits()
{
    GError *error = nullptr;
    gint width = 0;
    gint height = 0;
    // Missing sizes fall back to the Width/Height maxima, and negatives are clamped to 0.
    // sensorWidth and sensorHeight then bound validateCameraSettings and queryRange.
    arv_camera_get_sensor_size(camera, &width, &height, &error);
    g_clear_error(&error);
    if (width <= 0 || height <= 0) {
        // No SensorWidth/SensorHeight: the largest Width and Height.
        gint minimum = 0;
        arv_camera_get_width_bounds(camera, &minimum, &width, &error);
        g_clear_error(&error);
        arv_camera_get_height_bounds(camera, &minimum, &height, &error);
        g_clear_error(&error);
    }
    sensorWidth = uint32_t(std::max(width, 0));
    sensorHeight = uint32_t(std::max(height, 0));
    ident.maxWidth = sensorWidth;
    ident.maxHeight = sensorHeight;
}

// Reads the region, pixel format, exposure, gain, trigger and frame rate into a fresh Settings. As
// a side effect it also updates `format` and ident.framesPerSecond.
sim::Settings Session::readActive()
{
    // A camera that stopped answering would make every read wait for its
    // time-out: what was last read stands.
    if (lost)
        return active;
    sim::Settings settings;
    GError *error = nullptr;
    gint x = 0, y = 0, width = 0, height = 0;
    arv_camera_get_region(camera, &x, &y, &width, &height, &error);
    // A region error that does not lose the camera is logged, and the read goes on with the values
    // as they stand after the call.
    if (error) {
        failure(error, "reading the region");
        if (lost)
            return active;
    }
    const uint32_t code = uint32_t(arv_camera_get_pixel_format(camera, &error));
    if (error)
        failure(error, "reading the pixel format");
    // A code that pixelLayout does not know gives a default PixelLayout, so the record's depth
    // comes from that default.
    const auto layout = pixelLayout(code);
    format.width = uint32_t(std::max(width, 0));
    format.height = uint32_t(std::max(height, 0));
    format.layout = layout ? *layout : PixelLayout{};
    settings.format = {format.width, format.height, format.layout.bitsPerPixel};
    // Exposure and gain are rounded to whole units; for example, 1999.6 us becomes 2000. A feature
    // the camera lacks keeps the Settings default.
    if (arv_camera_is_exposure_time_available(camera, &error))
        settings.exposureUs = rounded(arv_camera_get_exposure_time(camera, &error));
    g_clear_error(&error);
    if (arv_camera_is_gain_available(camera, &error))
        settings.gainDb = rounded(arv_camera_get_gain(camera, &error));
    g_clear_error(&error);
    settings.triggerMode = triggerMode();
    // Without a frame-rate feature the rate is 0, which getParameter's sensor block and
    // getStreamingGeometry pass on.
    if (arv_camera_is_frame_rate_available(camera, &error))
        settings.frameRate = rounded(arv_camera_get_frame_rate(camera, &error));
    else
        settings.frameRate = 0;
    g_clear_error(&error);
    ident.framesPerSecond = settings.frameRate;
    return settings;
}

// Worked case: a request of 1500 arrives with bounds 16 to 1280 because OffsetX is nonzero. The
// offset is set to 0 and the bounds become 16 to 1920. With increment 8, the camera gets 16 +
// (1484 / 8) * 8 = 1496.
uint32_t Session::setWidthOrHeight(const char *feature, uint32_t value)
{
    GError *error = nullptr;
    gint64 minimum = 0, maximum = 0;
    arv_camera_get_integer_bounds(camera, feature, &minimum, &maximum, &error);
    if (error)
        return failure(error, "reading the size bounds");
    // Any feature other than "Width" uses OffsetY.
    const char *offset = std::strcmp(feature, "Width") == 0 ? "OffsetX" : "OffsetY";
    if (int64_t(value) > maximum && available(offset)) {
        // The offset narrows the range: start the region at the sensor's edge.
        arv_camera_set_integer(camera, offset, 0, &error);
        g_clear_error(&error);
        arv_camera_get_integer_bounds(camera, feature, &minimum, &maximum, &error);
        g_clear_error(&error);
    }
    // An out-of-range request fails without setting the size, but an offset already reset above
    // stays at 0.
    if (int64_t(value) < minimum || int64_t(value) > maximum)
        return OutOfRange;
    const gint64 step = std::max<gint64>(1, arv_camera_get_integer_increment(camera, feature, &error));
    g_clear_error(&error);
    // The camera's increment decides: the nearest allowed size not above the request.
    const gint64 allowed = minimum + (gint64(value) - minimum) / step * step;
    arv_camera_set_integer(camera, feature, allowed, &error);
    return error ? failure(error, feature) : uint32_t(Ok);
}

uint32_t Session::setDepth(uint32_t bitsPerPixel)
{
    // choosePixelFormat picks among the codes the camera offered; if none matches the depth, the
    // result is OutOfRange before the camera is touched.
    const auto code = choosePixelFormat(bitsPerPixel, offeredFormats);
    if (!code)
        return OutOfRange;
    GError *error = nullptr;
    arv_camera_set_pixel_format(camera, ArvPixelFormat(*code), &error);
    return error ? failure(error, "setting the pixel format") : uint32_t(Ok);
}

uint32_t Session::setExposureUs(double us)
{
    GError *error = nullptr;
    if (!arv_camera_is_exposure_time_available(camera, &error)) {
        g_clear_error(&error);
        return NotSupported;
    }
    double minimum = 0, maximum = 0;
    arv_camera_get_exposure_time_bounds(camera, &minimum, &maximum, &error);
    g_clear_error(&error);
    // The range is enforced only when the camera reports one (maximum above minimum). Failed
    // bounds leave both at 0, so the camera alone judges the value. setFrameRate and setGain
    // follow the same rule.
    if (maximum > minimum && (us < minimum || us > maximum))
        return OutOfRange;
    arv_camera_set_exposure_time(camera, us, &error);
    return error ? failure(error, "setting the exposure time") : uint32_t(Ok);
}

uint32_t Session::setFrameRate(double fps)
{
    GError *error = nullptr;
    if (!arv_camera_is_frame_rate_available(camera, &error)) {
        g_clear_error(&error);
        return NotSupported;
    }
    double minimum = 0, maximum = 0;
    arv_camera_get_frame_rate_bounds(camera, &minimum, &maximum, &error);
    g_clear_error(&error);
    if (maximum > minimum && (fps < minimum || fps > maximum))
        return OutOfRange;
    arv_camera_set_frame_rate(camera, fps, &error);
    return error ? failure(error, "setting the frame rate") : uint32_t(Ok);
}

uint32_t Session::setGain(double gain)
{
    GError *error = nullptr;
    if (!arv_camera_is_gain_available(camera, &error)) {
        g_clear_error(&error);
        return NotSupported;
    }
    double minimum = 0, maximum = 0;
    arv_camera_get_gain_bounds(camera, &minimum, &maximum, &error);
    g_clear_error(&error);
    if (maximum > minimum && (gain < minimum || gain > maximum))
        return OutOfRange;
    arv_camera_set_gain(camera, gain, &error);
    return error ? failure(error, "setting the gain") : uint32_t(Ok);
}

// Maps the camera to the driver's codes: 0 when TriggerMode is missing or not On, 2 for a Software
// source, and 1 for any other source.
uint32_t Session::triggerMode()
{
    if (!available("TriggerMode"))
        return 0;
    GError *error = nullptr;
    const char *mode = arv_camera_get_string(camera, "TriggerMode", &error);
    const bool on = mode && std::strcmp(mode, "On") == 0;
    g_clear_error(&error);
    if (!on)
        return 0;
    const char *source = arv_camera_get_trigger_source(camera, &error);
    const bool software = source && std::strcmp(source, "Software") == 0;
    g_clear_error(&error);
    return software ? 2 : 1;
}

uint32_t Session::setTriggerMode(uint32_t mode)
{
    GError *error = nullptr;
    // Only 0 (off), 1 (external) and 2 (software) exist. Mode 0 on a camera without TriggerMode
    // returns Ok without touching the camera.
    if (mode > 2)
        return OutOfRange;
    if (mode == 0) {
        if (available("TriggerMode"))
            arv_camera_clear_triggers(camera, &error);
        return error ? failure(error, "switching the trigger off") : uint32_t(Ok);
    }
    if (!available("TriggerMode"))
        return NotSupported;
    QByteArray source = "Software";
    if (mode == 1) {
        // External: the camera's first trigger source that is not software.
        guint count = 0;
        const char **sources = arv_camera_dup_available_trigger_sources(camera, &count, &error);
        g_clear_error(&error);
        source.clear();
        // The loop ends at the first source not named Software, so Software, Line0, Line1 gives
        // Line0. A list holding only Software is NotSupported.
        for (guint i = 0; sources && i < count && source.isEmpty(); ++i) {
            if (std::strcmp(sources[i], "Software") != 0)
                source = sources[i];
        }
        g_free(sources);
        if (source.isEmpty())
            return NotSupported;
    }
    arv_camera_set_trigger(camera, source.constData(), &error);
    return error ? failure(error, "setting the trigger") : uint32_t(Ok);
}

// Picks the first UserSetSelector entry other than Default, then runs UserSetSave or UserSetLoad
// on it. For example, Default, UserSet1, UserSet2 selects UserSet1. A camera listing only Default
// gets NotSupported.
uint32_t Session::userSet(bool save)
{
    const char *command = save ? "UserSetSave" : "UserSetLoad";
    if (!available("UserSetSelector") || !available(command)) {
        qWarning().noquote() << QStringLiteral("Aravis camera %1 has no user sets: settings %2 "
                                               "flash refused")
                                    .arg(QString::fromUtf8(ident.aravisId),
                                         save ? QStringLiteral("to") : QStringLiteral("from"));
        return NotSupported;
    }
    GError *error = nullptr;
    guint count = 0;
    const char **entries =
        arv_camera_dup_available_enumerations_as_strings(camera, "UserSetSelector", &count, &error);
    g_clear_error(&error);
    // The first user set that is not the factory default.
    QByteArray chosen;
    for (guint i = 0; entries && i < count && chosen.isEmpty(); ++i) {
        if (std::strcmp(entries[i], "Default") != 0)
            chosen = entries[i];
    }
    g_free(entries);
    if (chosen.isEmpty())
        return NotSupported;
    arv_camera_set_string(camera, "UserSetSelector", chosen.constData(), &error);
    if (error)
        return failure(error, "selecting the user set");
    arv_camera_execute_command(camera, command, &error);
    return error ? failure(error, command) : uint32_t(Ok);
}

// ---- settings record ---------------------------------------------------------------

void Session::writeRecord(uint8_t *record) { sim::encodeSettings(active, record); }

// Takes `frames` while the caller holds `control`, which is the permitted order. A running grab or
// write-to-disk blocks any format change.
bool Session::formatLocked()
{
    std::lock_guard<std::mutex> lock(frames);
    return grabbing || recorderActive;
}

RawFileHeader Session::recordingHeader() const
{
    // The header describes the current frame format. The source model is 0, and the serial is
    // reduced to one word by serialWord.
    RawFileHeader header = makeRawFileHeader(format.width, format.height, format.layout.bitsPerPixel);
    header.sourceModel = 0;
    header.sourceSerial = serialWord(ident.serial);
    header.sourceDeviceId = ident.deviceId;
    return header;
}

// An unchanged format returns Ok without stopping the acquisition. Otherwise depth, width and
// height are set in that order with the acquisition stopped, and the first failure skips the rest.
uint32_t Session::applyFormat(const sim::Settings &wanted)
{
    const sim::Format &now = active.format;
    if (wanted.format == now)
        return Ok;
    if (formatLocked())
        return Busy;
    return withAcquisitionStopped([&] {
        uint32_t status = Ok;
        if (wanted.format.bitsPerPixel != now.bitsPerPixel)
            status = setDepth(wanted.format.bitsPerPixel);
        if (status == Ok && wanted.format.width != now.width)
            status = setWidthOrHeight("Width", wanted.format.width);
        if (status == Ok && wanted.format.height != now.height)
            status = setWidthOrHeight("Height", wanted.format.height);
        return status;
    });
}

// Sets only the fields that differ, in the order exposure, gain, trigger, frame rate, stopping at
// the first failure. `active` is re-read afterwards either way, so it holds what the camera
// accepted.
uint32_t Session::applyExtras(const sim::Settings &wanted)
{
    uint32_t status = Ok;
    if (wanted.exposureUs != active.exposureUs)
        status = setExposureUs(wanted.exposureUs);
    if (status == Ok && wanted.gainDb != active.gainDb)
        status = setGain(wanted.gainDb);
    if (status == Ok && wanted.triggerMode != active.triggerMode)
        status = setTriggerMode(wanted.triggerMode);
    if (status == Ok && wanted.frameRate != active.frameRate)
        status = setFrameRate(wanted.frameRate);
    active = readActive();
    return status;
}

uint32_t Session::applyAll(const sim::Settings &wanted)
{
    // The extras run even when the format failed. The format's status is reported first; the
    // extras' status only when the format succeeded.
    const uint32_t formatStatus = applyFormat(wanted);
    const uint32_t extraStatus = applyExtras(wanted);
    return formatStatus != Ok ? formatStatus : extraStatus;
}

// The record gets `active` as last read; the camera is not queried.
uint32_t Session::readDefaultSettings(uint8_t *record)
{
    Lock lock(control);
    if (const uint32_t status = usable())
        return status;
    if (!sim::settingsRecordValid(record))
        return BadArgument;
    // A camera's defaults are what it runs with when opened (its own power-on
    // or user-set state); the driver changes nothing here.
    writeRecord(record);
    return Ok;
}

uint32_t Session::readCameraSettings(uint8_t *record)
{
    Lock lock(control);
    if (const uint32_t status = usable())
        return status;
    if (!sim::settingsRecordValid(record))
        return BadArgument;
    // Re-reads the camera first; when the camera is lost, readActive returns the last values.
    active = readActive();
    writeRecord(record);
    return Ok;
}

uint32_t Session::refreshCameraSettings(uint8_t *record)
{
    Lock lock(control);
    if (const uint32_t status = usable())
        return status;
    if (!sim::settingsRecordValid(record))
        return BadArgument;
    // The record is overwritten with what the camera ended with, even when applying failed.
    const uint32_t status = applyAll(sim::decodeSettings(record));
    writeRecord(record);
    return status;
}

uint32_t Session::validateCameraSettings(uint8_t *record)
{
    Lock lock(control);
    if (const uint32_t status = usable())
        return status;
    if (!sim::settingsRecordValid(record))
        return BadArgument;
    // Checks only the depth against the served depths and the size against the sensor. Exposure,
    // gain, trigger and rate are not checked, and nothing is applied.
    const sim::Settings wanted = sim::decodeSettings(record);
    const std::vector<uint32_t> depths = servedDepths(offeredFormats);
    const bool depthOk = std::find(depths.begin(), depths.end(), wanted.format.bitsPerPixel) != depths.end();
    const bool sizeOk = wanted.format.width >= 1 && wanted.format.width <= sensorWidth
                        && wanted.format.height >= 1 && wanted.format.height <= sensorHeight;
    return depthOk && sizeOk ? Ok : BadArgument;
}

// Width and Height report the sensor size as both maximum and default, not the current bound.
// Depth has step 0 and a value list, trigger mode reports 0 as its default, and every setting
// reads as writable.
uint32_t Session::queryRange(uint32_t id, uint32_t selector, uint32_t *out)
{
    GError *error = nullptr;
    double minimum = 0, maximum = 0, current = 0;
    double step = 1;
    bool writable = true;
    std::vector<uint32_t> values;
    switch (id) {
    case SettingBitsPerPixel:
        values = servedDepths(offeredFormats);
        if (values.empty())
            return NotSupported;
        minimum = values.front();
        maximum = values.back();
        current = active.format.bitsPerPixel;
        step = 0;
        break;
    case SettingWidth:
    case SettingHeight: {
        const char *feature = id == SettingWidth ? "Width" : "Height";
        gint64 low = 0, high = 0;
        arv_camera_get_integer_bounds(camera, feature, &low, &high, &error);
        g_clear_error(&error);
        minimum = double(low);
        maximum = double(id == SettingWidth ? sensorWidth : sensorHeight);
        step = double(std::max<gint64>(1, arv_camera_get_integer_increment(camera, feature, &error)));
        g_clear_error(&error);
        current = maximum;
        break;
    }
    case SettingExposureUs:
        if (!arv_camera_is_exposure_time_available(camera, &error))
            return NotSupported;
        arv_camera_get_exposure_time_bounds(camera, &minimum, &maximum, &error);
        current = active.exposureUs;
        break;
    case SettingGainDb:
        if (!arv_camera_is_gain_available(camera, &error))
            return NotSupported;
        arv_camera_get_gain_bounds(camera, &minimum, &maximum, &error);
        current = active.gainDb;
        break;
    case SettingTriggerMode:
        minimum = 0;
        maximum = available("TriggerMode") ? 2 : 0;
        current = 0;
        break;
    case SettingFrameRate:
        if (!arv_camera_is_frame_rate_available(camera, &error))
            return NotSupported;
        arv_camera_get_frame_rate_bounds(camera, &minimum, &maximum, &error);
        current = active.frameRate;
        break;
    default:
        return BadArgument;
    }
    g_clear_error(&error);
    switch (selector) {
    // Minimum is rounded up and clamped at 0; maximum is rounded down and clamped to 32 bits. For
    // example, exposure bounds of 10.5 to 1e6 give 11 and 1000000.
    case sim::QueryMinimum: *out = uint32_t(std::ceil(std::max(minimum, 0.0))); return Ok;
    case sim::QueryMaximum: *out = uint32_t(std::min(std::floor(maximum), double(UINT32_MAX))); return Ok;
    case sim::QueryDefault: *out = rounded(current); return Ok;
    case sim::QueryStep: *out = uint32_t(step); return Ok;
    case sim::QueryWritable: *out = writable ? 1 : 0; return Ok;
    case sim::QueryValueCount: *out = uint32_t(values.size()); return Ok;
    default:
        break;
    }
    // QueryValueBase + i returns the i-th served depth. Only the depth query has a list, so for
    // other ids these selectors are BadArgument.
    if (selector >= sim::QueryValueBase && selector - sim::QueryValueBase < values.size()) {
        *out = values[selector - sim::QueryValueBase];
        return Ok;
    }
    return BadArgument;
}

uint32_t Session::querySetting(uint32_t id, uint32_t selector, uint32_t *out)
{
    Lock lock(control);
    if (const uint32_t status = usable())
        return status;
    if (!out)
        return BadArgument;
    return queryRange(id, selector, out);
}

uint32_t Session::getSetting(const uint8_t *record, uint32_t id, uint32_t *out)
{
    // Reads the field from the caller's record, not the camera. It needs only an open session, so
    // it also works on a lost camera.
    Lock lock(control);
    if (closed)
        return BadHandle;
    const int offset = sim::settingOffset(id);
    if (!sim::settingsRecordValid(record) || !out || offset < 0)
        return BadArgument;
    *out = qFromLittleEndian<uint32_t>(record + offset);
    return Ok;
}

uint32_t Session::setSetting(uint8_t *record, uint32_t id, uint32_t value)
{
    Lock lock(control);
    if (const uint32_t status = usable())
        return status;
    if (!sim::settingsRecordValid(record))
        return BadArgument;
    // Starts from `active`, so the record's other fields are ignored and only the one setting
    // changes.
    sim::Settings wanted = active;
    switch (id) {
    case SettingBitsPerPixel: wanted.format.bitsPerPixel = value; break;
    case SettingWidth: wanted.format.width = value; break;
    case SettingHeight: wanted.format.height = value; break;
    case SettingExposureUs: wanted.exposureUs = value; break;
    case SettingGainDb: wanted.gainDb = value; break;
    case SettingTriggerMode: wanted.triggerMode = value; break;
    case SettingFrameRate: wanted.frameRate = value; break;
    default:
        return BadArgument;
    }
    const uint32_t status = applyAll(wanted);
    // What the camera decided is what the record says.
    writeRecord(record);
    return status;
}

uint32_t Session::readSettingsFromFlash(uint8_t *record)
{
    Lock lock(control);
    if (const uint32_t status = usable())
        return status;
    if (!sim::settingsRecordValid(record))
        return BadArgument;
    // Loading a user set goes through the format path: it is refused during a grab or
    // write-to-disk and runs with the acquisition stopped.
    if (formatLocked())
        return Busy;
    const uint32_t status = withAcquisitionStopped([this] { return userSet(false); });
    // The record is written from `active` even when loading failed.
    writeRecord(record);
    return status;
}

uint32_t Session::writeSettingsToFlash(uint8_t *record)
{
    // Unlike loading, this neither checks for a running grab nor stops the acquisition; the record
    // is only validated, not read.
    Lock lock(control);
    if (const uint32_t status = usable())
        return status;
    if (!sim::settingsRecordValid(record))
        return BadArgument;
    // The user set stores what the camera runs with, which the record mirrors.
    return userSet(true);
}

// ---- parameters, status, small values ----------------------------------------------

uint32_t Session::getParameter(uint32_t id, void *out1, void *out2)
{
    // Fixed ids are answered from session state and also work on a lost camera. Any other id
    // returns the pair stored by setParameter, or NotFound.
    Lock lock(control);
    if (closed)
        return BadHandle;
    if (!out1)
        return BadArgument;
    switch (id) {
    case kParameterMaxWidth:
        putParameterNumber(out1, sensorWidth);
        putParameterNumber(out2, 0);
        return Ok;
    case kParameterMaxHeight:
        putParameterNumber(out1, sensorHeight);
        putParameterNumber(out2, 0);
        return Ok;
    case kParameterCalibration:
        putParameterNumber(out1, calibrated ? 1 : 0);
        putParameterNumber(out2, 0);
        return Ok;
    case kParameterDescription: {
        // For example, vendor A, model B and serial 7 give "A B, serial 7". Trimming drops the
        // space that an empty vendor or model leaves at an end.
        QByteArray text = ident.vendor + ' ' + ident.model;
        if (!ident.serial.isEmpty())
            text += ", serial " + ident.serial;
        putParameterText(out1, text.trimmed());
        return Ok;
    }
    case kParameterDriverVersion:
        putParameterText(out1, QByteArrayLiteral("Arvex Aravis driver 1.0 (Aravis ")
                          + QByteArray::number(arv_get_major_version()) + '.'
                          + QByteArray::number(arv_get_minor_version()) + '.'
                          + QByteArray::number(arv_get_micro_version()) + ')');
        return Ok;
    case kParameterSensorBlock: {
        uint8_t *block = static_cast<uint8_t *>(out1);
        std::memset(block, 0, kSensorBlockSize);
        // Six little-endian words sit at the block's start: sensor width, height, max depth, frame
        // rate, memory in MiB (536870912 bytes gives 512) and the serial word. The rest of
        // kSensorBlockSize stays 0.
        const uint32_t words[6] = {sensorWidth,    sensorHeight, ident.maxDepth, active.frameRate,
                                   uint32_t(memory.bytes() >> 20), serialWord(ident.serial)};
        for (int i = 0; i < 6; ++i)
            qToLittleEndian<uint32_t>(words[i], block + 4 * i);
        return Ok;
    }
    default:
        break;
    }
    const auto it = parameters.find(id);
    if (it == parameters.end())
        return NotFound;
    putParameterNumber(out1, it->second.first);
    putParameterNumber(out2, it->second.second);
    return Ok;
}

uint32_t Session::setParameter(uint32_t id, uint32_t value1, uint32_t value2)
{
    Lock lock(control);
    if (closed)
        return BadHandle;
    // Fixed ids are computed, so writing them is NotSupported.
    if (id == kParameterMaxWidth || id == kParameterMaxHeight || id == kParameterCalibration
        || id == kParameterDescription || id == kParameterSensorBlock || id == kParameterDriverVersion)
        return NotSupported;
    if (!parameters.count(id) && parameters.size() >= kMaxStoredValues)
        return OutOfRange;
    parameters[id] = {value1, value2};
    return Ok;
}

uint32_t Session::getStatus(uint32_t *words[6])
{
    Lock lock(control);
    if (closed)
        return BadHandle;
    uint32_t values[6] = {};
    // Word 0 holds flags, 1 the frames recorded in memory, 2 the memory capacity in frames of the
    // current format, 3 the live counter, 4 the frames of the last write-to-disk, and 5 the
    // temperature in tenths of a degree.
    values[0] = kStatusOpen | (live ? kStatusLive : 0) | (calibrated ? kStatusCalibrated : 0)
                | (lost ? kStatusCameraLost : 0);
    {
        // `frames` is taken inside `control`, the allowed order.
        std::lock_guard<std::mutex> frameLock(frames);
        values[0] |= (grabbing ? kStatusGrabbing : 0) | (recorderActive ? kStatusWritingToDisk : 0);
        values[1] = recording.recorded;
        values[2] = memory.capacity(format.bytes());
        values[3] = liveCounter;
    }
    values[4] = w2dFrames;
    // The temperature stays 0 when the camera is lost, the feature is missing, the read fails or
    // the value is below zero. For example, 41.26 C gives 413.
    if (!lost && available("DeviceTemperature")) {
        GError *error = nullptr;
        const double celsius = arv_camera_get_float(camera, "DeviceTemperature", &error);
        if (!error)
            values[5] = uint32_t(std::max(0L, std::lround(celsius * 10)));
        g_clear_error(&error);
    }
    for (int i = 0; i < 6; ++i) {
        if (words[i])
            *words[i] = values[i];
    }
    return Ok;
}

uint32_t Session::getDeviceValue(uint32_t id, uint32_t *out)
{
    Lock lock(control);
    if (closed)
        return BadHandle;
    if (!out)
        return BadArgument;
    GError *error = nullptr;
    // Checks the read's error after the fact, then scales and rounds; a negative reading gives 0.
    auto camerasOwn = [&](double value, double scale) {
        if (error)
            return failure(error, "reading a device value");
        *out = rounded(value * scale);
        return uint32_t(Ok);
    };
    switch (id) {
    case ValueFrameRate:
    case ValueFramePeriodUs:
    case ValueFrameRateMilli: {
        if (lost)
            return CameraLost;
        if (!arv_camera_is_frame_rate_available(camera, &error)) {
            g_clear_error(&error);
            return NotSupported;
        }
        const double fps = arv_camera_get_frame_rate(camera, &error);
        // For example, 25 fps gives a period of 40000 us and a rate of 25000 mHz; a zero rate
        // gives 0.
        if (id == ValueFramePeriodUs)
            return camerasOwn(fps > 0 ? 1e6 / fps : 0, 1);
        return camerasOwn(fps, id == ValueFrameRateMilli ? 1000 : 1);
    }
    // Memory, counters and stored values come from the session and answer even on a lost camera.
    case ValueMemoryMb: *out = uint32_t(memory.bytes() >> 20); return Ok;
    case ValueMemoryFrames: *out = memory.capacity(format.bytes()); return Ok;
    case ValueTemperature:
        if (lost)
            return CameraLost;
        if (!available("DeviceTemperature"))
            return NotSupported;
        return camerasOwn(arv_camera_get_float(camera, "DeviceTemperature", &error), 10);
    case ValueExposureUs:
        if (lost)
            return CameraLost;
        if (!arv_camera_is_exposure_time_available(camera, &error)) {
            g_clear_error(&error);
            return NotSupported;
        }
        return camerasOwn(arv_camera_get_exposure_time(camera, &error), 1);
    case ValueGainHundredths:
        if (lost)
            return CameraLost;
        if (!arv_camera_is_gain_available(camera, &error)) {
            g_clear_error(&error);
            return NotSupported;
        }
        return camerasOwn(arv_camera_get_gain(camera, &error), 100);
    // Packet size exists only on GigE Vision cameras; others get NotSupported before the lost
    // check.
    case ValuePacketSize:
        if (!isGigE)
            return NotSupported;
        if (lost)
            return CameraLost;
        return camerasOwn(arv_camera_gv_get_packet_size(camera, &error), 1);
    case ValueFramesReceived:
    case ValueFramesFailed: {
        std::lock_guard<std::mutex> frameLock(frames);
        *out = uint32_t(id == ValueFramesReceived ? framesReceived : framesFailed);
        return Ok;
    }
    case ValueAction25Count: *out = action25; return Ok;
    case ValueLast30: *out = value30; return Ok;
    case ValueAction47Count: *out = action47; return Ok;
    default:
        break;
    }
    // PIV words are little-endian. For example, id 0x102, when inside the window, reads bytes 8 to
    // 11 of the last config set.
    if (id >= ValuePivBase && id < ValuePivBase + kPivWords) {
        *out = qFromLittleEndian<uint32_t>(piv.data() + 4 * (id - ValuePivBase));
        return Ok;
    }
    const auto it = deviceValues.find(id);
    if (it == deviceValues.end())
        return NotFound;
    *out = it->second;
    return Ok;
}

uint32_t Session::setDeviceValue(uint32_t id, uint32_t value)
{
    Lock lock(control);
    if (closed)
        return BadHandle;
    // These ids write to the camera and are refused once it is lost.
    const bool cameraValue = id == ValueFrameRate || id == ValueFramePeriodUs || id == ValueExposureUs
                             || id == ValueGainHundredths || id == ValueFrameRateMilli
                             || id == ValuePacketSize;
    if (cameraValue && lost)
        return CameraLost;
    uint32_t status = Ok;
    switch (id) {
    case ValueFrameRate: status = setFrameRate(value); break;
    // For example, 29970 mHz sets 29.97 fps, a period of 40000 us sets 25 fps (a period of 0 is
    // OutOfRange), and gain 250 sets 2.5.
    case ValueFrameRateMilli: status = setFrameRate(value / 1000.0); break;
    case ValueFramePeriodUs: status = value ? setFrameRate(1e6 / value) : uint32_t(OutOfRange); break;
    case ValueExposureUs: status = setExposureUs(value); break;
    case ValueGainHundredths: status = setGain(value / 100.0); break;
    case ValuePacketSize:
        if (!isGigE)
            return NotSupported;
        if (formatLocked())
            return Busy;
        // The stream's packets are fixed while it runs.
        status = withAcquisitionStopped([&] {
            GError *error = nullptr;
            arv_camera_gv_set_packet_size(camera, gint(value), &error);
            return error ? failure(error, "setting the packet size") : uint32_t(Ok);
        });
        break;
    default:
        // Reserved read-only ids (memory, temperature, frame counters, action counts, value 30 and
        // the PIV words) cannot be overwritten here.
        if (deviceValueReserved(id))
            return NotSupported;
        if (!deviceValues.count(id) && deviceValues.size() >= kMaxStoredValues)
            return OutOfRange;
        deviceValues[id] = value;
        return Ok;
    }
    // Re-reads so that `active` and later records reflect what the camera settled on; the packet
    // size is not part of Settings.
    if (cameraValue && id != ValuePacketSize)
        active = readActive();
    return status;
}

uint32_t Session::deviceAction(unsigned ordinal)
{
    Lock lock(control);
    if (closed)
        return BadHandle;
    // Any ordinal other than 25 counts as 47.
    if (ordinal == 25)
        ++action25;
    else
        ++action47;
    return Ok;
}

uint32_t Session::deviceValue30(uint32_t value)
{
    // The value is only stored and read back as device value 30.
    Lock lock(control);
    if (closed)
        return BadHandle;
    value30 = value;
    return Ok;
}

uint32_t Session::resetDevice()
{
    // Refused during a grab or write-to-disk. Clears the live flag, the live counter, the memory
    // recording, the stored parameters and the device values, and bumps grabGeneration. The
    // camera, action counts, value 30 and PIV config are kept.
    Lock lock(control);
    if (closed)
        return BadHandle;
    std::lock_guard<std::mutex> frameLock(frames);
    if (grabbing || recorderActive)
        return Busy;
    live = false;
    liveCounter = 0;
    recording = MemoryRecording();
    ++grabGeneration;
    parameters.clear();
    deviceValues.clear();
    return Ok;
}

uint32_t Session::setLive(uint32_t on)
{
    Lock lock(control);
    if (closed)
        return BadHandle;
    // The acquisition runs from open to close; live mode is the client's flag.
    live = on != 0;
    return Ok;
}

uint32_t Session::setPivConfig(const uint8_t *config)
{
    Lock lock(control);
    if (closed)
        return BadHandle;
    if (!config)
        return BadArgument;
    // Copies exactly ARVEX_PIV_CONFIG_SIZE bytes, so the caller's buffer must hold that many.
    std::memcpy(piv.data(), config, ARVEX_PIV_CONFIG_SIZE);
    return Ok;
}

uint32_t Session::getStreamingGeometry(uint8_t *geometry)
{
    Lock lock(control);
    if (closed)
        return BadHandle;
    if (!geometry)
        return BadArgument;
    const uint32_t bytes = uint32_t(format.bytes());
    const uint32_t pixels = format.width * format.height;
    // Bytes per pixel is the whole frame size over the pixel count, rounded down. For example, 640
    // by 480 at 614400 bytes gives 2 and a row of 1280 bytes; an empty format gives 0.
    const uint32_t bytesPerPixel = pixels ? bytes / pixels : 0;
    std::memset(geometry, 0, ARVEX_STREAMING_GEOMETRY_SIZE);
    // The words are width, height, bits per pixel, row bytes, frame bytes, 3 above 16 bits or else
    // 1, frame rate, and bytes per pixel. The rest of the geometry stays 0.
    const uint32_t words[] = {format.width,
                              format.height,
                              format.layout.bitsPerPixel,
                              format.width * bytesPerPixel,
                              bytes,
                              format.layout.bitsPerPixel > 16 ? 3u : 1u,
                              active.frameRate,
                              bytesPerPixel};
    for (size_t i = 0; i < sizeof(words) / sizeof(words[0]); ++i)
        qToLittleEndian<uint32_t>(words[i], geometry + 4 * i);
    return Ok;
}

uint32_t Session::calibrate(ArvexCalibrationCallback callback, void *context)
{
    {
        Lock lock(control);
        if (const uint32_t status = usable())
            return status;
        // The flag is set under the lock before the callback, so getParameter and getStatus report
        // it from then on.
        calibrated = true;
    }
    // A GenICam camera has nothing to calibrate here: done at once, 1 of 1,
    // reported on the caller's thread with no lock held.
    if (callback)
        callback(context, 1, 1);
    return Ok;
}

}  // namespace aravis
