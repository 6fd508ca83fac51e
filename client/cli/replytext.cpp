// Named fields of the answers for the command-line client.
#include "replytext.h"

#include "clioutput.h"

#include "codes.h"
#include "commandreply.h"
#include "parameters.h"

#include <QJsonArray>

namespace {

// std::string to QString, read as UTF-8.
QString text(const std::string &s) { return QString::fromStdString(s); }

// Each word goes in as qint64, so values above 2^31 - 1 stay positive in JSON instead of wrapping
// through int.
QJsonArray wordsJson(const uint32_t *words, size_t count)
{
    QJsonArray out;
    for (size_t i = 0; i < count; ++i)
        out.append(qint64(words[i]));
    return out;
}

// Space-separated decimal words: {1, 20, 300} gives "1 20 300".
QString wordsText(const uint32_t *words, size_t count)
{
    QStringList out;
    for (size_t i = 0; i < count; ++i)
        out << QString::number(words[i]);
    return out.join(QLatin1Char(' '));
}

// The description record's words by offset, as received.
QString deviceWords(const arvex::DeviceDescription &d, bool rawFile)
{
    // Entries 0 to 5 are labelled with their byte offsets in the record; entries 6 and 7 are read
    // only for a raw file and must then exist.
    const auto &w = d.words;
    QString words = QStringLiteral("device words: [12] %1, [32] %2, [56] %3, [60] %4, [64] %5, "
                                   "[68] %6")
                        .arg(w[0])
                        .arg(w[1])
                        .arg(w[2])
                        .arg(w[3])
                        .arg(w[4])
                        .arg(w[5]);
    if (rawFile)
        words += QStringLiteral(", [208] %1, [212] %2").arg(w[6]).arg(w[7]);
    return words;
}

QJsonObject deviceWordsJson(const arvex::DeviceDescription &d)
{
    // JSON keys are strings, so each word is keyed by its offset as text, matched by position:
    // entry 2 goes under "56".
    static const int offsets[] = {12, 32, 56, 60, 64, 68, 208, 212};
    QJsonObject out;
    for (size_t i = 0; i < d.words.size(); ++i)
        out.insert(QString::number(offsets[i]), qint64(d.words[i]));
    return out;
}

QString formatText(uint32_t width, uint32_t height, uint32_t bits)
{
    return QStringLiteral("%1 x %2 at %3 bits").arg(width).arg(height).arg(bits);
}

// Labels of the value words the protocol gives a meaning to, by sub-command.
QStringList valueLabels(uint32_t subCommand, const std::vector<uint32_t> &args)
{
    // Labels go to value words by position; a word past the list gets none (or, for a read, a part
    // label in commandAnswerDescribed).
    switch (subCommand) {
    case CMD_GET_PARAMETER:
        // A parameter whose first argument is not a numeric one gets no labels; with no arguments
        // the numeric labels are used.
        if (!args.empty() && parameterValue(args[0]) != ParameterValue::Numbers)
            return {};
        return {QStringLiteral("first value"), QStringLiteral("second value")};
    case CMD_REFRESH_CAMERA_SETTINGS:
        return {QStringLiteral("image bytes")};
    case CMD_QUERY_SETTING:
    case CMD_GET_SETTING:
    case CMD_GET_DEVICE_VALUE:
        return {QStringLiteral("value")};
    // Six labelled words; the words after them are labelled as JPEG part sizes.
    case CMD_READ_IMAGE:
        return {QStringLiteral("image format"), QStringLiteral("bytes sent"),
                QStringLiteral("width"),        QStringLiteral("height"),
                QStringLiteral("bits per pixel"), QStringLiteral("JPEG parts")};
    case CMD_MEMORY_STOP_GRAB:
        return {QStringLiteral("frames recorded")};
    case CMD_GET_TRIGGER_INDEX:
        return {QStringLiteral("frames recorded"), QStringLiteral("trigger position"),
                QStringLiteral("trigger frame"), QStringLiteral("trigger time (ms)")};
    // Same order as the six status words statusDescribed reads.
    case CMD_GET_STATUS:
        return {QStringLiteral("state flags"), QStringLiteral("frames in memory"),
                QStringLiteral("memory capacity (frames)"), QStringLiteral("live images"),
                QStringLiteral("frames of the last write-to-disk"),
                QStringLiteral("sensor temperature (0.1 C)")};
    case CMD_GET_W2D_PROGRESS:
        return {QStringLiteral("frames written"), QStringLiteral("volumes"),
                QStringLiteral("MiB written"), QStringLiteral("state")};
    case CMD_GET_CALIBRATION_PROGRESS:
        return {QStringLiteral("done"), QStringLiteral("total"), QStringLiteral("complete")};
    default:
        return {};
    }
}

}  // namespace

// Lines before details, each prefixed with indent, so a nested block keeps its indentation in
// both.
void show(CliOutput &output, const Described &d, const QString &indent)
{
    for (const QString &line : d.lines)
        output.line(indent + line);
    for (const QString &line : d.details)
        output.detail(indent + line);
}

Described cameraDescribed(const arvex::DeviceDescription &d)
{
    Described out;
    out.lines << QStringLiteral("camera: %1").arg(text(d.text))
              << QStringLiteral("model: %1 (code %2)").arg(text(d.modelName)).arg(d.modelCode)
              << QStringLiteral("serial: %1").arg(text(d.serialText))
              << QStringLiteral("largest format: %1 x %2, up to %3 bits, %4 frames/s")
                     .arg(d.width)
                     .arg(d.height)
                     .arg(d.bits)
                     .arg(d.framesPerSecond)
              << QStringLiteral("versions: microblaze %1, firmware %2, arvex %3")
                     .arg(text(d.microblazeVersionText), text(d.firmwareVersionText),
                          text(d.arvexVersionText));
    // The numeric serial and the record words go to details; the lines show the serial as text.
    out.details << QStringLiteral("serial number: %1").arg(d.serialNumber)
                << deviceWords(d, false);
    // Unsigned fields go in as qint64 for the reason given at wordsJson.
    out.json = QJsonObject{{QStringLiteral("text"), text(d.text)},
                           {QStringLiteral("model"), text(d.modelName)},
                           {QStringLiteral("modelCode"), qint64(d.modelCode)},
                           {QStringLiteral("serial"), text(d.serialText)},
                           {QStringLiteral("serialNumber"), qint64(d.serialNumber)},
                           {QStringLiteral("maxWidth"), qint64(d.width)},
                           {QStringLiteral("maxHeight"), qint64(d.height)},
                           {QStringLiteral("maxBits"), qint64(d.bits)},
                           {QStringLiteral("framesPerSecond"), qint64(d.framesPerSecond)},
                           {QStringLiteral("microblazeVersion"), text(d.microblazeVersionText)},
                           {QStringLiteral("firmwareVersion"), text(d.firmwareVersionText)},
                           {QStringLiteral("arvexVersion"), text(d.arvexVersionText)},
                           {QStringLiteral("words"), deviceWordsJson(d)}};
    return out;
}

// number is the server's raw-file number; d.text is its path, shown in the heading and as "path"
// in JSON.
Described rawFileDescribed(int32_t number, const arvex::DeviceDescription &d)
{
    Described out;
    // frame%4 adds the plural s for every count but 1, including 0.
    QString line = QStringLiteral("raw file %1: %2, %3 frame%4, %5")
                       .arg(number)
                       .arg(text(d.text))
                       .arg(d.frames)
                       .arg(d.frames == 1 ? QString() : QStringLiteral("s"))
                       .arg(formatText(d.width, d.height, d.bits));
    out.lines << line;
    // Shown only when frames are spaced out: firstFrame 1 and frameStride 3 print "1, 4, 7, ...
    // (one of 3 volumes)".
    if (d.frameStride > 1)
        out.lines << QStringLiteral("  recording frames %1, %2, %3, ... (one of %4 volumes)")
                         .arg(d.firstFrame)
                         .arg(d.firstFrame + d.frameStride)
                         .arg(d.firstFrame + 2 * d.frameStride)
                         .arg(d.frameStride);
    out.lines << QStringLiteral("  recorded by: %1, serial %2")
                     .arg(text(d.modelName), text(d.serialText));
    // Indented two spaces like the lines beneath the file's heading, and with the two words only
    // raw files have.
    out.details << QStringLiteral("  ") + deviceWords(d, true);
    out.json = QJsonObject{{QStringLiteral("number"), number},
                           {QStringLiteral("path"), text(d.text)},
                           {QStringLiteral("frames"), qint64(d.frames)},
                           {QStringLiteral("width"), qint64(d.width)},
                           {QStringLiteral("height"), qint64(d.height)},
                           {QStringLiteral("bits"), qint64(d.bits)},
                           {QStringLiteral("firstFrame"), qint64(d.firstFrame)},
                           {QStringLiteral("frameStride"), qint64(d.frameStride)},
                           {QStringLiteral("model"), text(d.modelName)},
                           {QStringLiteral("modelCode"), qint64(d.modelCode)},
                           {QStringLiteral("serial"), text(d.serialText)},
                           {QStringLiteral("words"), deviceWordsJson(d)}};
    return out;
}

Described identityDescribed(const arvex::ServerIdentity &identity)
{
    Described out;
    // The three-argument arg fills %1 to %3 in one pass, so a '%' inside those texts is not taken
    // as a marker; the MTU then fills %4.
    out.lines << QStringLiteral("server: MAC %1, address %2, mask %3, MTU %4")
                     .arg(text(identity.macText()), text(identity.addressText()),
                          text(identity.maskText()))
                     .arg(identity.mtu);
    out.json = QJsonObject{{QStringLiteral("mac"), text(identity.macText())},
                           {QStringLiteral("address"), text(identity.addressText())},
                           {QStringLiteral("mask"), text(identity.maskText())},
                           {QStringLiteral("mtu"), identity.mtu}};
    return out;
}

// Names come out in table order; bits of word outside the table are dropped.
QStringList statusFlags(uint32_t word)
{
    static const struct {
        uint32_t bit;
        const char *name;
    } kFlags[] = {{kStatusOpen, "open"},
                  {kStatusLive, "live"},
                  {kStatusGrabbing, "grabbing"},
                  {kStatusWritingToDisk, "writing to disk"},
                  {kStatusCalibrating, "calibrating"},
                  {kStatusCalibrated, "calibrated"},
                  {kStatusCameraLost, "camera lost"},
                  {kStatusRawFile, "raw file"}};
    QStringList out;
    for (const auto &flag : kFlags) {
        if (word & flag.bit)
            out << QLatin1String(flag.name);
    }
    return out;
}

// Reads the six status words by fixed position: flags, frames held, capacity at the current
// format, live images, last write-to-disk frames and temperature.
Described statusDescribed(const std::array<uint32_t, 6> &s)
{
    Described out;
    const QStringList flags = statusFlags(s[0]);
    // Word 5 is tenths of a degree, read as signed: 235 prints 23.5 C and 0xFFFFFF9C prints -10.0
    // C; 0 means not reported.
    out.lines << QStringLiteral("state: %1").arg(flags.isEmpty() ? QStringLiteral("none")
                                                                 : flags.join(QStringLiteral(", ")))
              << QStringLiteral("frames in memory: %1 (it holds %2 at this format)").arg(s[1]).arg(s[2])
              << QStringLiteral("live images: %1").arg(s[3])
              << QStringLiteral("frames of the last write-to-disk: %1").arg(s[4])
              << (s[5] == 0 ? QStringLiteral("sensor temperature: not reported")
                            : QStringLiteral("sensor temperature: %1 C")
                                  .arg(double(int32_t(s[5])) / 10.0, 0, 'f', 1));
    out.details << QStringLiteral("status words: %1").arg(wordsText(s.data(), s.size()));
    QJsonArray flagArray;
    for (const QString &flag : flags)
        flagArray.append(flag);
    // A missing temperature becomes JSON null rather than 0.
    out.json = QJsonObject{{QStringLiteral("flags"), flagArray},
                           {QStringLiteral("framesInMemory"), qint64(s[1])},
                           {QStringLiteral("memoryFrames"), qint64(s[2])},
                           {QStringLiteral("liveImages"), qint64(s[3])},
                           {QStringLiteral("diskFrames"), qint64(s[4])},
                           {QStringLiteral("temperatureC"),
                            s[5] == 0 ? QJsonValue() : QJsonValue(double(int32_t(s[5])) / 10.0)},
                           {QStringLiteral("words"), wordsJson(s.data(), s.size())}};
    return out;
}

Described geometryDescribed(const std::array<uint32_t, 16> &g)
{
    // The server sends the driver's first 16 bytes: four words.
    Described out;
    // Only the first four entries carry meaning (width, height, bits, row bytes); details list
    // every entry.
    out.lines << QStringLiteral("streaming geometry: %1, %2 bytes per row")
                     .arg(formatText(g[0], g[1], g[2]))
                     .arg(g[3]);
    out.details << QStringLiteral("geometry words: %1").arg(wordsText(g.data(), g.size()));
    out.json = QJsonObject{{QStringLiteral("width"), qint64(g[0])},
                           {QStringLiteral("height"), qint64(g[1])},
                           {QStringLiteral("bits"), qint64(g[2])},
                           {QStringLiteral("rowBytes"), qint64(g[3])},
                           {QStringLiteral("words"), wordsJson(g.data(), g.size())}};
    return out;
}

// Decodes the parameter 1013 block; word 5 (bytes 20..23) is the same serial rawSourceOf writes
// into .raw headers.
Described sensorDescribed(const std::vector<uint8_t> &bytes)
{
    // Words missing from a short block stay 0: a 26-byte block fills words 0 to 5, while word 6
    // needs byte 27 and so reads as not reported.
    uint32_t w[7] = {};
    // Each word is little-endian: bytes 00 04 00 00 give 1024.
    for (size_t i = 0; i < 7 && 4 * i + 3 < bytes.size(); ++i)
        w[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 |
               uint32_t(bytes[4 * i + 2]) << 16 | uint32_t(bytes[4 * i + 3]) << 24;
    Described out;
    // Word 6 is the pixel pitch in nanometres, shown in micrometres: 5500 prints 5.5 um; JSON
    // keeps the nanometres.
    out.lines << QStringLiteral("parameter 1013 (sensor):")
              << QStringLiteral("  largest format: %1 x %2, up to %3 bits").arg(w[0]).arg(w[1]).arg(w[2])
              << QStringLiteral("  frames per second: %1").arg(w[3])
              << QStringLiteral("  camera memory: %1 MB").arg(w[4])
              << QStringLiteral("  serial: %1 (%2)").arg(text(arvex::serialText(w[5]))).arg(w[5])
              << (w[6] == 0 ? QStringLiteral("  pixel pitch: not reported")
                            : QStringLiteral("  pixel pitch: %1 um").arg(double(w[6]) / 1000.0));
    // The whole block, including bytes past the seven words, goes to details as space-separated
    // hex.
    const QByteArray raw(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
    out.details << QStringLiteral("  %1 bytes: %2").arg(raw.size()).arg(QString::fromLatin1(raw.toHex(' ')));
    out.json = QJsonObject{{QStringLiteral("id"), 1013},
                           {QStringLiteral("maxWidth"), qint64(w[0])},
                           {QStringLiteral("maxHeight"), qint64(w[1])},
                           {QStringLiteral("maxBits"), qint64(w[2])},
                           {QStringLiteral("framesPerSecond"), qint64(w[3])},
                           {QStringLiteral("memoryMb"), qint64(w[4])},
                           {QStringLiteral("serialNumber"), qint64(w[5])},
                           {QStringLiteral("serial"), text(arvex::serialText(w[5]))},
                           {QStringLiteral("pixelPitchNm"), qint64(w[6])},
                           {QStringLiteral("words"), wordsJson(w, 7)}};
    return out;
}

// Turns a command answer into lines: an acknowledgement gives one line, a text parameter one
// quoted string, and anything else one line per 4-byte value word with its offset, decimal and hex
// value and label.
Described commandAnswerDescribed(const arvex::CommandAnswer &answer, uint32_t subCommand,
                                 const std::vector<uint32_t> &args)
{
    Described out;
    const QString name = text(arvex::subCommandName(subCommand));
    // An unnamed sub-command shows as its number alone, a named one as "number (name)".
    const QString what = name.isEmpty() ? QString::number(subCommand)
                                        : QStringLiteral("%1 (%2)").arg(subCommand).arg(name);
    // The JSON always has the sub-command, its name (empty when unknown), the acknowledgement flag
    // and the result.
    out.json = QJsonObject{{QStringLiteral("subCommand"), qint64(subCommand)},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("acknowledgement"), answer.acknowledgement},
                           {QStringLiteral("result"), answer.result}};
    // An acknowledgement is shown with no values, so nothing past the result appears.
    if (answer.acknowledgement) {
        out.lines << QStringLiteral("%1: acknowledged, result %2").arg(what).arg(answer.result);
        return out;
    }
    // Value bytes are clipped to those actually received, while the summary line and JSON still
    // give the stated valueLength.
    const uint32_t length = qMin<uint32_t>(answer.valueLength, uint32_t(answer.values.size()));
    out.lines << QStringLiteral("%1: reply to sub-command %2, result %3, %4 value bytes")
                     .arg(what)
                     .arg(answer.subCommand)
                     .arg(answer.result)
                     .arg(answer.valueLength);
    // replySubCommand is the number the server put in its reply, next to the one sent.
    out.json.insert(QStringLiteral("replySubCommand"), qint64(answer.subCommand));
    out.json.insert(QStringLiteral("valueLength"), qint64(answer.valueLength));
    if (subCommand == CMD_GET_PARAMETER && !args.empty() &&
        parameterValue(args[0]) == ParameterValue::Text) {
        // Latin-1 over the clipped length, with every byte kept.
        const QString value = QString::fromLatin1(
            reinterpret_cast<const char *>(answer.values.data()), int(length));
        out.lines << QStringLiteral("text: \"%1\"").arg(value);
        out.json.insert(QStringLiteral("text"), value);
        return out;
    }
    const QStringList labels = valueLabels(subCommand, args);
    // Rounded up to whole words: 6 value bytes give 2 words.
    const uint32_t count = (length + 3) / 4;
    QJsonArray values;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t v = answer.word(i);
        values.append(qint64(v));
        // Each line holds the word's offset in the reply, its decimal value and 8-digit hex: 255
        // shows as "255 (0x000000ff)".
        QString line = QStringLiteral("[%1] %2 (0x%3)")
                           .arg(kCommandValueOffset + 4 * i)
                           .arg(v)
                           .arg(v, 8, 16, QLatin1Char('0'));
        // Read-image words past the six labelled ones are numbered as parts from 0: word 6 is part
        // 0, word 7 part 1.
        if (int(i) < labels.size())
            line += QStringLiteral("  %1").arg(labels.at(int(i)));
        else if (subCommand == CMD_READ_IMAGE && i >= 6)
            line += QStringLiteral("  part %1 bytes").arg(i - 6);
        out.lines << line;
    }
    out.json.insert(QStringLiteral("values"), values);
    return out;
}

// Linear search of the session's setting names for one with this id; an id with no name prints as
// the number alone.
QString settingLabel(uint32_t id)
{
    for (const std::string &name : arvex::Session::settingNames()) {
        if (arvex::Session::settingId(name) == id)
            return QStringLiteral("%1 (%2)").arg(id).arg(text(name));
    }
    return QString::number(id);
}

QString listedPath(const QString &path)
{
    QString out = path;
    // Backslashes become slashes: "rec\a.raw" lists as "rec/a.raw".
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return out;
}
