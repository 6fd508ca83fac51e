// The monitor's socket as the destination of its datagrams: a reply with one
// sendto, a run of image segments through the BatchSender (segmentation
// offload or sendmmsg) for IPv4 clients, one by one otherwise.
//
// Worker thread only; the socket stays the caller's.
#ifndef ARVEX_SERVER_SOCKETSINK_H
#define ARVEX_SERVER_SOCKETSINK_H

#include "batchsender.h"
#include "replysink.h"

class QUdpSocket;

class SocketReplySink : public ReplySink
{
public:
    explicit SocketReplySink(QUdpSocket &socket);

    void sendDatagram(const uint8_t *data, size_t size, const QHostAddress &address,
                      quint16 port) override;
    uint32_t sendRun(const uint8_t *datagrams, size_t packetSize, uint32_t count,
                     const QHostAddress &address, quint16 port) override;
    uint32_t runCapacity(size_t packetSize) const override;

private:
    QUdpSocket &udp;
    BatchSender batch;
    // Where the batch sender's runs go, set when a run names another place.
    QHostAddress runAddress;
    quint16 runPort = 0;
    bool runIpv4 = false;
};

#endif
