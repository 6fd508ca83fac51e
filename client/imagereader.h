// Reading one image out of a server: CMD_READ_IMAGE naming the session's own
// port as data port, segments collected by index, missing ones asked for
// again with PKT_RESEND for a bounded number of rounds. The session's
// TransferCounters keep the tally.
#ifndef ARVEX_CLIENT_IMAGEREADER_H
#define ARVEX_CLIENT_IMAGEREADER_H

#include "clientsession.h"
#include "segmentassembly.h"

#include <QByteArray>
#include <QVector>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

// Fits a 1500-byte MTU without IP fragments (20 IP + 8 UDP header bytes).
constexpr uint32_t kDefaultImagePacketSize = 1472;
constexpr int kDefaultResendRounds = 8;
// A pause this many times the longest one between segments so far, and at
// least kMinQuietMs, ends a transfer's or a resend's wait once segments flow.
constexpr int kQuietGaps = 8;
constexpr int kMinQuietMs = 50;
// The fewest indices a resend round asks for at once.
constexpr uint32_t kMinResendWindow = 16;

struct ImageReadOptions {
    Channel channel = Channel::Camera;
    uint8_t selector = 0;   // raw-file server: the raw file's number
    uint32_t source = 0;    // 0 live, 1 memory frame, 2 frame by index
    uint32_t index = 0;
    uint32_t packetSize = kDefaultImagePacketSize;
    // How long the transfer may go without a segment before it is judged;
    // < 0: the session's time-out.
    int quietMs = -1;
    int maxResendRounds = kDefaultResendRounds;
    // After every new segment: segments held, segments in all.
    std::function<void(uint32_t received, uint32_t total)> progress;
    // Drops a segment as if the network had lost it (tests, diagnostics):
    // index, round (0 = the first send, 1.. = resends).
    std::function<bool(uint32_t index, int round)> discard;
    // Asked once the description has come, before any segment is placed:
    // where the transfer's sendSize bytes go. Null (or no function): the
    // reader's own buffer, handed out as ReceivedImage::data.
    std::function<uint8_t *(const ImageDescription &description)> target;
};

struct ReceivedImage {
    ImageDescription description;
    QByteArray data;  // sendSize bytes, unless they went to the target
    bool inTarget = false;
    int resendRounds = 0;
    // When the kernel received the description: the server had the image
    // ready then, so from here on the time is the delivery's alone.
    std::chrono::steady_clock::time_point describedAt;
};

class ImageReader
{
public:
    explicit ImageReader(ClientSession &session);
    // The whole image, or nothing with lastError() set (time-out, a result
    // 7 or 9 from the server, segments still missing after the rounds:
    // Incomplete).
    std::optional<ReceivedImage> read(const ImageReadOptions &options);
    const ClientError &lastError() const { return error; }

private:
    struct Transfer;
    bool fail(ClientErrorKind kind, const QString &message, uint8_t result = 0);
    void install(Transfer &transfer);
    void describe(Transfer &transfer, const Reply &reply);
    void take(Transfer &transfer, const SegmentHeader &header, const uint8_t *payload,
              size_t size);
    // Sends the request and waits for the description.
    bool requestImage(Transfer &transfer);
    bool refused(uint8_t result, uint32_t packetSize);
    // Segments until the image is whole, with resend rounds.
    bool collect(Transfer &transfer);
    // Waits for segments until the image is whole, the last flag came or a
    // quiet spell passed; true when any came since `from` arrivals.
    bool awaitSegments(Transfer &transfer, int quietMs, uint64_t from);
    // How long a pause ends the wait: the whole time-out until segments
    // flow, then a few times the longest pause between them.
    int quietSpellMs(const Transfer &transfer, int quietMs) const;
    // Indices asked for at once in a resend round.
    uint32_t resendWindow(uint32_t packetSize) const;
    bool askAgain(const QVector<uint16_t> &missing, const ImageReadOptions &options);

    ClientSession &session;
    ClientError error;
    SegmentAssembly assembly;  // its buffers serve one read after another
};

#endif
