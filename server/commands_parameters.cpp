// Parameters, device values and PIV: CMD_GET_PARAMETER, CMD_SET_PARAMETER,
// CMD_GET_DEVICE_VALUE, CMD_SET_DEVICE_VALUE, CMD_VALUE_24 and CMD_PIV.
#include "qcameramonitor.h"

#include <cstring>

namespace {

// PivConfig, built from the request.
constexpr size_t kPivMaskOffset = 0;
// The mask and second word take 16 bits each at offsets 0 and 2. Eight 32-bit words follow from
// offset 4.
constexpr size_t kPivSecondOffset = 2;
constexpr size_t kPivWordsOffset = 4;
constexpr size_t kPivWordCount = 8;
// In the request, the eight words start at byte 24 and are read with request.u32.
constexpr size_t kPivRequestWordsOffset = 24;
// For example, 4 + 4 × 8 = 36 bytes, so the PIV config is filled exactly with no spare tail.
static_assert(kPivWordsOffset + 4 * kPivWordCount == ARVEX_PIV_CONFIG_SIZE,
              "PivConfig is 36 bytes");
// A text parameter is written straight into the reply's value area, so the two sizes must match
// for the driver never to write past it.
static_assert(kTextParameterSize == kCommandValueSize,
              "text parameters fill the value area exactly");

}  // namespace

CommandOutcome QCameraMonitor::handleGetParameter(const MonitorRequest &request)
{
    const uint32_t id = request.arg(0);
    uint8_t reply[kCommandReplySize];
    initCommandReply(reply, request.id, CMD_GET_PARAMETER, 0);
    uint8_t *value = reply + kCommandValueOffset;
    CameraDevice *device = currentDevice();
    uint32_t length = 0;
    // The reply's value length depends on the parameter's shape: text up to its NUL, a fixed
    // sensor block, or two numbers.
    switch (parameterValue(id)) {
    case ParameterValue::Text: {
        // The driver writes the text directly into the reply buffer, so no copy is made.
        device->getParameter(id, value, nullptr);
        // A text that fills the area without a NUL is taken as 160 bytes,
        // never read past the area.
        const void *nul = std::memchr(value, 0, kCommandValueSize);
        // "abc" followed by NUL gives length 3. The memchr search is bounded by the area size.
        length = nul ? uint32_t(static_cast<const uint8_t *>(nul) - value)
                     : uint32_t(kCommandValueSize);
        break;
    }
    case ParameterValue::SensorBlock:
        device->getParameter(id, value, nullptr);
        // A sensor block always reports its fixed size, whatever the driver wrote.
        length = kSensorBlockSize;
        break;
    case ParameterValue::Numbers: {
        uint32_t first = 0;
        uint32_t second = 0;
        device->getParameter(id, &first, &second);
        writeU32(reply, kCommandValueOffset, first);
        // The two numbers sit at value offsets 0 and 4, giving a length of 8.
        writeU32(reply, kCommandValueOffset + 4, second);
        length = 8;
        break;
    }
    }
    // The length is written after the switch because each case computes it differently.
    writeU32(reply, CommandReplyOffset::ValueLength, length);
    sendReply(request, reply, sizeof reply);
    return CommandOutcome::Handled;
}

CommandOutcome QCameraMonitor::handleSetParameter(const MonitorRequest &request)
{
    const uint32_t value = request.arg(1);
    // The one request value is passed as both of the driver's value arguments.
    currentDevice()->setParameter(request.arg(0), value, value);
    return CommandOutcome::AckOk;
}

CommandOutcome QCameraMonitor::handleGetDeviceValue(const MonitorRequest &request)
{
    uint32_t value = 0;
    currentDevice()->getDeviceValue(request.arg(0), &value);
    uint8_t reply[kCommandReplySize];
    // The reply carries the single word the driver returned through the pointer.
    sendReply(request, reply, buildWordsReply(reply, request.id, CMD_GET_DEVICE_VALUE, {value}));
    return CommandOutcome::Handled;
}

CommandOutcome QCameraMonitor::handleSetDeviceValue(const MonitorRequest &request)
{
    currentDevice()->setDeviceValue(request.arg(0), request.arg(1));
    return CommandOutcome::AckOk;
}

CommandOutcome QCameraMonitor::handleValue24(const MonitorRequest &request)
{
    currentDevice()->deviceValue30(request.arg(0));
    return CommandOutcome::AckOk;
}

CommandOutcome QCameraMonitor::handlePiv(const MonitorRequest &request)
{
    uint8_t config[ARVEX_PIV_CONFIG_SIZE] = {};
    // Only the low 16 bits of each of the first two arguments are kept; higher bits are discarded.
    const uint16_t mask = uint16_t(request.arg(0) & 0xFFFFu);
    writeU16(config, kPivMaskOffset, mask);
    writeU16(config, kPivSecondOffset, uint16_t(request.arg(1) & 0xFFFFu));
    // The eight request words are copied one by one into the config layout that setPivConfig
    // receives.
    for (size_t i = 0; i < kPivWordCount; ++i)
        writeU32(config, kPivWordsOffset + 4 * i, request.u32(kPivRequestWordsOffset + 4 * i));
    currentDevice()->setPivConfig(config);
    writeLog(QStringLiteral("Received PIV command: enabled mask %1").arg(uint(mask)));
    return CommandOutcome::AckOk;
}
