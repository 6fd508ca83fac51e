// The form of each sub-command's answer: an acknowledgement, or a reply of
// that sub-command with the value length the server gives it. Pure, so that
// answers of the wrong form are refused rather than read.
#ifndef ARVEX_CLIENT_ANSWERFORM_H
#define ARVEX_CLIENT_ANSWERFORM_H

#include "clientsession.h"

#include <QString>
#include <QVector>

#include <cstdint>

// Whether the server answers this sub-command with a 176-byte reply.
bool answersWithReply(uint32_t subCommand);

// Empty when `reply` (to `subCommand` with `args`, result 0) has the form
// the protocol gives it; otherwise what is wrong with it, for example "a
// reply to sub-command 9, not 10".
QString answerFormProblem(uint32_t subCommand, const QVector<uint32_t> &args, const Reply &reply);

#endif
