// arvex::Session: parameters, settings, status, memory recording,
// calibration, write-to-disk and saving raw files.
#include "sessionimpl.h"

#include "answerform.h"
#include "protocol.h"
#include "w2drequests.h"

namespace arvex {

namespace {

constexpr int kGeometryWords = int(kGeometryBytes / 4);  // all follow, whatever the value length says
// This ties kGeometryBytes to the 16-element array that geometry() returns. A different size stops
// the build instead of leaving words unfilled or out of range.
static_assert(kGeometryWords == 16, "the API hands out 16 words");

struct NamedSetting {
    const char *name;
    uint32_t id;
};
// These are the names the string overloads accept. Matching is exact and case-sensitive, and
// settingNames lists them in this order.
constexpr NamedSetting kNamedSettings[] = {
    {"bits", SettingBitsPerPixel}, {"width", SettingWidth}, {"height", SettingHeight}};

// The message lists the three names by hand, so it has to change along with kNamedSettings.
Error unknownSetting(const std::string &name)
{
    return makeError(ErrorKind::InvalidArgument,
                     QStringLiteral("\"%1\" is not a setting name (bits, width, height)")
                         .arg(QString::fromStdString(name)));
}

}  // namespace

// The reply's first two values become the ParameterValue pair, and an error from ask is passed on
// unchanged.
Result<ParameterValue> Session::getParameter(uint32_t id)
{
    const auto reply = d->ask(CMD_GET_PARAMETER, {id});
    if (!reply)
        return reply.error();
    const CommandReply values = reply->command();
    return ParameterValue{values.value(0), values.value(1)};
}

Result<std::vector<uint8_t>> Session::getParameterBytes(uint32_t id)
{
    const auto reply = d->ask(CMD_GET_PARAMETER, {id});
    if (!reply)
        return reply.error();
    const CommandReply values = reply->command();
    // The copy never goes past kCommandValueSize bytes, even when the reply's valueLength claims
    // more.
    const uint32_t length = std::min<uint32_t>(values.valueLength, kCommandValueSize);
    return std::vector<uint8_t>(values.values, values.values + length);
}

Result<std::string> Session::getTextParameter(uint32_t id)
{
    // Non-text ids are refused here, before anything is sent, with InvalidArgument.
    if (::parameterValue(id) != ::ParameterValue::Text)
        return makeError(ErrorKind::InvalidArgument,
                         QStringLiteral("parameter %1 is not a text (%2 and %3 are)")
                             .arg(id)
                             .arg(kParameterDescription)
                             .arg(kParameterDriverVersion));
    const auto bytes = getParameterBytes(id);
    if (!bytes)
        return bytes.error();
    // Each byte becomes one Latin-1 character, and zero bytes within the value length are kept as
    // characters too.
    return QString::fromLatin1(reinterpret_cast<const char *>(bytes->data()), int(bytes->size()))
        .toStdString();
}

Status Session::setParameter(uint32_t id, uint32_t value)
{
    return d->acknowledged(CMD_SET_PARAMETER, {id, value});
}

// This is a linear search of the three names. A name that is unknown or cased differently gives
// nullopt.
std::optional<uint32_t> Session::settingId(const std::string &name)
{
    for (const NamedSetting &s : kNamedSettings) {
        if (name == s.name)
            return s.id;
    }
    return std::nullopt;
}

std::vector<std::string> Session::settingNames()
{
    std::vector<std::string> out;
    for (const NamedSetting &s : kNamedSettings)
        out.emplace_back(s.name);
    return out;
}

Result<uint32_t> Session::getSetting(uint32_t id) { return d->word(CMD_GET_SETTING, {id}); }

Result<uint32_t> Session::getSetting(const std::string &name)
{
    const auto id = settingId(name);
    if (!id)
        return unknownSetting(name);
    return getSetting(*id);
}

Status Session::setSetting(uint32_t id, uint32_t value)
{
    return d->acknowledged(CMD_SET_SETTING, {id, value});
}

Result<AppliedSetting> Session::applySetting(uint32_t id, uint32_t value)
{
    // The server acknowledges whatever the camera decided: only the value
    // read back after the refresh says what it holds.
    if (Status set = setSetting(id, value); !set)
        return set.error();
    // Each step runs only if the one before it succeeded. A failure after the set leaves the
    // camera possibly changed even though an error is returned.
    const auto bytes = refreshSettings();
    if (!bytes)
        return bytes.error();
    const auto now = getSetting(id);
    if (!now)
        return now.error();
    // The result holds the refresh word as well. For example, asking for width 1000 where the
    // camera settles on 992 gives requested 1000 and held 992.
    return AppliedSetting{id, value, *now, *bytes};
}

Result<AppliedSetting> Session::applySetting(const std::string &name, uint32_t value)
{
    const auto id = settingId(name);
    if (!id)
        return unknownSetting(name);
    return applySetting(*id, value);
}

Result<uint32_t> Session::refreshSettings() { return d->word(CMD_REFRESH_CAMERA_SETTINGS); }

Result<uint32_t> Session::querySetting(uint32_t id, uint32_t selector)
{
    return d->word(CMD_QUERY_SETTING, {id, selector});
}

Status Session::readDefaultSettings() { return d->acknowledged(CMD_READ_DEFAULT_SETTINGS); }
Status Session::readCameraSettings() { return d->acknowledged(CMD_READ_CAMERA_SETTINGS); }
Status Session::validateSettings() { return d->acknowledged(CMD_VALIDATE_CAMERA_SETTINGS); }
Status Session::readSettingsFromFlash() { return d->acknowledged(CMD_READ_SETTINGS_FROM_FLASH); }
Status Session::writeSettingsToFlash() { return d->acknowledged(CMD_WRITE_SETTINGS_TO_FLASH); }
Status Session::reset() { return d->acknowledged(CMD_RESET); }

Result<std::array<uint32_t, 6>> Session::status()
{
    const auto reply = d->ask(CMD_GET_STATUS);
    if (!reply)
        return reply.error();
    const CommandReply v = reply->command();
    // The reply's first six values are copied in order.
    return std::array<uint32_t, 6>{v.value(0), v.value(1), v.value(2),
                                   v.value(3), v.value(4), v.value(5)};
}

// The flag travels as the word 1 or 0.
Status Session::setLive(bool on) { return d->acknowledged(CMD_LIVE, {on ? 1u : 0u}); }

Result<std::array<uint32_t, 16>> Session::geometry()
{
    const auto reply = d->ask(CMD_GET_STREAMING_GEOMETRY);
    if (!reply)
        return reply.error();
    const CommandReply v = reply->command();
    // The array is zero-initialised, and then all 16 words are copied whatever valueLength says,
    // as kGeometryWords notes.
    std::array<uint32_t, 16> out{};
    for (int i = 0; i < kGeometryWords; ++i)
        out[size_t(i)] = v.value(size_t(i));
    return out;
}

Status Session::startGrab(uint32_t frames, uint32_t triggerPosition)
{
    return d->acknowledged(CMD_MEMORY_START_GRAB, {frames, triggerPosition});
}

Result<uint32_t> Session::stopGrab() { return d->word(CMD_MEMORY_STOP_GRAB); }

Result<TriggerIndex> Session::triggerIndex()
{
    const auto reply = d->ask(CMD_GET_TRIGGER_INDEX);
    if (!reply)
        return reply.error();
    const CommandReply v = reply->command();
    return TriggerIndex{v.value(0), v.value(1), v.value(2), v.value(3)};
}

Status Session::calibrate(uint32_t mode) { return d->acknowledged(CMD_CALIBRATE, {mode}); }

Result<CalibrationProgress> Session::calibrationProgress()
{
    const auto reply = d->ask(CMD_GET_CALIBRATION_PROGRESS);
    if (!reply)
        return reply.error();
    const CommandReply v = reply->command();
    // Any non-zero third word counts as true.
    return CalibrationProgress{v.value(0), v.value(1), v.value(2) != 0};
}

Status Session::startWriteToDisk(const DiskRecording &recording)
{
    if (auto e = d->notConnected())
        return *e;
    // The connection is checked first. Then volumes may hold at most four ASCII letters, and an
    // empty string passes. For example, "CD" is accepted, while "C:" is refused because of the
    // colon.
    if (recording.volumes.size() > 4 ||
        recording.volumes.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") !=
            std::string::npos)
        return makeError(ErrorKind::InvalidArgument,
                         QStringLiteral("volumes \"%1\": give up to four volume letters")
                             .arg(QString::fromStdString(recording.volumes)));
    W2dStart start;
    start.folder = QString::fromStdString(recording.folder);
    start.volumes = QString::fromStdString(recording.volumes);
    start.options = recording.options;
    start.passThrough = recording.passThrough;
    ClientError error;
    // The :: prefix calls the free function of the same name rather than this method.
    if (!::startWriteToDisk(d->session, start, &error))
        return toError(error);
    return Status();
}

Status Session::stopWriteToDisk()
{
    if (auto e = d->notConnected())
        return *e;
    ClientError error;
    if (!::stopWriteToDisk(d->session, &error))
        return toError(error);
    return Status();
}

Result<DiskProgress> Session::writeToDiskProgress()
{
    if (auto e = d->notConnected())
        return *e;
    ClientError error;
    // The progress words from readW2dProgress are handed out unchanged in DiskProgress.words.
    const auto words = readW2dProgress(d->session, &error);
    if (!words)
        return toError(error);
    DiskProgress out;
    out.words = *words;
    return out;
}

Status Session::saveRawFile(const std::string &path, uint32_t from, uint32_t count,
                            uint32_t folderChars)
{
    if (auto e = d->notConnected())
        return *e;
    ClientError error;
    // The path is converted from std::string as UTF-8 before the session writes the file.
    if (!::saveRawFile(d->session, QString::fromStdString(path), from, count, folderChars, &error))
        return toError(error);
    return Status();
}

}  // namespace arvex
