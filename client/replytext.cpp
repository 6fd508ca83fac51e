// Formatting of replies for the command-line client.
#include "replytext.h"

#include "commandnames.h"
#include "devicetext.h"

namespace {

// Drivers write 8-bit text; UTF-8 when it is valid UTF-8, else Latin-1.
QString deviceText(const char *text)
{
    // Needs a NUL-terminated string, since QByteArray stops at the first NUL. Decoding as UTF-8
    // and re-encoding gives back the same bytes only when they were valid UTF-8, because invalid
    // sequences become replacement characters.
    const QByteArray bytes(text);
    const QString utf8 = QString::fromUtf8(bytes);
    return utf8.toUtf8() == bytes ? utf8 : QString::fromLatin1(bytes);
}

QString addressText(uint32_t ip)
{
    return ipv4Text(ip);
}

// Labels of the value words the protocol gives a meaning to, by sub-command.
QStringList valueLabels(uint32_t subCommand, const QVector<uint32_t> &args)
{
    // Returns one label per value word in reply order; an empty list leaves the words unlabelled.
    switch (subCommand) {
    case CMD_GET_PARAMETER:
        // With a parameter argument, only numeric parameters get labels. Text parameters are
        // printed as text by commandReplyLines, and other kinds stay unlabelled.
        if (!args.isEmpty() && parameterValue(args[0]) != ParameterValue::Numbers)
            return {};
        return {QStringLiteral("first value"), QStringLiteral("second value")};
    case CMD_REFRESH_CAMERA_SETTINGS:
        return {QStringLiteral("image bytes")};
    case CMD_QUERY_SETTING:
    case CMD_GET_SETTING:
    case CMD_GET_DEVICE_VALUE:
        return {QStringLiteral("value")};
    // Only the first six words are labelled here; commandReplyLines labels any later words as JPEG
    // part sizes.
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

QStringList deviceLines(const DiscoveryReply &record, bool rawInfo)
{
    QStringList lines;
    // The serial number is shown both formatted and as its plain number.
    lines << QStringLiteral("model code: %1").arg(record.modelCode)
          << QStringLiteral("serial number: %1 (%2)")
                 .arg(serialNumberText(record.serialNumber))
                 .arg(record.serialNumber)
          << QStringLiteral("microblaze version: %1").arg(versionText(record.microblazeVersion))
          << QStringLiteral("firmware version: %1").arg(versionText(record.firmwareVersion))
          << QStringLiteral("text: \"%1\"").arg(deviceText(record.text));
    // Each record word is printed after the bracketed number written before it in this text.
    QString words = QStringLiteral("device words: [12] %1, [32] %2, [56] %3, [60] %4, [64] %5, "
                                   "[68] %6")
                        .arg(record.word12)
                        .arg(record.word32)
                        .arg(record.word56)
                        .arg(record.word60)
                        .arg(record.word64)
                        .arg(record.word68);
    // Raw-file information records carry two more words that camera descriptions do not print.
    if (rawInfo)
        words += QStringLiteral(", [208] %1, [212] %2").arg(record.word208).arg(record.word212);
    lines << words;
    return lines;
}

QString identityLine(const ServerIdentity &identity)
{
    // The three-string arg fills %1 to %3 in one pass, so a MAC or address text containing a
    // percent sign cannot be taken as a later placeholder; the MTU then fills %4.
    return QStringLiteral("server: MAC %1, address %2, mask %3, MTU %4")
        .arg(macNumberText(identity.macAddress), addressText(identity.address),
             addressText(identity.mask))
        .arg(identity.mtu);
}

QStringList commandReplyLines(const Reply &reply, uint32_t subCommand,
                              const QVector<uint32_t> &args)
{
    QStringList lines;
    const QString name = subCommandName(subCommand);
    // Sub-commands without a name are shown by number only; named ones show the number followed by
    // the name.
    const QString what = name.isEmpty() ? QString::number(subCommand)
                                        : QStringLiteral("%1 (%2)").arg(subCommand).arg(name);
    // An acknowledgement carries only a result, so it yields a single line.
    if (reply.isAck()) {
        lines << QStringLiteral("%1: acknowledged, result %2")
                     .arg(what)
                     .arg(reply.header.resultOrSelector);
        return lines;
    }
    const CommandReply values = reply.command();
    // The clamped length limits which words are read, while the header line below reports the
    // valueLength as announced, even when larger.
    const uint32_t length = qMin<uint32_t>(values.valueLength, kCommandValueSize);
    lines << QStringLiteral("%1: reply to sub-command %2, result %3, %4 value bytes")
                 .arg(what)
                 .arg(values.subCommand)
                 .arg(values.result)
                 .arg(values.valueLength);

    // Text parameters print their value bytes as one Latin-1 string instead of words.
    const bool text = subCommand == CMD_GET_PARAMETER && !args.isEmpty() &&
                      parameterValue(args[0]) == ParameterValue::Text;
    if (text) {
        lines << QStringLiteral("text: \"%1\"").arg(QString::fromLatin1(
                     reinterpret_cast<const char *>(values.values), int(length)));
        return lines;
    }
    const QStringList labels = valueLabels(subCommand, args);
    // Rounds up so a trailing partial word is shown. For example, 10 value bytes give 3 words.
    const uint32_t words = (length + 3) / 4;
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t v = values.value(i);
        // Each word is shown at its byte position from kCommandValueOffset, in decimal and as
        // 8-digit hex.
        QString line = QStringLiteral("[%1] %2 (0x%3)")
                           .arg(kCommandValueOffset + 4 * i)
                           .arg(v)
                           .arg(v, 8, 16, QLatin1Char('0'));
        // For image reads, word 6 is part 0's size, word 7 is part 1's, and so on.
        if (int(i) < labels.size())
            line += QStringLiteral("  %1").arg(labels.at(int(i)));
        else if (subCommand == CMD_READ_IMAGE && i >= 6)
            line += QStringLiteral("  part %1 bytes").arg(i - 6);
        lines << line;
    }
    return lines;
}
