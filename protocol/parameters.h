// Parameter ids (CMD_GET_PARAMETER / CMD_SET_PARAMETER, passed to the
// driver) and setting ids of the settings record (CMD_GET_SETTING /
// CMD_SET_SETTING / CMD_QUERY_SETTING), and what a parameter's reply holds.
#ifndef ARVEX_PROTOCOL_PARAMETERS_H
#define ARVEX_PROTOCOL_PARAMETERS_H

#include "arvexdriver.h"

#include <cstdint>

// Parameters the server itself reads, and those whose value the driver
// writes into the reply's value area.
constexpr uint32_t kParameterMaxWidth = 14;
constexpr uint32_t kParameterMaxHeight = 15;
constexpr uint32_t kParameterCalibration = 19;   // nonzero: a calibration file is present
constexpr uint32_t kParameterDescription = 35;   // text
constexpr uint32_t kParameterSensorBlock = 1013; // 28 bytes
constexpr uint32_t kParameterDriverVersion = 1016;  // text
constexpr uint32_t kSensorBlockSize = 28;
// A text parameter fills at most the value area.
constexpr uint32_t kTextParameterSize = ARVEX_TEXT_PARAMETER_SIZE;

// Word 0 of a CMD_GET_STATUS answer: the flags the project's drivers set.
constexpr uint32_t kStatusOpen = 0x1;
constexpr uint32_t kStatusLive = 0x2;
constexpr uint32_t kStatusGrabbing = 0x4;
constexpr uint32_t kStatusWritingToDisk = 0x8;
constexpr uint32_t kStatusCalibrating = 0x10;
constexpr uint32_t kStatusCalibrated = 0x20;
constexpr uint32_t kStatusCameraLost = 0x40;
constexpr uint32_t kStatusRawFile = 0x100;

// What a CMD_GET_PARAMETER reply carries for an id.
enum class ParameterValue {
    Numbers,      // two u32: 8 value bytes
    Text,         // 8-bit text up to its NUL (at most 160 bytes)
    SensorBlock,  // kSensorBlockSize bytes
};

constexpr ParameterValue parameterValue(uint32_t id)
{
    return id == kParameterDescription || id == kParameterDriverVersion ? ParameterValue::Text
           : id == kParameterSensorBlock                                ? ParameterValue::SensorBlock
                                                                        : ParameterValue::Numbers;
}

// Setting ids of the settings record.
enum SettingId : uint32_t {
    SettingBitsPerPixel = 3,
    SettingWidth = 109,
    SettingHeight = 110,
    SettingExposureUs = 111,
    SettingGainDb = 112,
    SettingTriggerMode = 113,
    SettingFrameRate = 114,
};

#endif
