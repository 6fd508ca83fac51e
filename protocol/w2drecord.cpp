// The write-to-disk record.
#include "w2drecord.h"

#include "wirebytes.h"

#include <algorithm>
#include <cstring>

namespace {

// The text of a NUL-terminated field, or nothing when the field has no NUL.
std::optional<QByteArray> fieldText(const uint8_t *field, size_t size)
{
    // memchr searches only the field's own bytes, so a field filled to its end with no NUL gives
    // nothing instead of running into the next field.
    const void *nul = std::memchr(field, 0, size);
    if (!nul)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(field),
                      int(static_cast<const uint8_t *>(nul) - field));
}

}  // namespace

size_t buildW2dRecord(uint8_t *out, int32_t passThrough, int32_t options, const QString &letters,
                      const QByteArray &folder)
{
    using namespace W2dRecordOffset;
    // Zeroing first leaves every unused slot, the bytes after each "L:\" and the folder's tail as
    // NULs, so each string written below ends in a NUL without an explicit terminator.
    std::memset(out, 0, kW2dRecordSize);
    writeU32(out, PassThrough, uint32_t(passThrough));
    writeU32(out, Options, uint32_t(options));
    // The stored count is the number of slots actually filled: "CDEFG" writes four roots and a
    // count of 4.
    const size_t count = std::min(size_t(letters.size()), SlotCount);
    writeU32(out, VolumeCount, uint32_t(count));
    for (size_t i = 0; i < count; ++i) {
        uint8_t *slot = out + Slots + i * SlotSize;
        slot[0] = uint8_t(letters.at(int(i)).toLatin1());
        slot[1] = ':';
        slot[2] = '\\';
    }
    // Copying at most FolderSize - 1 bytes keeps the last byte zero, so a 600-byte folder keeps
    // its first 511 bytes plus the NUL.
    const size_t kept = std::min(size_t(folder.size()), FolderSize - 1);
    std::memcpy(out + Folder, folder.constData(), kept);
    return kW2dRecordSize;
}

W2dRecordFields decodeW2dRecord(const uint8_t *record)
{
    using namespace W2dRecordOffset;
    W2dRecordFields f;
    f.passThrough = int32_t(readU32(record, kW2dRecordSize, PassThrough));
    f.options = int32_t(readU32(record, kW2dRecordSize, Options));
    f.volumeCount = readU32(record, kW2dRecordSize, VolumeCount);
    // The stored count is kept as read, but only up to four slots are decoded: a count of 9 gives
    // four roots and volumeCount 9.
    const size_t used = std::min(size_t(f.volumeCount), SlotCount);
    for (size_t i = 0; i < used; ++i)
        f.roots.append(fieldText(record + Slots + i * SlotSize, SlotSize));
    f.folder = fieldText(record + Folder, FolderSize);
    return f;
}
