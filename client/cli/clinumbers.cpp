// Numbers, addresses and names as typed.
#include "clinumbers.h"

#include "textvalues.h"

#include "arvex/client.h"

#include <QRegularExpression>

std::optional<int64_t> decimalIn(const QString &text, int64_t low, int64_t high)
{
    return decimalFromText(text, low, high);
}

std::optional<uint32_t> unsignedIn(const QString &text, uint32_t low, uint32_t high)
{
    // Anything that does not start with a digit fails before the number is parsed, so "+5" and
    // "-0" fail even though they are in range.
    if (text.isEmpty() || !text.at(0).isDigit())
        return std::nullopt;
    const auto v = decimalFromText(text, low, high);
    return v ? std::optional<uint32_t>(uint32_t(*v)) : std::nullopt;
}

std::optional<uint32_t> parseWireNumber(const QString &text)
{
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        bool ok = false;
        // Rejects a bare "0x" and a sign after the prefix, such as "0x-1".
        if (text.size() < 3 || text.at(2) == QLatin1Char('+') || text.at(2) == QLatin1Char('-'))
            return std::nullopt;
        const qulonglong v = text.mid(2).toULongLong(&ok, 16);
        if (!ok || v > 0xFFFFFFFFull)
            return std::nullopt;
        return uint32_t(v);
    }
    // This range covers both signed and unsigned 32-bit values. A negative number wraps to its
    // two's complement: "-1" gives 0xFFFFFFFF and "-2147483648" gives 0x80000000.
    const auto v = decimalFromText(text, -2147483648LL, 0xFFFFFFFFLL);
    return v ? std::optional<uint32_t>(uint32_t(*v)) : std::nullopt;
}

std::optional<uint32_t> subCommandFromText(const QString &text)
{
    // A leading digit or '-' means a number; anything else is looked up by name. A name that
    // starts with a digit therefore always goes to the number parser.
    if (!text.isEmpty() && (text.at(0).isDigit() || text.at(0) == QLatin1Char('-')))
        return parseWireNumber(text);
    return arvex::subCommandByName(text.toStdString());
}

std::optional<uint32_t> settingFromText(const QString &text)
{
    // Unlike subCommandFromText, this sends a leading '-' to the name lookup, so "-1" is not read
    // as a numeric setting id.
    if (!text.isEmpty() && text.at(0).isDigit())
        return parseWireNumber(text);
    return arvex::Session::settingId(text.toStdString());
}

QString addressProblem(const QString &text)
{
    // Digits and dots only: meant as a dotted quad, so it must be one.
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    static const QRegularExpression hostName(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,62})(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,62}))*\\.?$"));
    if (numeric.match(text).hasMatch() ? ipv4FromText(text).has_value()
                                       : hostName.match(text).hasMatch())
        return QString();
    return QStringLiteral("\"%1\" is not an IPv4 address (a.b.c.d) or a host name").arg(text);
}

bool isNegativeNumber(const QString &text)
{
    // A single "-" or "-x" is not a number. "-5" counts, and so does "-5abc"; rejecting the latter
    // is left to the value checks that come later.
    return text.size() > 1 && text.at(0) == QLatin1Char('-') && text.at(1).isDigit();
}
