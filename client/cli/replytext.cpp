// Formatting of replies for the command-line client.
#include "replytext.h"

#include "codes.h"
#include "commandreply.h"
#include "parameters.h"

namespace {

QString text(const std::string &s) { return QString::fromStdString(s); }

// Labels of the value words the protocol gives a meaning to, by sub-command.
QStringList valueLabels(uint32_t subCommand, const std::vector<uint32_t> &args)
{
    switch (subCommand) {
    case CMD_GET_PARAMETER:
        if (!args.empty() && parameterValue(args[0]) != ParameterValue::Numbers)
            return {};
        return {QStringLiteral("first value"), QStringLiteral("second value")};
    case CMD_REFRESH_CAMERA_SETTINGS:
        return {QStringLiteral("image bytes")};
    case CMD_QUERY_SETTING:
    case CMD_GET_SETTING:
    case CMD_GET_DEVICE_VALUE:
        return {QStringLiteral("value")};
    case CMD_READ_IMAGE:
        return {QStringLiteral("image format"), QStringLiteral("bytes sent"),
                QStringLiteral("width"),        QStringLiteral("height"),
                QStringLiteral("bits per pixel"), QStringLiteral("JPEG parts")};
    case CMD_MEMORY_STOP_GRAB:
        return {QStringLiteral("frames recorded")};
    case CMD_GET_TRIGGER_INDEX:
        return {QStringLiteral("frames recorded"), QStringLiteral("trigger position"),
                QStringLiteral("trigger frame"), QStringLiteral("trigger time (ms)")};
    case CMD_GET_STATUS:
        return {QStringLiteral("status 0"), QStringLiteral("status 1"), QStringLiteral("status 2"),
                QStringLiteral("status 3"), QStringLiteral("status 4"), QStringLiteral("status 5")};
    case CMD_GET_W2D_PROGRESS:
        return {QStringLiteral("progress 0"), QStringLiteral("progress 1"),
                QStringLiteral("progress 2"), QStringLiteral("progress 3")};
    case CMD_GET_CALIBRATION_PROGRESS:
        return {QStringLiteral("done"), QStringLiteral("total"), QStringLiteral("complete")};
    default:
        return {};
    }
}

}  // namespace

QStringList deviceLines(const arvex::DeviceDescription &d, bool rawInfo)
{
    QStringList lines;
    lines << QStringLiteral("model code: %1 (%2)").arg(d.modelCode).arg(text(d.modelName))
          << QStringLiteral("serial number: %1 (%2)").arg(text(d.serialText)).arg(d.serialNumber)
          << QStringLiteral("microblaze version: %1").arg(text(d.microblazeVersionText))
          << QStringLiteral("firmware version: %1").arg(text(d.firmwareVersionText));
    if (!rawInfo)
        lines << QStringLiteral("arvex version: %1").arg(text(d.arvexVersionText));
    lines
          << QStringLiteral("text: \"%1\"").arg(text(d.text));
    const auto &w = d.words;
    QString words = QStringLiteral("device words: [12] %1, [32] %2, [56] %3, [60] %4, [64] %5, "
                                   "[68] %6")
                        .arg(w[0])
                        .arg(w[1])
                        .arg(w[2])
                        .arg(w[3])
                        .arg(w[4])
                        .arg(w[5]);
    if (rawInfo)
        words += QStringLiteral(", [208] %1, [212] %2").arg(w[6]).arg(w[7]);
    lines << words;
    return lines;
}

QString identityLine(const arvex::ServerIdentity &identity)
{
    return QStringLiteral("server: MAC %1, address %2, mask %3, MTU %4")
        .arg(text(identity.macText()), text(identity.addressText()), text(identity.maskText()))
        .arg(identity.mtu);
}

QStringList commandAnswerLines(const arvex::CommandAnswer &answer, uint32_t subCommand,
                               const std::vector<uint32_t> &args)
{
    QStringList lines;
    const QString name = text(arvex::subCommandName(subCommand));
    const QString what = name.isEmpty() ? QString::number(subCommand)
                                        : QStringLiteral("%1 (%2)").arg(subCommand).arg(name);
    if (answer.acknowledgement) {
        lines << QStringLiteral("%1: acknowledged, result %2").arg(what).arg(answer.result);
        return lines;
    }
    const uint32_t length = qMin<uint32_t>(answer.valueLength, uint32_t(answer.values.size()));
    lines << QStringLiteral("%1: reply to sub-command %2, result %3, %4 value bytes")
                 .arg(what)
                 .arg(answer.subCommand)
                 .arg(answer.result)
                 .arg(answer.valueLength);
    if (subCommand == CMD_GET_PARAMETER && !args.empty() &&
        parameterValue(args[0]) == ParameterValue::Text) {
        lines << QStringLiteral("text: \"%1\"").arg(QString::fromLatin1(
                     reinterpret_cast<const char *>(answer.values.data()), int(length)));
        return lines;
    }
    const QStringList labels = valueLabels(subCommand, args);
    const uint32_t words = (length + 3) / 4;
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t v = answer.word(i);
        QString line = QStringLiteral("[%1] %2 (0x%3)")
                           .arg(kCommandValueOffset + 4 * i)
                           .arg(v)
                           .arg(v, 8, 16, QLatin1Char('0'));
        if (int(i) < labels.size())
            line += QStringLiteral("  %1").arg(labels.at(int(i)));
        else if (subCommand == CMD_READ_IMAGE && i >= 6)
            line += QStringLiteral("  part %1 bytes").arg(i - 6);
        lines << line;
    }
    return lines;
}
