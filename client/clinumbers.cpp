// Numbers and sub-commands as typed.
#include "clinumbers.h"

#include "commandnames.h"

// Hex is recognised by a 0x or 0X prefix. A sign right after the prefix is refused, so "0x-1"
// fails instead of being read as signed hex.
std::optional<uint32_t> parseWireNumber(const QString &text)
{
    bool ok = false;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        if (text.size() < 3 || text.at(2) == QLatin1Char('+') || text.at(2) == QLatin1Char('-'))
            return std::nullopt;
        const qulonglong v = text.mid(2).toULongLong(&ok, 16);
        if (!ok || v > 0xFFFFFFFFull)
            return std::nullopt;
        return uint32_t(v);
    }
    // Decimal input may be negative. -2147483648 through -1 wrap to their two's complement, so
    // "-1" becomes 0xFFFFFFFF.
    const qlonglong v = text.toLongLong(&ok, 10);
    if (!ok || v < -2147483648LL || v > 0xFFFFFFFFLL)
        return std::nullopt;
    return uint32_t(v);
}

std::optional<uint32_t> subCommandFromText(const QString &text)
{
    // A leading digit or minus sign means the text is a number; anything else is looked up as a
    // name.
    if (!text.isEmpty() && (text.at(0).isDigit() || text.at(0) == QLatin1Char('-')))
        return parseWireNumber(text);
    return subCommandByName(text);
}
