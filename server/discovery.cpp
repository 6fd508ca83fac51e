// Discovery: refilling the camera and raw-file tables from the driver, and
// the PKT_ENUMERATE and PKT_RAW_INFO replies.
#include "qcameramonitor.h"

void QCameraMonitor::enumerateCameras()
{
    const int found = tables.refreshCameras(driver);
    writeLog(QStringLiteral("Enumerate Vantrel - Found %1 cameras.").arg(found));
    // A non-empty table moves the status to StatusAwaitingEnumeration; an empty one falls back to
    // StatusEnabled.
    setRunningStatus(found > 0 ? StatusAwaitingEnumeration : StatusEnabled);
}

void QCameraMonitor::enumerateRawFiles()
{
    const int found = tables.refreshRawFiles(driver);
    writeLog(QStringLiteral("Enumerate Raw - Found %1 raw files.").arg(found));
    setRunningStatus(found > 0 ? StatusAwaitingEnumeration : StatusEnabled);
}

QVector<QByteArray> QCameraMonitor::cameraTable() const { return tables.cameras(); }

void QCameraMonitor::handleEnumerate(const MonitorRequest &request)
{
    uint8_t reply[kDiscoveryReplySize];
    size_t size = 0;
    if (mode == CameraMode) {
        // Each enumerate request re-runs the driver enumeration, so the reply reflects the devices
        // present now rather than those found at start.
        enumerateCameras();
        size = tables.buildCameraEnumReply(reply, request.id, identity());
    } else {
        enumerateRawFiles();
        size = tables.buildRawEnumReply(reply, request.id, identity());
    }
    // Nothing found: no answer, the client's time-out tells it.
    if (size == 0)
        return;
    sendReply(request, reply, size);
    // Only a sent reply moves the status on to StatusAwaitingConnection, past the status the
    // refresh just set.
    setRunningStatus(StatusAwaitingConnection);
    writeLog(QStringLiteral("Received %1 enum command from add [%2], port %3.")
                 .arg(mode == CameraMode ? QStringLiteral("cam") : QStringLiteral("raw"),
                      request.sender.toString())
                 .arg(request.senderPort));
}

void QCameraMonitor::handleRawInfo(const MonitorRequest &request)
{
    const int32_t index = decodeRawInfoIndex(request.data, request.length);
    uint8_t reply[kDiscoveryReplySize];
    // Always answers: either the raw file's description or the RESULT_NO_RAW_FILE ack that
    // buildRawInfoReply builds.
    sendReply(request, reply, tables.buildRawInfoReply(reply, request.id, index, identity()));
    writeLog(QStringLiteral("Received raw info command for raw file %1.").arg(index));
}
