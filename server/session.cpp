// Session commands: CMD_OPEN, CMD_CLOSE and CMD_NOP; the device a request acts
// on; the image buffers sized at open; closing devices when the server stops.
#include "qcameramonitor.h"

CameraDevice *QCameraMonitor::currentDevice()
{
    // In camera mode, or with no raw file open, requests act on `defaultDevice`. With one raw
    // file, it is used whatever the selector says.
    if (mode == CameraMode || rawDevices.empty())
        return &defaultDevice;
    if (rawDevices.size() == 1)
        return rawDevices.front().get();
    // With several raw files, the selector is matched against the low 16 bits of each device id:
    // id 0x00020005 matches selector 5. When nothing matches, the request falls back to
    // `defaultDevice`.
    const uint32_t selector = uint32_t(rawSelector.load());
    for (const auto &device : rawDevices) {
        if ((device->deviceId & 0xFFFFu) == selector)
            return device.get();
    }
    return &defaultDevice;
}

// The count is a copy kept beside `rawDevices`, updated under `deviceMutex` whenever the list
// changes.
int QCameraMonitor::openRawFileCount() const { return rawDeviceCount; }

CommandOutcome QCameraMonitor::handleNop(const MonitorRequest &)
{
    return CommandOutcome::AckOk;
}

CommandOutcome QCameraMonitor::handleOpen(const MonitorRequest &request)
{
    // Handled, not AckOk: the success paths send their own ack, and the error paths send none.
    if (mode == CameraMode && tables.camerasFound() > 0)
        openCamera(request);
    else if (mode == RawFileMode && tables.rawFilesFound() > 0)
        openRawFile(request);
    else
        writeLog(QStringLiteral("Wrong open parameters. Open error."));
    // A refused open stays unanswered: the client's time-out tells it.
    return CommandOutcome::Handled;
}

void QCameraMonitor::openCamera(const MonitorRequest &request)
{
    const uint32_t megabytes = decodeOpenRequest(request.data, request.length).memoryMb;
    // The memory size goes to the driver before the open, and only when the driver provides the
    // option call.
    if (driver.setDriverOption)
        driver.setDriverOption(nullptr, ARVEX_OPTION_MEMORY_MB, megabytes, 0);
    writeLog(QStringLiteral("Received Open Camera cmd from port %1 (Alloc %2 MB)")
                 .arg(request.senderPort)
                 .arg(megabytes));
    const uint32_t deviceId = tables.firstCameraId();
    uint32_t result = 0;
    {
        std::lock_guard<std::mutex> lock(deviceMutex);
        // A second open of an open camera closes it first, so the camera restarts.
        if (defaultDevice.isOpen)
            defaultDevice.close();
        result = defaultDevice.open(deviceId);
    }
    // Closing the camera ended any recording it made.
    writeToDisk.setRunning(false);
    // A failed open logs and sends no ack, so the client times out.
    if (result != 0) {
        writeLog(QStringLiteral("Open camera error."));
        return;
    }
    writeLog(QStringLiteral("Open camera OK."));
    setRunningStatus(StatusConnected);
    sendAck(request, RESULT_OK);
    // With growOnly false, the buffers are resized to this camera's maximum and may shrink.
    sizeBuffers(defaultDevice, false);
    uint32_t calibration = 0;
    uint32_t unused = 0;
    // A nonzero calibration parameter counts as a calibration file found; the second output is not
    // used.
    defaultDevice.getParameter(kParameterCalibration, &calibration, &unused);
    writeLog(calibration != 0 ? QStringLiteral("Calibration File is detected.")
                              : QStringLiteral("Calibration File not detected."));
}

void QCameraMonitor::openRawFile(const MonitorRequest &request)
{
    const int32_t number = decodeOpenRequest(request.data, request.length).rawFileNumber;
    const std::optional<uint32_t> found = tables.rawFileId(number);
    // An unknown raw file number gets a log line and no ack.
    if (!found) {
        writeLog(QStringLiteral("Open raw file error."));
        return;
    }
    const uint32_t deviceId = *found;
    // Opening a raw file that is already open only logs: no ack is sent and no second device is
    // made.
    for (const auto &device : rawDevices) {
        if (device->deviceId == deviceId) {
            writeLog(QStringLiteral("Received Open Raw File %1 cmd (already open)").arg(number));
            return;
        }
    }
    writeLog(QStringLiteral("Received Open Raw File %1 cmd from port %2")
                 .arg(number)
                 .arg(request.senderPort));
    // The device is opened outside the lock and enters the list only once its open succeeded. On
    // failure, the unique_ptr destroys it.
    auto device = std::make_unique<CameraDevice>(driver);
    const uint32_t result = device->open(deviceId);
    if (result != 0) {
        writeLog(QStringLiteral("Open raw file %1 failed: driver status %2.")
                     .arg(number)
                     .arg(result));
        return;
    }
    writeLog(QStringLiteral("Open Raw File OK."));
    setRunningStatus(StatusConnected);
    // The reference taken before the move stays valid: moving the unique_ptr does not move the
    // device.
    CameraDevice &opened = *device;
    {
        std::lock_guard<std::mutex> lock(deviceMutex);
        rawDevices.push_back(std::move(device));
        rawDeviceCount = int(rawDevices.size());
    }
    sendAck(request, RESULT_OK);
    // With growOnly true, the buffers only grow, so they keep fitting every raw file still open.
    sizeBuffers(opened, true);
}

CommandOutcome QCameraMonitor::handleClose(const MonitorRequest &request)
{
    if (mode == CameraMode)
        closeCamera(request);
    else
        closeRawFile(request);
    return CommandOutcome::Handled;
}

void QCameraMonitor::closeCamera(const MonitorRequest &request)
{
    writeLog(QStringLiteral("Received Close Camera command."));
    {
        // The device's own flag, not the status: another client's discovery
        // moves the status to 3 while the camera is still open.
        std::lock_guard<std::mutex> lock(deviceMutex);
        if (defaultDevice.isOpen)
            defaultDevice.close();
    }
    writeToDisk.setRunning(false);
    sendAck(request, RESULT_OK);
    setRunningStatus(StatusAwaitingConnection);
    // Releasing the transfer after a camera close frees the image buffers until the next open
    // sizes them again.
    transfer.release();
}

void QCameraMonitor::closeRawFile(const MonitorRequest &request)
{
    writeLog(QStringLiteral("Received Close Raw file command."));
    // If currentDevice falls back to `defaultDevice`, that device is closed, but no list entry
    // matches it and the list stays as it was.
    CameraDevice *device = currentDevice();
    {
        std::lock_guard<std::mutex> lock(deviceMutex);
        device->close();
    }
    sendAck(request, RESULT_OK);
    setRunningStatus(StatusAwaitingConnection);
    bool none = false;
    {
        std::lock_guard<std::mutex> lock(deviceMutex);
        for (auto it = rawDevices.begin(); it != rawDevices.end(); ++it) {
            if (it->get() == device) {
                (*it)->closeDevice();
                // Erasing the entry destroys the device, so `device` must not be used after this.
                rawDevices.erase(it);
                break;
            }
        }
        rawDeviceCount = int(rawDevices.size());
        none = rawDevices.empty();
    }
    // The buffers are freed only when the last raw file has gone; closing one of several keeps
    // them.
    if (none)
        transfer.release();
}

void QCameraMonitor::sizeBuffers(CameraDevice &device, bool growOnly)
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t unused = 0;
    // The buffers are sized from the device's maximum width and height, not its current image
    // size. `unused` is reset so each query starts from a zeroed second output.
    device.getParameter(kParameterMaxWidth, &width, &unused);
    unused = 0;
    device.getParameter(kParameterMaxHeight, &height, &unused);
    transfer.reserve(width, height, growOnly);
}

void QCameraMonitor::closeDevicesAfterStop()
{
    if (mode == CameraMode) {
        if (defaultDevice.isOpen) {
            // A running memory grab is stopped before the close; otherwise a live image is
            // switched off. A grab takes precedence over live.
            if (defaultDevice.isGrabbing) {
                uint32_t frames = 0;
                defaultDevice.stopMemoryGrab(&frames);
            } else if (defaultDevice.isLive) {
                defaultDevice.setLive(0);
            }
            std::lock_guard<std::mutex> lock(deviceMutex);
            defaultDevice.close();
        }
        writeToDisk.setRunning(false);
        return;
    }
    // Closed raw files are discarded, not kept: a kept one would refuse the
    // next open of the same file as "already open" for good.
    {
        std::lock_guard<std::mutex> lock(deviceMutex);
        for (auto &device : rawDevices) {
            if (device->isOpen)
                device->close();
        }
        rawDevices.clear();
        rawDeviceCount = 0;
    }
    // Only raw mode releases the transfer here; camera mode returns above with its buffers kept.
    transfer.release();
}
