// Numbers and IPv4 addresses typed by a person: the one strict reading that
// the server's and the client's command lines share. Header-only, Qt Core.
#ifndef ARVEX_PROTOCOL_TEXTVALUES_H
#define ARVEX_PROTOCOL_TEXTVALUES_H

#include <QString>

#include <cstdint>
#include <optional>

// A whole decimal number in [low, high]: an optional sign, then 1 to 18
// digits and nothing else, so that "1e3", "0x10", "12ab" or " 5" never slip
// through as something else.
inline std::optional<int64_t> decimalFromText(const QString &text, int64_t low, int64_t high)
{
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    const int digits = text.size() - i;
    if (digits < 1 || digits > 18)
        return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    if (negative)
        value = -value;
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// "a.b.c.d": four parts of 1 to 3 decimal digits, each at most 255, and
// nothing else. The result has the first part in the top byte.
inline std::optional<uint32_t> ipv4FromText(const QString &text)
{
    uint32_t address = 0;
    int part = 0;
    int digits = 0;
    uint32_t value = 0;
    for (int i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        const QChar c = end ? QLatin1Char('.') : text.at(i);
        if (c == QLatin1Char('.')) {
            if (digits == 0 || value > 255 || part == 4)
                return std::nullopt;
            address = (address << 8) | value;
            ++part;
            digits = 0;
            value = 0;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && digits < 3) {
            value = value * 10 + uint32_t(c.unicode() - '0');
            ++digits;
        } else {
            return std::nullopt;
        }
    }
    if (part != 4)
        return std::nullopt;
    return address;
}

#endif
