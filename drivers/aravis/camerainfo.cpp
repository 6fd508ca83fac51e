// DeviceInfo records and number words of the Aravis driver's cameras.
#include "camerainfo.h"

#include "deviceinfo.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace aravis {

namespace {

constexpr uint32_t kClassCamera = 1;
constexpr uint32_t kInterfaceWord = 4;  // as the simulated camera: the window shows 1

}  // namespace

uint32_t serialWord(const QByteArray &serial)
{
    const QByteArray text = serial.trimmed();
    if (text.isEmpty())
        return 0;
    // Ten digits is the most a 32-bit value needs, so longer texts skip the parse; a ten-digit
    // value above UINT32_MAX, such as 4294967296, fails the check below and is hashed instead.
    bool numeric = text.size() <= 10;
    for (char c : text)
        numeric = numeric && c >= '0' && c <= '9';
    if (numeric) {
        const unsigned long long value = text.toULongLong();
        if (value <= UINT32_MAX)
            return uint32_t(value);
    }
    // 32-bit FNV-1a over the trimmed bytes: xor in each byte, then multiply.
    uint32_t hash = 2166136261u;
    for (char c : text) {
        hash ^= uint8_t(c);
        hash *= 16777619u;
    }
    return hash;
}

uint32_t versionWord(const QByteArray &version)
{
    static const QRegularExpression number(QStringLiteral("[0-9]+"));
    auto it = number.globalMatch(QString::fromLatin1(version));
    uint32_t parts[3] = {0, 0, 0};
    const uint32_t limits[3] = {0xFFFF, 0xFF, 0xFF};
    int found = 0;
    while (it.hasNext() && found < 3) {
        // left(9) keeps the parse below overflow; each part is then clamped to its field, so
        // "70000.300.5" gives 0xFFFF, 0xFF, 5.
        const qulonglong value = it.next().captured().left(9).toULongLong();
        parts[found] = uint32_t(std::min<qulonglong>(value, limits[found]));
        ++found;
    }
    // Numbers not found stay 0, so "2.1" yields 0x020100.
    if (found == 0)
        return 0;
    return parts[0] << 16 | parts[1] << 8 | parts[2];
}

QByteArray cameraText(const CameraIdentity &camera)
{
    QList<QByteArray> parts;
    for (const QByteArray &part : {camera.vendor, camera.model, camera.serial}) {
        // simplified() collapses inner whitespace runs, and empty parts are skipped, so the join
        // never doubles a space.
        const QByteArray trimmed = part.simplified();
        if (!trimmed.isEmpty())
            parts << trimmed;
    }
    return parts.join(' ');
}

void fillCameraInfo(const CameraIdentity &camera, uint8_t *record)
{
    using namespace DeviceInfoOffset;
    // Zeroing first leaves unset words 0 and puts a NUL after the text, since the truncation below
    // keeps it at least one byte short of the field.
    std::memset(record, 0, kDeviceInfoSize);
    // The word at offset 0 holds the record's own size.
    setDeviceInfoU32(record, 0, kDeviceInfoSize);
    setDeviceInfoU32(record, DeviceId, camera.deviceId);
    setDeviceInfoU32(record, ModelCode, 0);  // no display name: the text says what it is
    setDeviceInfoU32(record, Word12, kClassCamera);
    setDeviceInfoU32(record, 16, camera.index);
    setDeviceInfoU32(record, SerialNumber, serialWord(camera.serial));
    setDeviceInfoU32(record, Word24, kInterfaceWord);
    setDeviceInfoU32(record, Word52, camera.maxWidth);
    setDeviceInfoU32(record, Word60, camera.maxHeight);
    setDeviceInfoU32(record, Word68, camera.maxDepth);
    setDeviceInfoU32(record, Word76, camera.framesPerSecond);
    setDeviceInfoU32(record, FirmwareVersion, versionWord(camera.version));
    QByteArray text = cameraText(camera);
    if (!camera.address.isEmpty())
        text += " (" + camera.address + ')';
    // A long text loses its end first, so the address suffix is cut before the names.
    text.truncate(TextSize - 1);
    std::memcpy(record + Text, text.constData(), size_t(text.size()));
}

}  // namespace aravis
