// Junk datagrams for soaks: random lengths, bytes and packet types.
#ifndef ARVEX_TESTS_SOAK_JUNKDATAGRAM_H
#define ARVEX_TESTS_SOAK_JUNKDATAGRAM_H

#include <QByteArray>
#include <QRandomGenerator>

#include <cstdint>
#include <vector>

// One datagram: mostly short, one in ten up to 9000 bytes; most carry a
// known packet type, and a command's sub-command found in `leftOut` (those
// that would change what the soak's readers rely on) becomes a NOP.
QByteArray junkDatagram(QRandomGenerator &random, const std::vector<uint32_t> &leftOut);

#endif
