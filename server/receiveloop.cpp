// The worker: binding its socket, sleeping in the kernel until a datagram or
// a stop request, and draining what arrived; the same handling for datagrams
// that tests hand in without a socket.
#include "qcameramonitor.h"

#include "socketsink.h"

#include <QUdpSocket>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// How long the worker waits in the kernel before it looks at a stop request
// again. A stop wakes the wait at once through the wake-up descriptor, so an
// idle server sleeps; without that descriptor the wait stays short.
constexpr int kIdleWaitMs = 1000;
constexpr int kReadyWaitMs = 20;

// The port of a sender's address of any family (0 for another family).
quint16 senderPortOf(const sockaddr_storage &from)
{
    if (from.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(from).sin_port);
    if (from.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(from).sin6_port);
    return 0;
}

}  // namespace

void QCameraMonitor::run()
{
    // The socket belongs to this thread: created, used and destroyed here.
    QUdpSocket udp;
    const bool bound = bindSocket(udp);
    bindOk = bound;
    bindDone.release();
    if (bound) {
        SocketReplySink sink(udp);
        socket = &udp;
        socketSink = &sink;
        serve(udp);
        socketSink = nullptr;
        socket = nullptr;
    }
    workerEnded.store(true, std::memory_order_release);
}

bool QCameraMonitor::bindSocket(QUdpSocket &udp)
{
    const QHostAddress address(bindAddress);
    const quint16 port = listenPortNumber();
    // Exclusive: a shared bind would let a second server take the port unseen.
    if (udp.bind(address, port, QAbstractSocket::DontShareAddress)) {
        reserveReceiveBuffer(int(udp.socketDescriptor()));
        return true;
    }
    const QString error = QStringLiteral("Cannot listen on %1 port %2: %3")
                              .arg(address.toString())
                              .arg(port)
                              .arg(udp.errorString());
    setLastError(error);
    emitLogLine(error);
    return false;
}

void QCameraMonitor::reserveReceiveBuffer(int fd)
{
    // Requests wait in the socket while an image is sent; a small buffer
    // fills with a flood's junk meanwhile and drops the next real request.
    // SO_RCVBUFFORCE passes the system's limit when privileged.
    int want = int(kServerReceiveBufferBytes);
    bool forced = false;
#ifdef SO_RCVBUFFORCE
    forced = setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &want, sizeof want) == 0;
#endif
    if (!forced)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &want, sizeof want);
    int got = 0;
    socklen_t length = sizeof got;
    // Linux reports twice the size set (its bookkeeping half).
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &got, &length) == 0 && got / 2 < want)
        writeLog(QStringLiteral("Receive buffer of %1 bytes instead of %2: the system's limit "
                                "(net.core.rmem_max) cut it; a flood may then cost requests.")
                     .arg(got / 2)
                     .arg(want));
}

void QCameraMonitor::serve(QUdpSocket &udp)
{
    // The worker sleeps in the kernel until a datagram or a stop request.
    pollfd waits[2] = {{int(udp.socketDescriptor()), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const nfds_t waitCount = wakeFd >= 0 ? 2 : 1;
    while (!isInterruptionRequested()) {
        waits[0].revents = waits[1].revents = 0;
        if (poll(waits, waitCount, wakeFd >= 0 ? kIdleWaitMs : kReadyWaitMs) <= 0)
            continue;
        if (waits[0].revents & POLLERR) {
            // A pending socket error would keep the wait from sleeping.
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(waits[0].fd, SOL_SOCKET, SO_ERROR, &error, &length);
        }
        if (waits[0].revents & POLLIN)
            processUDPPackets();
        if (waits[1].revents & POLLIN) {
            uint64_t count = 0;
            if (read(wakeFd, &count, sizeof count) < 0)
                count = 0;
        }
    }
}

void QCameraMonitor::processUDPPackets()
{
    if (!socket)
        return;
    // A stop request ends the drain too: a flood must not keep the worker.
    // Read from the descriptor: readDatagram makes address objects on the
    // heap for every datagram.
    const int fd = int(socket->socketDescriptor());
    while (!isInterruptionRequested()) {
        sockaddr_storage from = {};
        socklen_t fromLength = sizeof from;
        // Cut at the buffer, as readDatagram cuts.
        const ssize_t received = recvfrom(fd, rxBuffer.data(), rxBuffer.size(), MSG_DONTWAIT,
                                          reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (received < 0)
            break;
        // Bytes past the datagram read as zero: only those an earlier, longer
        // datagram left need clearing, not the whole buffer every time.
        if (size_t(received) < rxUsed)
            std::fill(rxBuffer.begin() + received, rxBuffer.begin() + ptrdiff_t(rxUsed), uint8_t(0));
        rxUsed = size_t(received);
        if (from.ss_family == AF_INET) {
            // Set only when it changes: the address of the transfer's client
            // may share its data with this one.
            const quint32 address = ntohl(reinterpret_cast<const sockaddr_in &>(from).sin_addr.s_addr);
            if (receivedFrom.protocol() != QAbstractSocket::IPv4Protocol ||
                receivedFrom.toIPv4Address() != address)
                receivedFrom.setAddress(address);
        } else {
            receivedFrom.setAddress(reinterpret_cast<const sockaddr *>(&from));
        }
        handleReceived(size_t(received), receivedFrom, senderPortOf(from));
    }
}

void QCameraMonitor::handleDatagram(const uint8_t *data, size_t length,
                                    const QHostAddress &sender, quint16 senderPort)
{
    // The worker owns the handlers while it runs; two threads in them would race.
    if (isRunning())
        return;
    // Exactly what the socket path hands on: zero-filled, cut at the buffer.
    const size_t kept = std::min(length, rxBuffer.size());
    std::fill(rxBuffer.begin(), rxBuffer.end(), uint8_t(0));
    rxUsed = kept;
    if (kept)
        std::memcpy(rxBuffer.data(), data, kept);
    handleReceived(kept, sender, senderPort);
}

void QCameraMonitor::joinWorker()
{
    wait();
    (void)workerEnded.load(std::memory_order_acquire);
}

void QCameraMonitor::wakeWorker()
{
    if (wakeFd < 0)
        return;
    const uint64_t one = 1;
    if (write(wakeFd, &one, sizeof one) < 0) {
        // Full counter: a wake is pending anyway.
    }
}
