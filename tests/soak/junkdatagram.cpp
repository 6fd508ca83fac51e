// Junk datagrams for soaks.
#include "junkdatagram.h"

#include "protocol.h"

#include <QtEndian>

#include <algorithm>

QByteArray junkDatagram(QRandomGenerator &random, const std::vector<uint32_t> &leftOut)
{
    static const uint8_t types[] = {PKT_ENUMERATE, PKT_RESEND, PKT_COMMAND, PKT_RAW_INFO, 0, 2, 255};
    const int kind = int(random.bounded(10));
    const int length = kind == 0 ? int(random.bounded(9000)) : int(random.bounded(64));
    QByteArray datagram(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        datagram[i] = char(random.bounded(256));
    if (length > 3 && kind > 3)
        datagram[3] = char(types[random.bounded(int(sizeof types))]);
    if (length >= 12 && uint8_t(datagram[3]) == PKT_COMMAND) {
        uint32_t sub = kind > 6 ? random.bounded(80) : random.generate();
        if (std::find(leftOut.begin(), leftOut.end(), sub) != leftOut.end())
            sub = CMD_NOP;
        qToLittleEndian<uint32_t>(sub, datagram.data() + 8);
    }
    return datagram;
}
