// CMD_READ_IMAGE: one image read out of the current device into the
// transfer's buffer, JPEG-compressed when the image format asks for it,
// described to the client in a CommandReply and then sent as segments; and
// PKT_RESEND, the segments a client asks for again.
#include "qcameramonitor.h"

#include "replysink.h"

#include <algorithm>
#include <optional>

CommandOutcome QCameraMonitor::handleReadImage(const MonitorRequest &request)
{
    const ReadImageRequest read = decodeReadImageRequest(request.data, request.length);
    CameraDevice &device = *currentDevice();
    // Bounds first, before anything is read: a refused request leaves the
    // previous transfer as it was.
    const std::optional<ImageShape> accepted = acceptReadImage(request, read.packetSize, device);
    if (!accepted)
        return CommandOutcome::Handled;
    const ImageShape &shape = *accepted;
    // Reads into the transfer's image buffer; on a nonzero result the client gets
    // RESULT_READ_FAILED and transfer.begin is never reached.
    if (readDeviceImage(device, read.source, read.index, transfer.image(), shape) != 0) {
        sendAck(request, RESULT_READ_FAILED);
        return CommandOutcome::Handled;
    }
    // The compressed data must fit the compression buffer and, like a raw
    // image, 65536 segments.
    const SegmentLayout rawLayout = segmentLayout(uint32_t(shape.bytes), read.packetSize);
    // The compressed data's cap is the smaller of the buffer and kMaxSegments full payloads,
    // multiplied in 64 bits: with a 1000-byte payload and 65536 segments that is 65,536,000 bytes,
    // so a larger buffer is held to it.
    const size_t capacity = size_t(
        std::min<uint64_t>(transfer.capacity(), uint64_t(kMaxSegments) * rawLayout.payload));
    QString failure;
    const ImageDescription description = compressForTransfer(
        shape, imageFormat, transfer.image(), transfer.compressOutput(), capacity, &failure);
    // A compression failure is only logged; the transfer still goes ahead with the description
    // compressForTransfer returned.
    if (!failure.isEmpty())
        writeLog(failure);

    // begin records the send size, the packet size and the client with its data port, which the
    // segments and later resends use.
    transfer.begin(description.sendSize, read.packetSize,
                   ImageTransfer::Client{request.sender, request.senderPort, read.dataPort});
    uint8_t reply[kCommandReplySize];
    // The reply describing the image goes out before any segment.
    sendReply(request, reply, buildImageReply(reply, request.id, description));
    if (ReplySink *sink = output())
        transfer.sendSegments(*sink);
    return CommandOutcome::Handled;
}

std::optional<ImageShape> QCameraMonitor::acceptReadImage(const MonitorRequest &request,
                                                          uint32_t packetSize,
                                                          CameraDevice &device)
{
    // Checks run in order: a packet size or segment count the client chose gets RESULT_REFUSED;
    // missing buffers or an image larger than the buffer gets RESULT_READ_FAILED.
    if (!packetSizeAllowed(packetSize)) {
        writeLog(QStringLiteral("Read image refused: packet size %1 is outside %2..%3.")
                     .arg(packetSize)
                     .arg(kMinPacketSize)
                     .arg(kMaxPacketSize));
        sendAck(request, RESULT_REFUSED);
        return std::nullopt;
    }
    if (!transfer.hasBuffers()) {
        writeLog(QStringLiteral("Read image failed: no device is open."));
        sendAck(request, RESULT_READ_FAILED);
        return std::nullopt;
    }
    const ImageShape shape = deviceImageShape(device);
    if (shape.bytes > transfer.capacity()) {
        writeLog(QStringLiteral("Read image failed: the device reports %1 x %2 at %3 bits, %4 "
                                "bytes, more than the image buffer's %5.")
                     .arg(shape.width)
                     .arg(shape.height)
                     .arg(shape.bitsPerPixel)
                     .arg(shape.bytes)
                     .arg(transfer.capacity()));
        sendAck(request, RESULT_READ_FAILED);
        return std::nullopt;
    }
    const SegmentLayout layout = segmentLayout(uint32_t(shape.bytes), packetSize);
    if (layout.count > kMaxSegments) {
        writeLog(QStringLiteral("Read image refused: %1 bytes at packet size %2 need %3 "
                                "segments, more than %4.")
                     .arg(shape.bytes)
                     .arg(packetSize)
                     .arg(layout.count)
                     .arg(kMaxSegments));
        sendAck(request, RESULT_REFUSED);
        return std::nullopt;
    }
    return shape;
}

void QCameraMonitor::handleResend(const MonitorRequest &request)
{
    // Never answered, whatever happens here.
    if (transfer.collectResend(request.data, request.length, request.sender,
                               request.senderPort) != ImageTransfer::ResendStep::Ready)
        return;
    // The status is Resending only while the resends are sent; setRunningStatus leaves a server
    // that stopped meanwhile disabled rather than reviving it.
    setRunningStatus(StatusResending);
    ReplySink *sink = output();
    // Without an output nothing is sent, and the pending count is logged instead.
    const uint32_t count = sink ? transfer.sendResends(*sink) : transfer.pendingResends();
    writeLog(QStringLiteral("Resending image data: %1 packets").arg(count));
    setRunningStatus(StatusConnected);
}
