// Where the monitor's outgoing datagrams go: replies one by one, image
// segments in runs laid back to back. The socket's sink in normal runs; a
// recorder when tests or fuzzers feed datagrams in without a socket.
#ifndef ARVEX_SERVER_REPLYSINK_H
#define ARVEX_SERVER_REPLYSINK_H

#include <QByteArray>
#include <QHostAddress>
#include <QVector>

#include <cstddef>
#include <cstdint>

class ReplySink
{
public:
    virtual ~ReplySink() = default;
    // Called on the thread that handles the datagram; must not keep `data`.
    virtual void sendDatagram(const uint8_t *data, size_t size, const QHostAddress &address,
                              quint16 port) = 0;

    // `count` datagrams of `packetSize` bytes laid back to back at
    // `datagrams`, in order. Returns how many were taken; the rest were
    // dropped. By default each goes through sendDatagram on its own.
    virtual uint32_t sendRun(const uint8_t *datagrams, size_t packetSize, uint32_t count,
                             const QHostAddress &address, quint16 port)
    {
        for (uint32_t k = 0; k < count; ++k)
            sendDatagram(datagrams + k * packetSize, packetSize, address, port);
        return count;
    }
    // The most datagrams of `packetSize` bytes worth handing over in one run.
    virtual uint32_t runCapacity(size_t packetSize) const
    {
        (void)packetSize;
        return UINT32_MAX;
    }
};

// Keeps every datagram. Not thread-safe: read it on the thread that fed the
// monitor, or after the monitor's worker has ended.
class RecordingReplySink : public ReplySink
{
public:
    struct Datagram {
        QByteArray bytes;
        QHostAddress address;
        quint16 port = 0;
    };

    void sendDatagram(const uint8_t *data, size_t size, const QHostAddress &address,
                      quint16 port) override
    {
        datagrams.append(Datagram{
            QByteArray(reinterpret_cast<const char *>(data), int(size)), address, port});
    }

    QVector<Datagram> datagrams;
};

#endif
