// Fixed reply value lengths.
#include "replylengths.h"

#include "codes.h"
#include "parameters.h"

uint32_t fixedReplyValueLength(uint32_t subCommand, uint32_t firstArg)
{
    switch (subCommand) {
    case CMD_GET_PARAMETER:
        // The first argument picks the parameter; its value kind decides the length, and text
        // parameters vary so they give 0.
        switch (parameterValue(firstArg)) {
        case ParameterValue::Numbers:
            return kNumbersParameterValueLength;
        case ParameterValue::SensorBlock:
            return kSensorBlockSize;
        case ParameterValue::Text:
            return 0;
        }
        // Reached when parameterValue returns a kind none of the three cases matches.
        return 0;
    case CMD_QUERY_SETTING:
    case CMD_GET_SETTING:
    case CMD_REFRESH_CAMERA_SETTINGS:
    case CMD_GET_DEVICE_VALUE:
    case CMD_MEMORY_STOP_GRAB:
    case CMD_ZERO_VALUE_QUERY:
        return 4;
    case CMD_GET_TRIGGER_INDEX:
    case CMD_GET_W2D_PROGRESS:
        return 16;
    case CMD_GET_STATUS:
        return 24;
    case CMD_GET_STREAMING_GEOMETRY:
        return kGeometryValueLength;
    case CMD_GET_CALIBRATION_PROGRESS:
        return 12;
    // 0 covers both replies of varying length and plain acknowledgements.
    default:
        return 0;
    }
}
