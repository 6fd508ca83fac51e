// The names of the sub-commands, for messages and the generic command.
#ifndef ARVEX_CLIENT_COMMANDNAMES_H
#define ARVEX_CLIENT_COMMANDNAMES_H

#include <QString>

#include <cstdint>
#include <optional>

struct SubCommandName {
    uint32_t number;
    const char *name;  // lower case with hyphens: "get-status"
};

const SubCommandName *subCommandNames(int *count);
// "get-status", "GET_STATUS" and "CMD_GET_STATUS" all give 34.
std::optional<uint32_t> subCommandByName(const QString &name);
// The name, or an empty text for a number the protocol does not define.
QString subCommandName(uint32_t number);

#endif
