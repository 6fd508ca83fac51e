// Human-readable text of replies: device descriptions, server identity and
// command values, one line per fact.
#ifndef ARVEX_CLIENT_REPLYTEXT_H
#define ARVEX_CLIENT_REPLYTEXT_H

#include "clientsession.h"

#include <QString>
#include <QStringList>

// The device fields of a camera description or raw-file information record.
QStringList deviceLines(const DiscoveryReply &record, bool rawInfo);
QString identityLine(const ServerIdentity &identity);
// An AckReply's result, or a CommandReply's sub-command, value length and
// values (u32 words, plus the text of the text parameters).
QStringList commandReplyLines(const Reply &reply, uint32_t subCommand,
                              const QVector<uint32_t> &args);

#endif
