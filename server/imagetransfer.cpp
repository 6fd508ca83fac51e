// The image transfer: buffers, the paced send run, resends and back-off.
#include "imagetransfer.h"

#include "pacing.h"
#include "replysink.h"

#include <algorithm>

namespace {

// The largest pixel of any format: 48-bit RGB.
constexpr uint64_t kMaxBytesPerPixel = 6;
// Room behind the image, so that a full-length read of the last segment
// stays inside the buffer.
constexpr uint64_t kImageBufferSlack = 16384;
// A device claiming more than this per image is not believed.
constexpr uint64_t kMaxImageBytes = uint64_t(1) << 30;

}  // namespace

ImageTransfer::ImageTransfer(LogFunction logFunction, StopCheck stopCheck)
    : log(std::move(logFunction)), stopping(std::move(stopCheck))
{
}

void ImageTransfer::reserve(uint32_t width, uint32_t height, bool growOnly)
{
    const uint64_t imageBytes = uint64_t(width) * height * kMaxBytesPerPixel;
    if (growOnly && imageBuffer && imageBytes <= bufferCapacity)
        return;
    if (!growOnly && imageBuffer && imageBytes == bufferCapacity)
        return;
    release();
    if (imageBytes > kMaxImageBytes) {
        log(QStringLiteral("Image buffers not allocated: %1 x %2 pixels is too large.")
                .arg(width)
                .arg(height));
        return;
    }
    // Zeroed once here, so that nothing stale can ever leave in a segment.
    // calloc takes fresh pages from the kernel as they are, already zero:
    // an open costs nothing for the parts of a large buffer never used.
    imageBuffer.reset(static_cast<uint8_t *>(std::calloc(imageBytes + kImageBufferSlack, 1)));
    compressBuffer.reset(
        static_cast<uint8_t *>(std::calloc(imageBytes + kSegmentStreamOverhead, 1)));
    if (!hasBuffers()) {
        log(QStringLiteral("Image buffers of %1 bytes could not be allocated.").arg(imageBytes));
        release();
        return;
    }
    bufferCapacity = uint32_t(imageBytes);
}

void ImageTransfer::release()
{
    // The last transfer's data goes with the buffer: no resend may read it.
    end();
    imageBuffer.reset();
    compressBuffer.reset();
    bufferCapacity = 0;
}

void ImageTransfer::setBaseDelay(int delayUs)
{
    currentDelayUs = delayUs;
    baseDelayUs = delayUs;
}

void ImageTransfer::begin(uint32_t bytes, uint32_t packet, const Client &requester)
{
    end();
    currentDelayUs = baseDelayUs.load();
    active = true;
    sendSize = bytes;
    packetSize = packet;
    dataPort = requester.dataPort;
    transferClient = requester.address;
    transferClientPort = requester.port;
    layout = segmentLayout(sendSize, packetSize);
    // Laid out before the image is described, so that once the client has
    // the description the datagrams leave back to back. The buffer always
    // holds them: the image fits the buffers and needs at most kMaxSegments.
    streamReady = hasBuffers() && sendSize <= bufferCapacity &&
                  segmentStreamBytes(layout) <= bufferCapacity + kSegmentStreamOverhead;
    if (streamReady)
        buildSegmentStream(compressBuffer.get(), imageBuffer.get(), layout);
    else if (layout.count)
        log(QStringLiteral("%1 image bytes in packets of %2 do not fit the buffers: no image "
                           "data is sent.")
                .arg(sendSize)
                .arg(packetSize));
}

void ImageTransfer::end()
{
    active = false;
    streamReady = false;
    sendSize = 0;
    layout = SegmentLayout();
    resendList.clear();
}

uint32_t ImageTransfer::sendSegments(ReplySink &output)
{
    const size_t packet = packetBytes();
    const uint32_t run = output.runCapacity(packet);
    uint64_t dropped = 0;
    uint32_t i = 0;
    while (streamReady && i < layout.count) {
        // A stopping server does not finish a long paced transfer first.
        if (stopping())
            break;
        // Read at every datagram, as the owner may change it meanwhile. A
        // delay paces each datagram; without one a run goes in one call.
        const uint32_t delay = effectiveSegmentDelay(currentDelayUs.load());
        const uint32_t count = delay != 0 ? 1 : std::min(run, layout.count - i);
        dropped += sendPaced(output, compressBuffer.get() + i * packet, count, delay);
        i += count;
    }
    // The next image's compression overwrites it.
    streamReady = false;
    noteDropped(dropped);
    return layout.count;
}

uint32_t ImageTransfer::sendPaced(ReplySink &output, const uint8_t *datagrams, uint32_t count,
                                  uint32_t delayUs)
{
    const uint32_t taken =
        output.sendRun(datagrams, packetBytes(), count, transferClient, dataPort);
    // Counted from the hand-over to the socket: spacing = send time + delay.
    paceDelay(PaceClock::now(), delayUs);
    return count - std::min(taken, count);
}

void ImageTransfer::noteDropped(uint64_t dropped)
{
    if (dropped)
        log(QStringLiteral("%1 image segments not sent: the socket refused them or its send "
                           "buffer stayed full.")
                .arg(dropped));
}

ImageTransfer::ResendStep ImageTransfer::collectResend(const uint8_t *data, size_t length,
                                                       const QHostAddress &sender,
                                                       quint16 senderPort)
{
    if (!active || !hasBuffers() || sendSize > bufferCapacity) {
        log(QStringLiteral("Resend request from %1 port %2 ignored: no image to resend.")
                .arg(sender.toString())
                .arg(senderPort));
        return ResendStep::Ignored;
    }
    if (sender != transferClient || senderPort != transferClientPort) {
        log(QStringLiteral("Resend request from %1 port %2 ignored: the image was requested "
                           "by %3 port %4.")
                .arg(sender.toString())
                .arg(senderPort)
                .arg(transferClient.toString())
                .arg(transferClientPort));
        return ResendStep::Ignored;
    }
    const ResendAppend added = resendList.appendFromDatagram(data, length, layout.count);
    if (added.outOfRange || added.notCarried || added.overCapacity)
        log(QStringLiteral("Resend request clipped: %1 indices declared, %2 taken; %3 not below "
                           "the %4 segments, %5 not in the datagram, %6 over the list's %7.")
                .arg(added.declared)
                .arg(added.appended)
                .arg(added.outOfRange)
                .arg(layout.count)
                .arg(added.notCarried)
                .arg(added.overCapacity)
                .arg(resendList.capacity()));
    // Every datagram of a request backs off, the final one included.
    currentDelayUs = int(raisedSegmentDelay(currentDelayUs.load(), resendDelayStep(packetSize)));
    return decodeResendRequest(data, length).last ? ResendStep::Ready : ResendStep::Collecting;
}

uint32_t ImageTransfer::sendResends(ReplySink &output)
{
    const uint32_t count = resendList.size();
    uint64_t dropped = 0;
    for (uint32_t j = 0; j < count; ++j) {
        if (stopping())
            break;
        // In a resend the last flag marks the resend's last datagram.
        if (buildSegmentDatagram(resendDatagram.data(), imageBuffer.get(), layout,
                                 resendList.at(j), j + 1 == count) == 0)
            continue;
        dropped += sendPaced(output, resendDatagram.data(), 1,
                             effectiveSegmentDelay(currentDelayUs.load()));
    }
    noteDropped(dropped);
    resendList.clear();
    currentDelayUs = baseDelayUs.load();
    return count;
}
