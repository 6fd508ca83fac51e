// A reply sink that notes the segment delay in force at every datagram, as
// the monitor's image transfer reports it.
#ifndef ARVEX_TESTS_TRANSFER_DELAYNOTINGSINK_H
#define ARVEX_TESTS_TRANSFER_DELAYNOTINGSINK_H

#include "qcameramonitor.h"
#include "replysink.h"

class DelayNotingSink : public RecordingReplySink
{
public:
    explicit DelayNotingSink(const QCameraMonitor &observed) : monitor(observed) {}
    void sendDatagram(const uint8_t *data, size_t size, const QHostAddress &address,
                      quint16 port) override
    {
        delays.append(monitor.imageTransfer().currentDelay());
        RecordingReplySink::sendDatagram(data, size, address, port);
    }
    void clear()
    {
        datagrams.clear();
        delays.clear();
    }
    QVector<int> delays;  // one per datagram, in step with `datagrams`

private:
    const QCameraMonitor &monitor;
};

#endif
