// The answer forms of the sub-commands.
#include "answerform.h"

#include "protocol.h"

// Only the sub-commands listed here return true. Every other number, including one the protocol
// does not know, is taken to be answered with an acknowledgement.
bool answersWithReply(uint32_t subCommand)
{
    switch (subCommand) {
    case CMD_GET_PARAMETER:
    case CMD_REFRESH_CAMERA_SETTINGS:
    case CMD_QUERY_SETTING:
    case CMD_GET_SETTING:
    case CMD_READ_IMAGE:
    case CMD_MEMORY_STOP_GRAB:
    case CMD_GET_TRIGGER_INDEX:
    case CMD_ZERO_VALUE_QUERY:
    case CMD_GET_STATUS:
    case CMD_GET_DEVICE_VALUE:
    case CMD_GET_STREAMING_GEOMETRY:
    case CMD_GET_W2D_PROGRESS:
    case CMD_GET_CALIBRATION_PROGRESS:
        return true;
    default:
        return false;
    }
}

// The checks run in a fixed order: acknowledgement against reply, then the echoed sub-command,
// then the value length. The first check that fails gives the text returned.
QString answerFormProblem(uint32_t subCommand, const QVector<uint32_t> &args, const Reply &reply)
{
    const bool wantReply = answersWithReply(subCommand);
    if (reply.isAck()) {
        // An acknowledgement is the right form only for sub-commands without a reply. When a reply
        // was wanted, the text names the acknowledgement's result.
        if (!wantReply)
            return QString();
        return QStringLiteral("an acknowledgement (result %1) instead of a reply")
            .arg(reply.header.resultOrSelector);
    }
    const CommandReply values = reply.command();
    // A reply that does not parse as a command reply is refused by its byte count, even for a
    // sub-command that does expect a reply.
    if (!wantReply || !values.valid)
        return QStringLiteral("a %1-byte reply instead of an acknowledgement").arg(reply.bytes.size());
    if (values.subCommand != subCommand)
        return QStringLiteral("a reply to sub-command %1, not %2")
            .arg(values.subCommand)
            .arg(subCommand);
    // args.value(0) gives 0 when no argument was passed. A text parameter may use any length up to
    // kCommandValueSize, while every other reply needs the exact length that fixedReplyValueLength
    // gives.
    const bool text = subCommand == CMD_GET_PARAMETER &&
                      parameterValue(args.value(0)) == ParameterValue::Text;
    const bool lengthOk = text ? values.valueLength <= kCommandValueSize
                               : values.valueLength == fixedReplyValueLength(subCommand, args.value(0));
    if (!lengthOk)
        return QStringLiteral("a reply with value length %1").arg(values.valueLength);
    return QString();
}
