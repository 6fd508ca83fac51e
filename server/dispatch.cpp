// Routing a received datagram by packet type and sub-command, and sending
// what the handlers answer.
#include "qcameramonitor.h"

#include "replysink.h"

void QCameraMonitor::handleReceived(size_t length, const QHostAddress &sender,
                                    quint16 senderPort)
{
    // Empty datagrams, a disabled server and senders outside the allow list are dropped before any
    // header is decoded.
    if (length == 0 || status == StatusDisabled || !admitted(sender, senderPort))
        return;
    // Built with the sender rather than assigned it: a default address
    // object costs a heap allocation per datagram.
    MonitorRequest request{rxBuffer.data(), length, sender, senderPort};
    const PacketHeader header = decodeHeader(request.data, length);
    request.selector = header.resultOrSelector;
    request.type = header.type;
    request.id = header.requestId;
    request.subCommand = request.u32(kSubCommandOffset);
    // In raw-file mode the header's selector is kept, so that closedDeviceReason can name it when
    // refusing a command.
    if (mode == RawFileMode)
        rawSelector = request.selector;

    switch (request.type) {
    case PKT_ENUMERATE:
        handleEnumerate(request);
        break;
    case PKT_RAW_INFO:
        handleRawInfo(request);
        break;
    case PKT_COMMAND:
        dispatchCommand(request);
        break;
    case PKT_RESEND:
        handleResend(request);
        break;
    default:
        // Unknown types are dropped without a reply or a log line.
        break;
    }
}

bool QCameraMonitor::admitted(const QHostAddress &sender, quint16 senderPort)
{
    // The generation counter keeps the mutex off the common path: the shared list is copied into
    // allowInForce only when the generation has changed since the last copy, and later datagrams
    // use that copy without locking.
    const uint64_t generation = allowGeneration.load(std::memory_order_acquire);
    if (generation != allowInForceGeneration) {
        std::lock_guard<std::mutex> lock(allowMutex);
        allowInForce = allowShared;
        allowInForceGeneration = generation;
    }
    if (allowInForce.allowsEveryone())
        return true;
    bool ipv4 = false;
    // A sender that is not IPv4, such as an IPv6 address, is admitted only when the list allows
    // everyone.
    const uint32_t address = sender.toIPv4Address(&ipv4);
    if (ipv4 && allowInForce.allows(address))
        return true;
    // No answer and no action: the sender learns nothing, not even that a
    // server is there. Logged per address at most once a minute.
    if (!logEnabled)
        return false;
    const RefusalLimiter::Decision decision =
        refusals.refuse(ipv4 ? address : 0, std::chrono::steady_clock::now());
    if (!decision.log)
        return false;
    // decision.unlogged counts refusals held back since the last logged line; 7 gives the suffix "
    // (7 more refused since the last line)".
    const QString unlogged =
        decision.unlogged ? QStringLiteral(" (%1 more refused since the last line)").arg(decision.unlogged)
                          : QString();
    if (decision.others)
        writeLog(QStringLiteral("Request from %1 port %2 refused: not in the allow list; more "
                                "addresses are refused than are logged one by one, so one line "
                                "a minute stands for the rest%3.")
                     .arg(sender.toString())
                     .arg(senderPort)
                     .arg(unlogged));
    else
        writeLog(QStringLiteral("Request from %1 port %2 refused: not in the allow list%3.")
                     .arg(sender.toString())
                     .arg(senderPort)
                     .arg(unlogged));
    return false;
}

void QCameraMonitor::dispatchCommand(const MonitorRequest &request)
{
    const CommandEntry entry = commandEntry(request.subCommand);
    if (!entry.handler) {
        writeLog(QStringLiteral("Unknown Command: %1").arg(request.subCommand));
        return;
    }
    // A driver call on no device would fail and still be answered 0.
    if (entry.actsOnDevice) {
        // An empty reason means the current device is open and the handler may run.
        const QString closed = closedDeviceReason();
        if (!closed.isEmpty()) {
            writeLog(QStringLiteral("Command %1 refused: %2.").arg(request.subCommand).arg(closed));
            sendAck(request, RESULT_REFUSED);
            return;
        }
    }
    // Only AckOk gets the generic RESULT_OK ack here; any other outcome means the handler sent its
    // own reply or none.
    if ((this->*entry.handler)(request) == CommandOutcome::AckOk)
        sendAck(request, RESULT_OK);
}

QString QCameraMonitor::closedDeviceReason()
{
    if (currentDevice()->isOpen)
        return QString();
    if (mode == CameraMode)
        return QStringLiteral("no camera is open");
    // With no raw devices at all, the selector is left out of the reason.
    if (rawDevices.empty())
        return QStringLiteral("no raw file is open");
    return QStringLiteral("no raw file is open under selector %1").arg(rawSelector.load());
}

ReplySink *QCameraMonitor::output() const
{
    // A set externalSink takes precedence over the socket's sink.
    return externalSink ? externalSink : socketSink;
}

void QCameraMonitor::sendReply(const MonitorRequest &request, const uint8_t *data, size_t size)
{
    // With neither sink set, the reply is dropped without a log line.
    if (ReplySink *sink = output())
        sink->sendDatagram(data, size, request.sender, request.senderPort);
}

void QCameraMonitor::sendAck(const MonitorRequest &request, uint8_t result)
{
    uint8_t ack[kAckSize];
    // The ack echoes the request's id and packet type, so the client can match it to its request.
    const size_t size = buildAck(ack, request.id, request.type, result);
    sendReply(request, ack, size);
}
