// Path requests: encode on the client, the path field and arguments decoded
// on the server.
#include "pathrequest.h"

#include <algorithm>
#include <cstring>

namespace {

namespace WriteToDiskArg {
// Argument slots of CMD_WRITE_TO_DISK. A stop sends only Start.
constexpr size_t Start = 0;
constexpr size_t VolumeCount = 1;
constexpr size_t VolumeChoice = 2;
constexpr size_t Options = 3;
constexpr size_t PassThrough = 4;
constexpr size_t Count = 5;
}  // namespace WriteToDiskArg

namespace SaveRawFileArg {
// Argument slots of CMD_SAVE_RAW_FILE, in the order the request carries them.
constexpr size_t From = 0;
constexpr size_t B = 1;
constexpr size_t FrameCount = 2;
constexpr size_t FolderChars = 3;
constexpr size_t Count = 4;
}  // namespace SaveRawFileArg

}  // namespace

std::optional<size_t> buildPathRequest(uint8_t *out, uint16_t requestId, uint32_t subCommand,
                                       const uint32_t *args, size_t argCount,
                                       const QString &path, QString *error)
{
    auto refuse = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // More arguments than this would run into the path field at kPathRequestOffset.
    if (argCount > kPathRequestMaxArgs)
        return refuse(QStringLiteral("at most %1 arguments fit before the path").arg(kPathRequestMaxArgs));
    // A NUL would end the path early on the server. A character above 0xFF has no Latin-1 byte.
    for (const QChar c : path) {
        if (c.unicode() == 0 || c.unicode() > 0xFF)
            return refuse(QStringLiteral("the path \"%1\" has a character the server cannot take")
                              .arg(path));
    }
    const QByteArray text = path.toLatin1();
    // A NUL must follow the path inside the field, so at most kPathFieldSize - 1 bytes are
    // accepted.
    if (size_t(text.size()) >= kPathFieldSize)
        return refuse(QStringLiteral("the path has %1 bytes; at most %2 fit")
                          .arg(text.size())
                          .arg(kPathFieldSize - 1));
    // The whole request is cleared first. That places the path's NUL and the zero padding after
    // it, which pathFieldPadded checks on the server.
    std::memset(out, 0, kPathRequestSize);
    buildCommandRequest(out, requestId, subCommand, args, argCount);
    std::memcpy(out + kPathRequestOffset, text.constData(), size_t(text.size()));
    // The returned size is the full path request, not the argument size that buildCommandRequest
    // wrote into the header.
    return kPathRequestSize;
}

std::optional<QByteArray> decodePathField(const uint8_t *data, size_t length)
{
    // There is no field when the datagram ends at or before the path offset.
    if (kPathRequestOffset >= length)
        return std::nullopt;
    const size_t available = std::min(length - kPathRequestOffset, kPathFieldSize);
    const uint8_t *field = data + kPathRequestOffset;
    // The NUL is looked for only within the received part of the field. A path cut off by the
    // datagram's end, or one filling the whole field, has none and is refused. A NUL at the first
    // byte gives an empty path.
    const void *nul = std::memchr(field, 0, available);
    if (!nul)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(field),
                      int(static_cast<const uint8_t *>(nul) - field));
}

bool pathFieldPadded(const uint8_t *data, size_t length)
{
    // With no field, or no NUL, this reports true; decodePathField refuses those requests anyway.
    if (kPathRequestOffset >= length)
        return true;
    const size_t available = std::min(length - kPathRequestOffset, kPathFieldSize);
    const uint8_t *field = data + kPathRequestOffset;
    const void *nul = std::memchr(field, 0, available);
    if (!nul)
        return true;
    const uint8_t *end = field + available;
    // Every received byte from the NUL to the field's end must be zero. Example: "abc", NUL, NUL,
    // 'x' gives false.
    return std::all_of(static_cast<const uint8_t *>(nul), end, [](uint8_t b) { return b == 0; });
}

std::optional<size_t> buildWriteToDiskRequest(uint8_t *out, uint16_t requestId,
                                              const WriteToDiskRequest &request,
                                              const QString &folder, QString *error)
{
    uint32_t args[WriteToDiskArg::Count] = {};
    args[WriteToDiskArg::Start] = request.start;
    args[WriteToDiskArg::VolumeCount] = request.volumeCount;
    args[WriteToDiskArg::VolumeChoice] = request.volumeChoice;
    args[WriteToDiskArg::Options] = request.options;
    args[WriteToDiskArg::PassThrough] = request.passThrough;
    // A stop carries its start word alone, as it always did.
    const size_t count = request.start ? WriteToDiskArg::Count : 1;
    // A stop sends its zero Start word and the folder. A start sends all five words.
    return buildPathRequest(out, requestId, CMD_WRITE_TO_DISK, args, count, folder, error);
}

WriteToDiskRequest decodeWriteToDiskRequest(const uint8_t *data, size_t length)
{
    WriteToDiskRequest r;
    // All five slots are read, whatever count was sent.
    r.start = commandArg(data, length, WriteToDiskArg::Start);
    r.volumeCount = commandArg(data, length, WriteToDiskArg::VolumeCount);
    r.volumeChoice = commandArg(data, length, WriteToDiskArg::VolumeChoice);
    r.options = commandArg(data, length, WriteToDiskArg::Options);
    r.passThrough = commandArg(data, length, WriteToDiskArg::PassThrough);
    return r;
}

std::optional<size_t> buildSaveRawFileRequest(uint8_t *out, uint16_t requestId,
                                              const SaveRawFileRequest &request,
                                              const QString &path, QString *error)
{
    uint32_t args[SaveRawFileArg::Count] = {};
    args[SaveRawFileArg::From] = request.from;
    args[SaveRawFileArg::B] = request.b;
    args[SaveRawFileArg::FrameCount] = request.count;
    args[SaveRawFileArg::FolderChars] = request.folderChars;
    // Four arguments come before the path; folderChars is passed as given.
    return buildPathRequest(out, requestId, CMD_SAVE_RAW_FILE, args, SaveRawFileArg::Count, path,
                            error);
}

SaveRawFileRequest decodeSaveRawFileRequest(const uint8_t *data, size_t length)
{
    SaveRawFileRequest r;
    // Reads the four slots in the order buildSaveRawFileRequest writes them.
    r.from = commandArg(data, length, SaveRawFileArg::From);
    r.b = commandArg(data, length, SaveRawFileArg::B);
    r.count = commandArg(data, length, SaveRawFileArg::FrameCount);
    r.folderChars = commandArg(data, length, SaveRawFileArg::FolderChars);
    return r;
}
