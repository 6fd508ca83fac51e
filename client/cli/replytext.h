// arvex-client's reading of answers: device descriptions, status words,
// streaming geometry, the sensor block and any sub-command's values, as
// named fields for a person, the raw words for --verbose and a JSON object.
//
// The status words, the geometry and the sensor block are named as the
// project's drivers (the simulated camera, Aravis) fill them; the raw words
// are always there too.
#ifndef ARVEX_CLIENT_CLI_REPLYTEXT_H
#define ARVEX_CLIENT_CLI_REPLYTEXT_H

#include "arvex/client.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

class CliOutput;

struct Described {
    QStringList lines;    // named fields
    QStringList details;  // the words as received (--verbose)
    QJsonObject json;
};

// Prints the lines (and with --verbose the details), each after `indent`.
void show(CliOutput &output, const Described &described, const QString &indent = QString());

Described cameraDescribed(const arvex::DeviceDescription &camera);
Described rawFileDescribed(int32_t number, const arvex::DeviceDescription &rawFile);
Described identityDescribed(const arvex::ServerIdentity &identity);
Described statusDescribed(const std::array<uint32_t, 6> &words);
Described geometryDescribed(const std::array<uint32_t, 16> &words);
// Parameter 1013's 28 bytes.
Described sensorDescribed(const std::vector<uint8_t> &bytes);
// An acknowledgement's result, or a reply's sub-command, value length and
// values (u32 words, or the text of a text parameter).
Described commandAnswerDescribed(const arvex::CommandAnswer &answer, uint32_t subCommand,
                                 const std::vector<uint32_t> &args);

// A status word's flags: "open", "live", ... (the project's drivers).
QStringList statusFlags(uint32_t word);

// "3 (bits)" for a setting id with a name, else "3".
QString settingLabel(uint32_t id);
// A raw-file path as the raw-file server lists it, "/" separators.
QString listedPath(const QString &path);

#endif
