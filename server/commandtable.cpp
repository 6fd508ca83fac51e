// The PKT_COMMAND sub-commands and their handlers: one line per sub-command.
// A sub-command missing here is answered as unknown. Those listed first work
// without an open device; every other one acts on the camera or raw file and
// is refused while none is open.
#include "qcameramonitor.h"

// Looks up a PKT_COMMAND sub-command by a linear scan of a static table and returns its
// member-function handler together with whether it needs an open device. Entry defaults
// actsOnDevice to true, so only rows marked kNoDevice skip the open-device check in
// dispatchCommand. Every other row is refused with RESULT_REFUSED while closedDeviceReason reports
// no open device. An unlisted code falls to the value-initialised CommandEntry, whose null handler
// dispatchCommand logs as unknown. One handler may serve several codes, as handleNop does for
// three, and if two rows shared a code the first would win.
QCameraMonitor::CommandEntry QCameraMonitor::commandEntry(uint32_t subCommand)
{
    struct Entry {
        uint32_t subCommand;
        CommandHandler handler;
        bool actsOnDevice = true;
    };
    constexpr bool kNoDevice = false;
    static const Entry kCommands[] = {
        {CMD_OPEN, &QCameraMonitor::handleOpen, kNoDevice},
        {CMD_CLOSE, &QCameraMonitor::handleClose, kNoDevice},
        {CMD_NOP, &QCameraMonitor::handleNop, kNoDevice},
        {CMD_NOP_2, &QCameraMonitor::handleNop, kNoDevice},
        {CMD_NOP_3, &QCameraMonitor::handleNop, kNoDevice},
        {CMD_GET_W2D_PROGRESS, &QCameraMonitor::handleGetW2dProgress, kNoDevice},
        {CMD_GET_CALIBRATION_PROGRESS, &QCameraMonitor::handleGetCalibrationProgress, kNoDevice},
        {CMD_ZERO_VALUE_QUERY, &QCameraMonitor::handleZeroValueQuery, kNoDevice},
        {CMD_GET_PARAMETER, &QCameraMonitor::handleGetParameter},
        {CMD_SET_PARAMETER, &QCameraMonitor::handleSetParameter},
        {CMD_READ_DEFAULT_SETTINGS, &QCameraMonitor::handleReadDefaultSettings},
        {CMD_READ_CAMERA_SETTINGS, &QCameraMonitor::handleReadCameraSettings},
        {CMD_REFRESH_CAMERA_SETTINGS, &QCameraMonitor::handleRefreshCameraSettings},
        {CMD_VALIDATE_CAMERA_SETTINGS, &QCameraMonitor::handleValidateCameraSettings},
        {CMD_QUERY_SETTING, &QCameraMonitor::handleQuerySetting},
        {CMD_GET_SETTING, &QCameraMonitor::handleGetSetting},
        {CMD_SET_SETTING, &QCameraMonitor::handleSetSetting},
        {CMD_ACTION_20, &QCameraMonitor::handleAction20},
        {CMD_RESET, &QCameraMonitor::handleReset},
        {CMD_VALUE_24, &QCameraMonitor::handleValue24},
        {CMD_READ_SETTINGS_FROM_FLASH, &QCameraMonitor::handleReadSettingsFromFlash},
        {CMD_WRITE_SETTINGS_TO_FLASH, &QCameraMonitor::handleWriteSettingsToFlash},
        {CMD_GET_STATUS, &QCameraMonitor::handleGetStatus},
        {CMD_ACTION_40, &QCameraMonitor::handleAction40},
        {CMD_LIVE, &QCameraMonitor::handleLive},
        {CMD_PIV, &QCameraMonitor::handlePiv},
        {CMD_GET_DEVICE_VALUE, &QCameraMonitor::handleGetDeviceValue},
        {CMD_SET_DEVICE_VALUE, &QCameraMonitor::handleSetDeviceValue},
        {CMD_GET_STREAMING_GEOMETRY, &QCameraMonitor::handleGetStreamingGeometry},
        {CMD_SAVE_RAW_FILE, &QCameraMonitor::handleSaveRawFile},
        {CMD_WRITE_TO_DISK, &QCameraMonitor::handleWriteToDisk},
        {CMD_READ_IMAGE, &QCameraMonitor::handleReadImage},
        {CMD_MEMORY_START_GRAB, &QCameraMonitor::handleMemoryStartGrab},
        {CMD_MEMORY_STOP_GRAB, &QCameraMonitor::handleMemoryStopGrab},
        {CMD_GET_TRIGGER_INDEX, &QCameraMonitor::handleGetTriggerIndex},
        {CMD_CALIBRATE, &QCameraMonitor::handleCalibrate},
    };
    for (const Entry &entry : kCommands) {
        if (entry.subCommand == subCommand)
            return {entry.handler, entry.actsOnDevice};
    }
    return {};
}
