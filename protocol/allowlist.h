// Which client addresses a server answers: IPv4 networks written as
// "a.b.c.d/n" (or a bare address for one host), read from the text that the
// command line, the stored settings and the options dialog share. Text
// typed by a person, read once for every program, like textvalues.h.
#ifndef ARVEX_PROTOCOL_ALLOWLIST_H
#define ARVEX_PROTOCOL_ALLOWLIST_H

#include <QString>
#include <QVector>

#include <cstdint>
#include <optional>

struct Ipv4Network {
    uint32_t address = 0;  // first octet in the top byte; no bits past the prefix
    int prefixLength = 32;  // 0..32

    uint32_t mask() const { return prefixLength == 0 ? 0 : ~uint32_t(0) << (32 - prefixLength); }
    bool contains(uint32_t ipv4) const { return (ipv4 & mask()) == address; }
    bool operator==(const Ipv4Network &other) const
    {
        return address == other.address && prefixLength == other.prefixLength;
    }
};

// "a.b.c.d/n" with n from 0 to 32, or "a.b.c.d" for /32, nothing else. A
// network with bits set past its prefix ("10.1.2.3/8") is refused: whoever
// wrote it meant either the host or the network, and the list should say
// which. On refusal `error` says why.
std::optional<Ipv4Network> ipv4NetworkFromText(const QString &text, QString *error = nullptr);

// "a.b.c.d/n"
QString ipv4NetworkText(const Ipv4Network &network);

class AllowList
{
public:
    // Empty: everyone is answered.
    AllowList() = default;

    // "CIDR[,CIDR...]", spaces around the commas allowed; empty (or only
    // spaces) for everyone. Nothing with the reason in `error` when an entry
    // is not a network.
    static std::optional<AllowList> fromText(const QString &text, QString *error = nullptr);

    bool allowsEveryone() const { return networks.isEmpty(); }
    bool allows(uint32_t ipv4) const;
    // The list as fromText reads it back ("" for everyone).
    QString text() const;
    const QVector<Ipv4Network> &entries() const { return networks; }

    bool operator==(const AllowList &other) const { return networks == other.networks; }
    bool operator!=(const AllowList &other) const { return !(*this == other); }

private:
    QVector<Ipv4Network> networks;
};

#endif
