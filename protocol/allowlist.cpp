// Reading and matching the allow list.
#include "allowlist.h"

#include "textvalues.h"

#include <QStringList>

namespace {

bool refuse(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

}  // namespace

std::optional<Ipv4Network> ipv4NetworkFromText(const QString &text, QString *error)
{
    const int slash = text.indexOf(QLatin1Char('/'));
    const QString addressText = slash < 0 ? text : text.left(slash);
    // The address is split off at the first '/'. Without a slash the whole text must be an
    // address, which is taken as /32.
    const std::optional<uint32_t> address = ipv4FromText(addressText);
    if (!address) {
        refuse(error, QStringLiteral("\"%1\" is not an IPv4 address or network (a.b.c.d or "
                                     "a.b.c.d/n)")
                          .arg(text));
        return std::nullopt;
    }
    Ipv4Network network{*address, 32};
    if (slash >= 0) {
        // Digits only: decimalFromText would take a sign.
        const QString prefixText = text.mid(slash + 1);
        // With at most two characters whose first and last are digits, every character is a digit,
        // so signs and spaces are refused before decimalFromText is given 0 and 32 as bounds.
        const bool digits = !prefixText.isEmpty() && prefixText.size() <= 2 &&
                            prefixText.at(0).isDigit() && prefixText.back().isDigit();
        const std::optional<int64_t> prefix =
            digits ? decimalFromText(prefixText, 0, 32) : std::nullopt;
        if (!prefix) {
            refuse(error, QStringLiteral("\"%1\": the prefix length after / must be 0 to 32")
                              .arg(text));
            return std::nullopt;
        }
        network.prefixLength = int(*prefix);
    }
    if ((network.address & ~network.mask()) != 0) {
        const Ipv4Network meant{network.address & network.mask(), network.prefixLength};
        refuse(error, QStringLiteral("\"%1\" has host bits set past /%2: write %3 for the "
                                     "network or %4 for the one address")
                          .arg(text)
                          .arg(network.prefixLength)
                          .arg(ipv4NetworkText(meant), addressText));
        return std::nullopt;
    }
    return network;
}

QString ipv4NetworkText(const Ipv4Network &network)
{
    const uint32_t a = network.address;
    // The octets are taken from the top byte down. A bare address comes back with /32.
    return QStringLiteral("%1.%2.%3.%4/%5")
        .arg(a >> 24)
        .arg((a >> 16) & 0xFF)
        .arg((a >> 8) & 0xFF)
        .arg(a & 0xFF)
        .arg(network.prefixLength);
}

std::optional<AllowList> AllowList::fromText(const QString &text, QString *error)
{
    AllowList list;
    if (text.trimmed().isEmpty())
        return list;
    // Each comma-separated piece must be a network. A doubled or trailing comma leaves an empty
    // piece, and that refuses the whole text.
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString &part : parts) {
        const QString entry = part.trimmed();
        if (entry.isEmpty()) {
            refuse(error, QStringLiteral("\"%1\" has an empty entry between its commas").arg(text));
            return std::nullopt;
        }
        const std::optional<Ipv4Network> network = ipv4NetworkFromText(entry, error);
        // The first bad entry ends the reading, with the reason ipv4NetworkFromText already wrote
        // into `error`.
        if (!network)
            return std::nullopt;
        if (!list.networks.contains(*network))
            list.networks.append(*network);
    }
    return list;
}

bool AllowList::allows(uint32_t ipv4) const
{
    if (networks.isEmpty())
        return true;
    for (const Ipv4Network &network : networks) {
        if (network.contains(ipv4))
            return true;
    }
    return false;
}

QString AllowList::text() const
{
    QStringList parts;
    for (const Ipv4Network &network : networks)
        parts << ipv4NetworkText(network);
    // Entries are joined without spaces. Reading the text back with fromText gives an equal list.
    return parts.join(QLatin1Char(','));
}
