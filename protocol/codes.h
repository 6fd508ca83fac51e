// The protocol's numbers: packet types, sub-commands, result codes, image
// formats and sources.
#ifndef ARVEX_PROTOCOL_CODES_H
#define ARVEX_PROTOCOL_CODES_H

#include <cstdint>

// Packet types (byte 3).
constexpr uint8_t PKT_ENUMERATE = 1;
constexpr uint8_t PKT_RESEND = 200;
constexpr uint8_t PKT_COMMAND = 224;
constexpr uint8_t PKT_RAW_INFO = 225;

// Sub-commands of PKT_COMMAND (u32 at offset 8).
constexpr uint32_t CMD_OPEN = 1;
constexpr uint32_t CMD_CLOSE = 2;
constexpr uint32_t CMD_GET_PARAMETER = 3;
constexpr uint32_t CMD_SET_PARAMETER = 4;
constexpr uint32_t CMD_READ_DEFAULT_SETTINGS = 5;
constexpr uint32_t CMD_READ_CAMERA_SETTINGS = 6;
constexpr uint32_t CMD_REFRESH_CAMERA_SETTINGS = 7;
constexpr uint32_t CMD_VALIDATE_CAMERA_SETTINGS = 8;
constexpr uint32_t CMD_QUERY_SETTING = 9;
constexpr uint32_t CMD_GET_SETTING = 10;
constexpr uint32_t CMD_SET_SETTING = 11;
constexpr uint32_t CMD_READ_IMAGE = 12;
constexpr uint32_t CMD_MEMORY_START_GRAB = 15;
constexpr uint32_t CMD_MEMORY_STOP_GRAB = 16;
constexpr uint32_t CMD_GET_TRIGGER_INDEX = 17;
constexpr uint32_t CMD_ZERO_VALUE_QUERY = 18;
constexpr uint32_t CMD_CALIBRATE = 19;
constexpr uint32_t CMD_ACTION_20 = 20;
constexpr uint32_t CMD_RESET = 22;
constexpr uint32_t CMD_VALUE_24 = 24;
constexpr uint32_t CMD_SAVE_RAW_FILE = 27;
constexpr uint32_t CMD_READ_SETTINGS_FROM_FLASH = 28;
constexpr uint32_t CMD_WRITE_SETTINGS_TO_FLASH = 29;
constexpr uint32_t CMD_NOP = 31;  // 32 and 47 are NOPs too
constexpr uint32_t CMD_NOP_2 = 32;
constexpr uint32_t CMD_NOP_3 = 47;
constexpr uint32_t CMD_GET_STATUS = 34;
constexpr uint32_t CMD_ACTION_40 = 40;
constexpr uint32_t CMD_WRITE_TO_DISK = 43;
constexpr uint32_t CMD_LIVE = 63;
constexpr uint32_t CMD_PIV = 65;
constexpr uint32_t CMD_GET_DEVICE_VALUE = 68;
constexpr uint32_t CMD_SET_DEVICE_VALUE = 69;
constexpr uint32_t CMD_GET_STREAMING_GEOMETRY = 72;
constexpr uint32_t CMD_GET_W2D_PROGRESS = 73;
constexpr uint32_t CMD_GET_CALIBRATION_PROGRESS = 74;

// Result codes (byte 0 of a reply).
constexpr uint8_t RESULT_OK = 0;
constexpr uint8_t RESULT_GEOMETRY_FAILED = 2;
constexpr uint8_t RESULT_NO_RAW_FILE = 4;
constexpr uint8_t RESULT_READ_FAILED = 7;
constexpr uint8_t RESULT_REFUSED = 9;

// Image formats: of the server's setting and of a CMD_READ_IMAGE reply.
constexpr uint32_t IMAGE_FORMAT_RAW = 0;
constexpr uint32_t IMAGE_FORMAT_FAST_JPEG = 1;
constexpr uint32_t IMAGE_FORMAT_JPEG = 2;

// Image sources of CMD_READ_IMAGE.
constexpr uint32_t IMAGE_SOURCE_LIVE = 0;
constexpr uint32_t IMAGE_SOURCE_MEMORY = 1;  // memory frame, index read back by the driver
constexpr uint32_t IMAGE_SOURCE_INDEX = 2;   // frame by index (memory or raw file)

#endif
