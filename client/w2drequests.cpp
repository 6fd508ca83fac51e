// Write-to-disk and save-to-file requests of the client library.
#include "w2drequests.h"

#include <functional>

namespace {

// Fills error, when it is non-null, and returns false, so callers can write "return fail(...)".
// result defaults to 0 for failures that have no server result.
bool fail(ClientError *error, ClientErrorKind kind, const QString &message, uint8_t result = 0)
{
    if (error) {
        error->kind = kind;
        error->message = message;
        error->result = result;
    }
    return false;
}

// Builds a path request (with the next id), sends it and checks its
// acknowledgement.
using PathRequestBuilder =
    std::function<std::optional<size_t>(uint8_t *out, uint16_t requestId, QString *error)>;

// Shared by the three path requests. The builder writes into a kPathRequestSize stack buffer with
// a fresh id and returns the size used. A build failure becomes InvalidArgument; a transport
// failure copies session.lastError(); a reply other than an acknowledgement becomes BadReply;
// RESULT_REFUSED and any other result except RESULT_OK become ErrorResult carrying that result.
bool transactPath(ClientSession &session, const PathRequestBuilder &build, const QString &what,
                  ClientError *error)
{
    uint8_t request[kPathRequestSize];
    QString why;
    const auto size = build(request, session.nextRequestId(), &why);
    if (!size)
        return fail(error, ClientErrorKind::InvalidArgument, QStringLiteral("%1: %2").arg(what, why));
    const auto reply = session.transact(Channel::Camera, request, *size);
    if (!reply) {
        if (error)
            *error = session.lastError();
        return false;
    }
    if (!reply->isAck())
        return fail(error, ClientErrorKind::BadReply,
                    QStringLiteral("%1: a reply of %2 bytes, not an acknowledgement")
                        .arg(what)
                        .arg(reply->bytes.size()));
    const uint8_t result = reply->header.resultOrSelector;
    if (result == RESULT_REFUSED)
        return fail(error, ClientErrorKind::ErrorResult,
                    QStringLiteral("%1: refused by the server (result 9): no camera is open, a "
                                   "recording is already running, the path is outside its "
                                   "recording volumes or malformed, no volume is usable, or the "
                                   "driver refused; the server's log names the reason")
                        .arg(what),
                    result);
    if (result != RESULT_OK)
        return fail(error, ClientErrorKind::ErrorResult,
                    QStringLiteral("%1: the server answered with result %2").arg(what).arg(result),
                    result);
    return true;
}

}  // namespace

bool startWriteToDisk(ClientSession &session, const W2dStart &start, ClientError *error)
{
    WriteToDiskRequest request;
    request.start = 1;
    // volumeCount is the number of letters given, and 0 when volumes is empty.
    request.volumeCount = uint32_t(start.volumes.size());
    request.volumeChoice = encodeVolumeChoice(start.volumes);
    request.options = start.options;
    request.passThrough = start.passThrough;
    // The lambda captures request and start by reference; transactPath calls it before returning,
    // so both are still alive when it runs.
    return transactPath(
        session,
        [&](uint8_t *out, uint16_t id, QString *why) {
            return buildWriteToDiskRequest(out, id, request, start.folder, why);
        },
        QStringLiteral("write-to-disk start"), error);
}

bool stopWriteToDisk(ClientSession &session, ClientError *error)
{
    return transactPath(
        session,
        [](uint8_t *out, uint16_t id, QString *why) {
            // Stop sends a default-constructed request with an empty folder.
            return buildWriteToDiskRequest(out, id, WriteToDiskRequest{}, QString(), why);
        },
        QStringLiteral("write-to-disk stop"), error);
}

bool saveRawFile(ClientSession &session, const QString &path, uint32_t from, uint32_t count,
                 uint32_t folderChars, ClientError *error)
{
    SaveRawFileRequest request;
    request.from = from;
    request.count = count;
    request.folderChars = folderChars;
    return transactPath(
        session,
        [&](uint8_t *out, uint16_t id, QString *why) {
            return buildSaveRawFileRequest(out, id, request, path, why);
        },
        QStringLiteral("save raw file"), error);
}

// Carries no path, so it uses session.command instead of transactPath. Both a missing reply and a
// result other than RESULT_OK copy session.lastError() into error.
std::optional<std::array<uint32_t, 4>> readW2dProgress(ClientSession &session, ClientError *error)
{
    const auto reply = session.command(Channel::Camera, CMD_GET_W2D_PROGRESS, {});
    if (!reply || reply->header.resultOrSelector != RESULT_OK) {
        if (error)
            *error = session.lastError();
        return std::nullopt;
    }
    const CommandReply decoded = reply->command();
    // The reply must decode and echo CMD_GET_W2D_PROGRESS. The return value of fail is ignored
    // here because this function returns an optional.
    if (!decoded.valid || decoded.subCommand != CMD_GET_W2D_PROGRESS) {
        fail(error, ClientErrorKind::BadReply,
             QStringLiteral("write-to-disk progress: a reply of %1 bytes, not its 176-byte reply")
                 .arg(reply->bytes.size()));
        return std::nullopt;
    }
    return std::array<uint32_t, 4>{decoded.value(0), decoded.value(1), decoded.value(2),
                                   decoded.value(3)};
}
