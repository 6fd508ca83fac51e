// Device state and progress: CMD_GET_STATUS, CMD_LIVE, CMD_RESET, the two
// driver actions, CMD_GET_STREAMING_GEOMETRY and the write-to-disk and
// calibration progress that driver callbacks store.
#include "qcameramonitor.h"

#include "protocol.h"

#include <cstring>

// The geometry is copied whole into the reply's value area. This check stops a larger geometry
// from overrunning the reply buffer.
static_assert(kCommandValueOffset + kGeometryBytes <= kCommandReplySize,
              "the geometry fits the value area");

CommandOutcome QCameraMonitor::handleGetStatus(const MonitorRequest &request)
{
    // The six words are zeroed before the driver fills them. Only the first three are logged, but
    // all six are sent.
    uint32_t s[6] = {};
    currentDevice()->getStatus(&s[0], &s[1], &s[2], &s[3], &s[4], &s[5]);
    writeLog(QStringLiteral("Received GetStatus = %1.%2.%3.").arg(s[0]).arg(s[1]).arg(s[2]));
    uint8_t reply[kCommandReplySize];
    sendReply(request, reply,
              buildWordsReply(reply, request.id, CMD_GET_STATUS, {s[0], s[1], s[2], s[3], s[4], s[5]}));
    return CommandOutcome::Handled;
}

CommandOutcome QCameraMonitor::handleLive(const MonitorRequest &request)
{
    const uint32_t on = request.arg(0);
    writeLog(QStringLiteral("Received Live(%1).").arg(on));
    CameraDevice *device = currentDevice();
    // The driver is told the requested state before the flag is set.
    device->setLive(on);
    // Whatever the driver answered: the stop sequence then switches live off
    // once more rather than never.
    device->isLive = on != 0;
    return CommandOutcome::AckOk;
}

CommandOutcome QCameraMonitor::handleReset(const MonitorRequest &)
{
    currentDevice()->resetDevice();
    writeLog(QStringLiteral("Received Reset command."));
    return CommandOutcome::AckOk;
}

CommandOutcome QCameraMonitor::handleAction20(const MonitorRequest &)
{
    currentDevice()->deviceAction25();
    return CommandOutcome::AckOk;
}

CommandOutcome QCameraMonitor::handleAction40(const MonitorRequest &)
{
    currentDevice()->deviceAction47();
    return CommandOutcome::AckOk;
}

CommandOutcome QCameraMonitor::handleGetStreamingGeometry(const MonitorRequest &request)
{
    uint8_t geometry[kGeometryBytes] = {};
    // A non-zero driver result is answered with RESULT_GEOMETRY_FAILED in place of the geometry
    // reply.
    if (currentDevice()->getStreamingGeometry(geometry) != 0) {
        sendAck(request, RESULT_GEOMETRY_FAILED);
        return CommandOutcome::Handled;
    }
    uint8_t reply[kCommandReplySize];
    // The advertised value length is kGeometryValueLength, set separately from the bytes copied.
    initCommandReply(reply, request.id, CMD_GET_STREAMING_GEOMETRY, kGeometryValueLength);
    std::memcpy(reply + kCommandValueOffset, geometry, sizeof geometry);
    writeLog(QStringLiteral("Received GetStreamingGeometry."));
    sendReply(request, reply, sizeof reply);
    return CommandOutcome::Handled;
}

CommandOutcome QCameraMonitor::handleGetW2dProgress(const MonitorRequest &request)
{
    // The four write-to-disk words are sent in the order the write-to-disk state's progress()
    // returns them.
    const std::array<uint32_t, 4> progress = writeToDisk.progress();
    uint8_t reply[kCommandReplySize];
    sendReply(request, reply,
              buildWordsReply(reply, request.id, CMD_GET_W2D_PROGRESS,
                              {progress[0], progress[1], progress[2], progress[3]}));
    return CommandOutcome::Handled;
}

CommandOutcome QCameraMonitor::handleGetCalibrationProgress(const MonitorRequest &request)
{
    // The three words are separate atomics read one after another. If the driver callback stores
    // progress in between, one reply may mix values from two callbacks.
    const std::array<uint32_t, 3> progress = calibration.progress();
    uint8_t reply[kCommandReplySize];
    sendReply(request, reply,
              buildWordsReply(reply, request.id, CMD_GET_CALIBRATION_PROGRESS,
                              {progress[0], progress[1], progress[2]}));
    return CommandOutcome::Handled;
}
