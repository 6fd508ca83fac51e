// Datagrams to the monitor's socket.
#include "socketsink.h"

#include <QUdpSocket>

#include <netinet/in.h>
#include <sys/socket.h>

SocketReplySink::SocketReplySink(QUdpSocket &socket) : udp(socket)
{
    batch.attach(int(udp.socketDescriptor()));
}

void SocketReplySink::sendDatagram(const uint8_t *data, size_t size, const QHostAddress &address,
                                   quint16 port)
{
    // A failed send is not retried: the client's time-out covers it.
    bool ipv4 = false;
    const quint32 v4 = address.toIPv4Address(&ipv4);
    if (!ipv4) {
        udp.writeDatagram(reinterpret_cast<const char *>(data), qint64(size), address, port);
        return;
    }
    // Straight to the kernel: writeDatagram makes address objects on the
    // heap for every datagram.
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(v4);
    if (sendto(int(udp.socketDescriptor()), data, size, 0, reinterpret_cast<sockaddr *>(&to),
               sizeof to) < 0) {
        // Ignored, as above.
    }
}

uint32_t SocketReplySink::sendRun(const uint8_t *datagrams, size_t packetSize, uint32_t count,
                                  const QHostAddress &address, quint16 port)
{
    if (port != runPort || address != runAddress) {
        runIpv4 = batch.setDestination(address, port);
        runAddress = address;
        runPort = port;
    }
    // The batch sender takes IPv4 destinations only.
    if (!runIpv4)
        return ReplySink::sendRun(datagrams, packetSize, count, address, port);
    return batch.sendRun(datagrams, packetSize, count);
}

uint32_t SocketReplySink::runCapacity(size_t packetSize) const
{
    return batch.runCapacity(packetSize);
}
