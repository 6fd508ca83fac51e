// One image transfer at a time: the image buffers, the transfer's segment
// layout (computed once, when it begins), the paced run of every segment,
// the resends a client asks for and the delay back-off they bring. Writes
// its datagrams to a ReplySink: the socket's, or a test's recorder.
//
// Threads: the worker runs transfers; the owner may call setBaseDelay and
// read currentDelayUs and capacity at any time.
#ifndef ARVEX_SERVER_IMAGETRANSFER_H
#define ARVEX_SERVER_IMAGETRANSFER_H

#include "protocol.h"
#include "resendlist.h"

#include <QHostAddress>
#include <QString>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

class ReplySink;

class ImageTransfer
{
public:
    using LogFunction = std::function<void(const QString &line)>;
    // True once the server is stopping: a long paced transfer ends early.
    using StopCheck = std::function<bool()>;

    ImageTransfer(LogFunction log, StopCheck stopping);

    // --- buffers, sized at open for the device's largest image ------------
    // Buffers for width x height pixels of the largest format (48-bit RGB);
    // with growOnly they are only ever enlarged. A size that cannot be had
    // leaves no buffers (logged).
    void reserve(uint32_t width, uint32_t height, bool growOnly);
    // Frees the buffers; the last transfer goes with them.
    void release();
    bool hasBuffers() const { return bool(imageBuffer) && bool(compressBuffer); }
    // Bytes of one image the buffers hold (0 without buffers). Any thread.
    uint32_t capacity() const { return bufferCapacity; }
    // Where the device reads the next image, and the transfer's bytes lie.
    uint8_t *image() { return imageBuffer.get(); }
    // capacity() bytes the JPEG encoders may write into before begin().
    uint8_t *compressOutput() { return compressBuffer.get(); }

    // --- pacing: the delay after each segment -------------------------------
    // The configured delay; also ends any back-off. Any thread.
    void setBaseDelay(int delayUs);
    int currentDelay() const { return currentDelayUs.load(); }

    // --- the transfer ---------------------------------------------------------
    struct Client {
        QHostAddress address;  // who asked for the image: only it may ask for resends
        quint16 port = 0;
        quint16 dataPort = 0;  // where the segments go, at that address
    };
    // The first `sendSize` bytes of image() become the transfer, cut into
    // datagrams of `packetSize` (allowed sizes only) and laid out ready to
    // send. The previous transfer, its resend list and any back-off end
    // here: a client that never sent its final resend datagram leaves no
    // raised delay behind for the next image.
    void begin(uint32_t sendSize, uint32_t packetSize, const Client &client);
    // Every segment, paced; the last flag on the last one. Returns how many.
    uint32_t sendSegments(ReplySink &output);

    enum class ResendStep {
        Ignored,     // no transfer, or not its client: nothing changes (logged)
        Collecting,  // indices kept, the delay raised; more datagrams to come
        Ready,       // the final datagram: sendResends() next
    };
    // One PKT_RESEND datagram from `sender`.
    ResendStep collectResend(const uint8_t *data, size_t length, const QHostAddress &sender,
                             quint16 senderPort);
    // The collected segments at the raised delay, the last flag on the last
    // one sent; then the list is empty and the delay back at its base.
    // Returns how many were asked for.
    uint32_t sendResends(ReplySink &output);
    uint32_t pendingResends() const { return resendList.size(); }

private:
    struct FreeBuffer {
        void operator()(uint8_t *buffer) const { std::free(buffer); }
    };
    using Buffer = std::unique_ptr<uint8_t[], FreeBuffer>;

    void end();
    size_t packetBytes() const { return kSegmentHeaderSize + layout.payload; }
    // Hands `count` datagrams to the output, then waits the delay. Returns
    // how many the output dropped.
    uint32_t sendPaced(ReplySink &output, const uint8_t *datagrams, uint32_t count,
                       uint32_t delayUs);
    void noteDropped(uint64_t dropped);

    LogFunction log;
    StopCheck stopping;

    Buffer imageBuffer;    // capacity + 16384 bytes
    // capacity + kSegmentStreamOverhead bytes: the JPEG encoders' output,
    // then the transfer's datagrams laid back to back.
    Buffer compressBuffer;
    std::atomic<uint32_t> bufferCapacity{0};

    std::atomic<int> baseDelayUs{4};
    std::atomic<int> currentDelayUs{4};

    // The transfer: valid until the next begin() or until the buffers go.
    bool active = false;
    bool streamReady = false;  // scratch() holds this transfer's datagrams
    uint32_t sendSize = 0;
    uint32_t packetSize = 0;
    quint16 dataPort = 0;
    QHostAddress transferClient;  // with transferClientPort: who asked for it
    quint16 transferClientPort = 0;
    SegmentLayout layout;
    ResendList resendList;  // its size is the resend count
    std::vector<uint8_t> resendDatagram = std::vector<uint8_t>(kMaxPacketSize, 0);
};

#endif
