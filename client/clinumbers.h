// arvex-client's reading of what a person types: numbers, sub-commands.
#ifndef ARVEX_CLIENT_CLINUMBERS_H
#define ARVEX_CLIENT_CLINUMBERS_H

#include <QString>

#include <cstdint>
#include <optional>

// A 32-bit argument: decimal, 0x hex, or negative decimal down to
// -2147483648 (sent as its two's complement). No octal, no trailing junk.
std::optional<uint32_t> parseWireNumber(const QString &text);
// "34", "0x22", "get-status", "GET_STATUS" and "CMD_GET_STATUS" all give 34.
std::optional<uint32_t> subCommandFromText(const QString &text);

#endif
