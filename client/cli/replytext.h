// arvex-client's text of answers: device descriptions, server identity and
// the values of any sub-command's answer, one line per fact.
#ifndef ARVEX_CLIENT_CLI_REPLYTEXT_H
#define ARVEX_CLIENT_CLI_REPLYTEXT_H

#include "arvex/client.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The device fields of a camera description or raw-file information.
QStringList deviceLines(const arvex::DeviceDescription &description, bool rawInfo);
QString identityLine(const arvex::ServerIdentity &identity);
// An acknowledgement's result, or a reply's sub-command, value length and
// values (u32 words, or the text of a text parameter).
QStringList commandAnswerLines(const arvex::CommandAnswer &answer, uint32_t subCommand,
                               const std::vector<uint32_t> &args);

#endif
