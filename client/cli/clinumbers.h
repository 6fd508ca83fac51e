// arvex-client's one reading of what a person types: numbers, addresses,
// sub-commands and setting names.
#ifndef ARVEX_CLIENT_CLI_CLINUMBERS_H
#define ARVEX_CLIENT_CLI_CLINUMBERS_H

#include <QString>

#include <cstdint>
#include <optional>

// A decimal number in [low, high], sign allowed ("-1", "+5").
std::optional<int64_t> decimalIn(const QString &text, int64_t low, int64_t high);
// Digits only, in [low, high].
std::optional<uint32_t> unsignedIn(const QString &text, uint32_t low, uint32_t high);
// A 32-bit argument: decimal, 0x hex, or negative decimal down to
// -2147483648 (sent as its two's complement). No octal, no trailing junk.
std::optional<uint32_t> parseWireNumber(const QString &text);
// "34", "0x22", "get-status", "GET_STATUS" and "CMD_GET_STATUS" all give 34.
std::optional<uint32_t> subCommandFromText(const QString &text);
// "bits", "width", "height", or a setting id as a number.
std::optional<uint32_t> settingFromText(const QString &text);
// Empty when `text` can name a server: a dotted quad a.b.c.d, or a host
// name (resolved when the command runs). Otherwise why not.
QString addressProblem(const QString &text);
// Words a command line takes as values although they start with '-'.
bool isNegativeNumber(const QString &text);

#endif
