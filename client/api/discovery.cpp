// arvex::Session: discovery of both servers and the raw-file list.
#include "sessionimpl.h"

#include "protocol.h"

namespace arvex {

// Only time-out errors get a hint appended, so passing any other error, or one of another kind,
// changes nothing.
void addSilenceHint(Error &e, Channel channel)
{
    if (e.kind != ErrorKind::TimedOut)
        return;
    e.message += channel == Channel::Camera
                     ? "; the camera server stays silent when it has no camera"
                     : "; the raw-file server stays silent when it has no raw files";
}

Result<Discovery> Session::discover()
{
    if (auto e = d->notConnected())
        return *e;
    ClientSession &s = d->session;
    // Both servers are asked at once: a silent one (nothing to serve) then
    // costs one time-out, not two.
    uint8_t cameraRequest[kHeaderSize];
    uint8_t rawRequest[kHeaderSize];
    // Two distinct request ids let each wait match only its own server's reply.
    const uint16_t cameraId = s.nextRequestId();
    const uint16_t rawId = s.nextRequestId();
    buildEnumerateRequest(cameraRequest, cameraId);
    buildEnumerateRequest(rawRequest, rawId);
    // If either send fails the call returns at once. When only the second send fails, the camera
    // request has already gone out.
    if (!s.send(Channel::Camera, cameraRequest, kHeaderSize) ||
        !s.send(Channel::RawFile, rawRequest, kHeaderSize))
        return toError(s.lastError());

    Discovery out;
    const auto camera = s.discoveryFrom(s.waitForReply(Channel::Camera, cameraId, PKT_ENUMERATE),
                                        QStringLiteral("camera enumeration"));
    if (camera)
        out.camera = toDescription(*camera, false);
    else
        out.cameraError = toError(s.lastError());
    // This is called whether or not the camera answered, which is fine because it touches only a
    // TimedOut error.
    addSilenceHint(out.cameraError, Channel::Camera);
    const auto raw = s.discoveryFrom(s.waitForReply(Channel::RawFile, rawId, PKT_ENUMERATE),
                                     QStringLiteral("raw-file enumeration"));
    if (raw) {
        out.rawFiles = raw->rawCount;
        out.rawFileServer = toIdentity(raw->identity);
    } else {
        out.rawFileError = toError(s.lastError());
        addSilenceHint(out.rawFileError, Channel::RawFile);
    }
    // One answer is enough. The silent side's failure stays in its error field of the returned
    // Discovery.
    if (camera || raw)
        return out;
    // The more telling of the two errors: a silence says least.
    Error e = out.cameraError.kind != ErrorKind::TimedOut ? out.cameraError : out.rawFileError;
    if (e.kind == ErrorKind::TimedOut)
        e.message = "neither server answered; a server stays silent when it has nothing to "
                    "serve, so there may be no server, no camera and no raw file";
    return e;
}

Result<DeviceDescription> Session::describeCamera()
{
    if (auto e = d->notConnected())
        return *e;
    const auto camera = d->session.enumerateCameras();
    if (!camera) {
        Error e = toError(d->session.lastError());
        addSilenceHint(e, Channel::Camera);
        return e;
    }
    return toDescription(*camera, false);
}

Result<int32_t> Session::rawFileCount()
{
    if (auto e = d->notConnected())
        return *e;
    const auto count = d->session.enumerateRawFiles();
    if (!count) {
        Error e = toError(d->session.lastError());
        addSilenceHint(e, Channel::RawFile);
        return e;
    }
    return *count;
}

Result<DeviceDescription> Session::rawFileInfo(int32_t index)
{
    if (auto e = d->notConnected())
        return *e;
    const auto info = d->session.rawInfo(index);
    if (!info)
        return toError(d->session.lastError());
    return toDescription(*info, true);
}

Result<std::vector<DeviceDescription>> Session::rawFiles()
{
    const auto count = rawFileCount();
    if (!count)
        return count.error();
    std::vector<DeviceDescription> out;
    // A negative count is clamped to zero before the conversion to size_t, so the reserve cannot
    // become huge. The loop then adds nothing.
    out.reserve(size_t(std::max(*count, 0)));
    // One info request is sent per index. The first failure returns its error and drops the
    // descriptions already read.
    for (int32_t i = 0; i < *count; ++i) {
        auto info = rawFileInfo(i);
        if (!info)
            return info.error();
        out.push_back(std::move(*info));
    }
    return out;
}

}  // namespace arvex
