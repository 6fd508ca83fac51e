// arvex-client's read and stream: images from one session into one buffer
// the program owns, written to files by extension; the rate and the
// counters; a failed read told with its reason.
#include "clinumbers.h"
#include "imageinvocation.h"
#include "progressbar.h"
#include "replytext.h"

#include "codes.h"

#include <QJsonArray>

#include <atomic>
#include <chrono>
#include <csignal>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Transfers with fewer segments finish before a bar would tell anything.
constexpr uint32_t kSegmentBarMinimum = 1000;

// Set only by onInterrupt and polled by runStream's loop before each read.
std::atomic<bool> interrupted{false};

void onInterrupt(int) { interrupted = true; }

// Ctrl-C (or SIGTERM) ends a stream after the image being read.
class InterruptGuard
{
public:
    // Clearing the flag first keeps an interrupt left over from an earlier stream in this process
    // from ending this one at once; the old handlers are saved for the destructor.
    InterruptGuard()
    {
        interrupted = false;
        struct sigaction action = {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt);
        sigaction(SIGTERM, &action, &oldTerm);
    }
    ~InterruptGuard()
    {
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGTERM, &oldTerm, nullptr);
    }

private:
    struct sigaction oldInt = {};
    struct sigaction oldTerm = {};
};

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Encoding::Jpeg breaks out to the common return, which also names any value outside the three
// listed ones.
const char *encodingName(arvex::Encoding encoding)
{
    switch (encoding) {
    case arvex::Encoding::Raw:
        return "raw";
    case arvex::Encoding::JpegParts:
        return "JPEG in parts";
    case arvex::Encoding::Jpeg:
        break;
    }
    return "JPEG";
}

// With no elapsed time only the count is shown, avoiding a division by zero; 30 frames and
// 60,000,000 bytes in 2 s give "15.0 frames/s, 30.0 MB/s".
QString rateText(uint64_t frames, uint64_t bytes, double seconds)
{
    if (seconds <= 0)
        return QStringLiteral("%1 frames").arg(frames);
    return QStringLiteral("%1 frames/s, %2 MB/s")
        .arg(double(frames) / seconds, 0, 'f', 1)
        .arg(double(bytes) / 1e6 / seconds, 0, 'f', 1);
}

// The pixels of every read land in one buffer, sized at the first image.
struct Landing {
    std::vector<uint8_t> pixels;
    // The returned callback captures this, so the Landing must outlive every read that uses it.
    // The buffer only grows: a 2 MB image after an 8 MB one reuses the 8 MB buffer, and the
    // destination reports the whole buffer's size, not info.bytes.
    arvex::DestinationFor destination()
    {
        return [this](const arvex::ImageInfo &info) {
            if (pixels.size() < info.bytes)
                pixels.resize(info.bytes);
            return arvex::Destination{pixels.data(), pixels.size(), 0};
        };
    }
};

// Why a read failed, as far as the client can learn it.
int failRead(CliContext &c, const arvex::Error &error, arvex::ImageSource source, uint32_t index)
{
    // An incomplete transfer reports the read's counters with tuning advice through c.out.fail,
    // unlike the other cases, which go through c.fail.
    if (error.kind == arvex::ErrorKind::Incomplete)
        return c.out.fail(error, QStringLiteral("Counters of the read: %1. Try a smaller "
                                                "--packet-size, more --rounds, or a longer delay "
                                                "on the server (its network performance).")
                                     .arg(countersText(error.transfer)));
    // The server refused the frame itself: for a live read the camera is blamed; for a recorded
    // one the status is asked how many frames the memory or raw file holds.
    if (error.kind == arvex::ErrorKind::Refused && error.result == RESULT_READ_FAILED) {
        if (source == arvex::ImageSource::Live)
            return c.fail(error, QStringLiteral("The camera could not deliver a live image; the "
                                                "server's log says why."));
        const auto status = c.session.status();
        // Status word 1 is the frame count; when the status query fails, held is empty and the
        // message names only the frame.
        const QString held =
            !status ? QString()
                    : c.inv.raw ? QStringLiteral("raw file %1 holds %2 frames").arg(*c.inv.raw).arg((*status)[1])
                                : QStringLiteral("the camera's memory holds %1 frames").arg((*status)[1]);
        // The upper end is computed in int64 and clamped at 0: 500 frames give 0 to 499, an empty
        // memory gives 0 to 0.
        return c.fail(error, held.isEmpty()
                                 ? QStringLiteral("Frame %1 is not there.").arg(index)
                                 : QStringLiteral("Frame %1 is not there: %2 (0 to %3).")
                                       .arg(index)
                                       .arg(held)
                                       .arg(qMax<int64_t>(int64_t((*status)[1]) - 1, 0)));
    }
    // Every other failure, whatever its kind, gets the packet-size message with the session's
    // current packet size and the protocol's limits.
    return c.fail(error, QStringLiteral("The server refuses packet size %1 for this image (%2..%3, "
                                        "and at most 65536 segments).")
                             .arg(c.session.options().packetSize)
                             .arg(arvex::kMinPacketSize)
                             .arg(arvex::kMaxPacketSize));
}

// What a .raw file's header says of where its frames came from.
ImageOutput::RawSource rawSourceOf(CliContext &c, uint32_t firstFrame)
{
    // Model and serial stay 0 whenever they cannot be learned.
    ImageOutput::RawSource source{0, 0, firstFrame};
    if (c.inv.raw) {
        // For a raw-file source, model and serial come from that file's listing, and only when
        // rawFileCount() is nonzero and rawFileInfo finds the file.
        if (c.session.rawFileCount()) {
            if (const auto info = c.session.rawFileInfo(*c.inv.raw)) {
                source.model = info->modelCode;
                source.serial = info->serialNumber;
            }
        }
        return source;
    }
    // The camera's serial from its sensor block (no enumeration: the window
    // would show the open session as waiting).
    if (const auto block = c.session.getParameterBytes(1013); block && block->size() >= 24)
        source.serial = uint32_t((*block)[20]) | uint32_t((*block)[21]) << 8 |
                        uint32_t((*block)[22]) << 16 | uint32_t((*block)[23]) << 24;
    // On the camera path the model stays 0; the serial is bytes 20..23 read little-endian, and a
    // sensor block shorter than 24 bytes leaves it 0 as well.
    return source;
}

QJsonObject imageJson(const arvex::ImageInfo &info)
{
    // "bytes" is sendSize, the bytes the transfer carried, not the size of the decoded image.
    return QJsonObject{{QStringLiteral("width"), qint64(info.width)},
                       {QStringLiteral("height"), qint64(info.height)},
                       {QStringLiteral("bits"), qint64(info.bits)},
                       {QStringLiteral("channels"), qint64(info.channels)},
                       {QStringLiteral("sampleBits"), qint64(info.sampleBits)},
                       {QStringLiteral("encoding"), QLatin1String(encodingName(info.encoding))},
                       {QStringLiteral("bytes"), qint64(info.sendSize)},
                       {QStringLiteral("segments"), qint64(info.segments)}};
}

// How the file holds the samples, when it is not as they came.
QString fileNote(FileFormat format, const arvex::ImageInfo &info)
{
    // depth is the container width: a 12-bit sample in 2 bytes gives depth 16, so the PNG note
    // says shift right by 4.
    const uint32_t depth = 8 * info.bytesPerSample;
    // The PNG note needs raw samples narrower than their container; JPEG bytes kept as received
    // are excluded.
    if (format == FileFormat::Png && info.sampleBits < depth && !info.jpegBytes)
        return QStringLiteral("PNG samples scaled from %1 to %2 bits (sBIT %1: shift right by %3 "
                              "for the camera's values)")
            .arg(info.sampleBits)
            .arg(depth)
            .arg(depth - info.sampleBits);
    // TIFF keeps the values unscaled, so only the container width differs.
    if (format == FileFormat::Tiff && info.sampleBits < depth)
        return QStringLiteral("TIFF samples as the camera's %1-bit values in %2 bits").arg(info.sampleBits).arg(depth);
    // Reached for any format whose PNG or TIFF note did not apply: a JPEG transfer that was
    // decoded rather than kept.
    if (info.encoding != arvex::Encoding::Raw && !info.jpegBytes)
        return QStringLiteral("JPEG decoded to 8 bits per sample");
    return QString();
}

}  // namespace

// Reads count frames one by one into the shared Landing buffer, writing each before the next read
// overwrites it; the first failure stops the loop with the frames and files so far in the JSON.
int runRead(CliContext &c, const ImageInvocation &inv)
{
    CliOutput &o = c.out;
    // The frames to read: a range of recorded ones, N live ones, or one.
    const arvex::ImageSource source =
        inv.source.value_or(inv.range ? arvex::ImageSource::Memory : arvex::ImageSource::Live);
    // For a range, the index option is ignored and first is the range's start.
    const uint32_t first = inv.range ? inv.range->first : inv.index;
    // Inclusive range size in 64 bits: 10..19 gives 10, and 0..4294967295 gives 2^32 without
    // wrapping.
    const uint64_t count = inv.range ? uint64_t(inv.range->second) - inv.range->first + 1
                                     : inv.count.value_or(1);
    const bool live = source == arvex::ImageSource::Live;
    // A one-frame range or an explicit count of 1 still counts as a sequence: frame bar, per-frame
    // details and the summary's sequence line.
    const bool sequence = count > 1 || inv.range || inv.count;

    // format and out must be set for a read. A .raw header records frame 0 for live images and the
    // range's first frame for recorded ones.
    ImageOutput output(*inv.format, *inv.out,
                       *inv.format == FileFormat::Raw ? rawSourceOf(c, live ? 0 : first)
                                                      : ImageOutput::RawSource{0, 0, 0});
    Landing landing;
    // At most one bar can show on a terminal: the segment bar for a single image (only from 1000
    // segments up), the frame bar for a sequence.
    ProgressBar segmentBar(o.errorStream(), o.stderrIsTerminal() && !sequence,
                           QStringLiteral("segments"), kSegmentBarMinimum);
    ProgressBar frameBar(o.errorStream(), o.stderrIsTerminal() && sequence, QStringLiteral("frames"));
    arvex::ReadOptions options;
    options.source = source;
    // Only .jpg output keeps JPEG bytes; every other format gets decoded pixels.
    options.decodeJpeg = !keepsJpegBytes(*inv.format);
    if (!sequence)
        options.progress = [&](uint32_t received, uint32_t total) { segmentBar.update(received, total); };

    const arvex::DestinationFor destination = landing.destination();
    // Counters are cumulative over the session; the snapshot lets countersSince report this
    // command's share only.
    const arvex::TransferCounters before = c.session.totalCounters();
    const Clock::time_point start = Clock::now();
    uint64_t bytes = 0;
    arvex::ImageInfo last;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t frame = live ? 0 : uint32_t(first + i);
        options.index = frame;
        const auto info = c.session.read(destination, options);
        if (!info) {
            // Finishing the bars first moves the error message to a fresh line; framesRead counts
            // only frames written before this one.
            frameBar.finish();
            segmentBar.finish();
            o.set(QStringLiteral("framesRead"), qint64(i));
            o.set(QStringLiteral("files"), QJsonArray::fromStringList(output.files()));
            return failRead(c, info.error(), source, frame);
        }
        QString why;
        // Live files are numbered 0, 1, 2 and so on; recorded ones by frame number, so frames
        // 100..102 with "f%04d.png" become f0100.png to f0102.png.
        const uint32_t number = live ? uint32_t(i) : frame;
        if (!output.write(*info, landing.pixels.data(), number, &why)) {
            frameBar.finish();
            // Here the frame was read but not written, so it is counted.
            o.set(QStringLiteral("framesRead"), qint64(i + 1));
            o.set(QStringLiteral("files"), QJsonArray::fromStringList(output.files()));
            return o.fail(ExitOutput, QStringLiteral("output"), why);
        }
        // Totals use sendSize, so the rate is of bytes transferred, not of pixels.
        bytes += info->sendSize;
        last = *info;
        frameBar.update(i + 1, count, rateText(i + 1, bytes, secondsSince(start)));
        if (sequence)
            o.detail(QStringLiteral("frame %1: %2").arg(number).arg(countersText(info->counters)));
    }
    frameBar.finish();
    segmentBar.finish();
    output.finish();
    const double seconds = secondsSince(start);
    const arvex::TransferCounters counters = arvex::countersSince(c.session.totalCounters(), before);
    const QStringList &files = output.files();

    // Size, depth and encoding come from the last image; with several files only the first and
    // last names are shown, with one file that name, with none an empty string.
    o.line(QStringLiteral("read %1 x %2 at %3 bits (%4, %5 bytes in %6 segments%7) to %8")
               .arg(last.width)
               .arg(last.height)
               .arg(last.bits)
               .arg(QLatin1String(encodingName(last.encoding)))
               .arg(last.sendSize)
               .arg(last.segments)
               .arg(sequence ? QStringLiteral(" each") : QString())
               .arg(files.size() > 1 ? files.first() + QStringLiteral(" .. ") + files.last()
                                     : files.value(0)));
    if (sequence)
        o.line(QStringLiteral("%1 %2 in %3 s: %4")
                   .arg(count)
                   .arg(live ? QStringLiteral("live images")
                             : QStringLiteral("frames (%1..%2 of %3)")
                                   .arg(first)
                                   .arg(first + count - 1)
                                   .arg(c.inv.raw ? QStringLiteral("raw file %1").arg(*c.inv.raw)
                                                  : QStringLiteral("the memory recording")))
                   .arg(seconds, 0, 'f', 2)
                   .arg(rateText(count, bytes, seconds)));
    const QString note = fileNote(*inv.format, last);
    if (!note.isEmpty())
        o.line(note);
    o.line(countersText(counters));
    QJsonObject image = imageJson(last);
    o.set(QStringLiteral("image"), image);
    o.set(QStringLiteral("format"), QLatin1String(fileFormatName(*inv.format)));
    o.set(QStringLiteral("files"), QJsonArray::fromStringList(files));
    o.set(QStringLiteral("frames"), qint64(count));
    // firstFrame is left out for live images, whose numbers do not come from a recording.
    if (!live)
        o.set(QStringLiteral("firstFrame"), qint64(first));
    o.set(QStringLiteral("seconds"), seconds);
    o.set(QStringLiteral("framesPerSecond"), seconds > 0 ? double(count) / seconds : 0.0);
    o.set(QStringLiteral("megabytesPerSecond"), seconds > 0 ? double(bytes) / 1e6 / seconds : 0.0);
    o.set(QStringLiteral("counters"), countersJson(counters));
    return o.done();
}

// Reads live images until interrupted or until inv.seconds have passed, printing a record about
// once a second; a lost image is counted, any other error ends the stream through failRead.
int runStream(CliContext &c, const ImageInvocation &inv)
{
    CliOutput &o = c.out;
    // Lives for the whole stream so every return restores the previous signal handlers.
    InterruptGuard guard;
    std::unique_ptr<ImageOutput> output;
    if (inv.out) {
        output = std::make_unique<ImageOutput>(
            *inv.format, *inv.out,
            *inv.format == FileFormat::Raw ? rawSourceOf(c, 0) : ImageOutput::RawSource{0, 0, 0});
        o.note(QStringLiteral("writing every image to %1: at the camera's full rate that is "
                              "hundreds of MB per second")
                   .arg(inv.out->pattern()));
    }
    Landing landing;
    arvex::ReadOptions options;
    options.source = arvex::ImageSource::Live;
    options.decodeJpeg = !output || !keepsJpegBytes(*inv.format);

    const arvex::TransferCounters before = c.session.totalCounters();
    const Clock::time_point start = Clock::now();
    Clock::time_point tick = start;
    // tickFrames and tickBytes hold the totals at the last report, so each report's rate covers
    // only the span since then.
    uint64_t frames = 0, bytes = 0, failed = 0;
    uint64_t tickFrames = 0, tickBytes = 0;
    int second = 0;
    arvex::ImageInfo last;
    auto report = [&](double span) {
        const arvex::TransferCounters counters = arvex::countersSince(c.session.totalCounters(), before);
        // Counters in the record are cumulative since the stream began, while the rates are per
        // span: 95 frames over 1.02 s give 93.1 frames/s.
        ++second;
        const QJsonObject record{
            {QStringLiteral("event"), QStringLiteral("second")},
            {QStringLiteral("second"), second},
            {QStringLiteral("frames"), qint64(frames)},
            {QStringLiteral("failed"), qint64(failed)},
            {QStringLiteral("framesPerSecond"), double(frames - tickFrames) / span},
            {QStringLiteral("megabytesPerSecond"), double(bytes - tickBytes) / 1e6 / span},
            {QStringLiteral("counters"), countersJson(counters)}};
        o.record(record, QStringLiteral("%1 s: %2; %3 frames, %4 failed; %5, kernel drops %6")
                             .arg(second, 3)
                             .arg(rateText(frames - tickFrames, bytes - tickBytes, span))
                             .arg(frames)
                             .arg(failed)
                             .arg(countersText(counters))
                             .arg(counters.kernelDrops));
        tickFrames = frames;
        tickBytes = bytes;
    };
    const arvex::DestinationFor destination = landing.destination();
    // The limit is checked before each read, so the last read can end after inv.seconds; 0 or less
    // streams until a signal.
    while (!interrupted && (inv.seconds <= 0 || secondsSince(start) < inv.seconds)) {
        const auto info = c.session.read(destination, options);
        if (!info) {
            // A lost image is counted and the stream goes on; anything else ends it.
            if (info.error().kind != arvex::ErrorKind::Incomplete)
                return failRead(c, info.error(), arvex::ImageSource::Live, 0);
            ++failed;
        } else {
            if (output) {
                QString why;
                // Numbered by successful frames so far: the first file is 0 and failed reads leave
                // no gaps.
                if (!output->write(*info, landing.pixels.data(), uint32_t(frames), &why))
                    return o.fail(ExitOutput, QStringLiteral("output"), why);
            }
            ++frames;
            bytes += info->sendSize;
            last = *info;
        }
        // The tick check runs after failed reads too, so records keep coming when every image is
        // lost.
        const Clock::time_point now = Clock::now();
        const double span = std::chrono::duration<double>(now - tick).count();
        if (span >= 1.0) {
            report(span);
            tick = now;
        }
    }
    if (output)
        output->finish();
    const double seconds = secondsSince(start);
    const arvex::TransferCounters counters = arvex::countersSince(c.session.totalCounters(), before);
    // last only holds an image when a frame arrived; with none the format reads "none".
    o.line(QStringLiteral("streamed %1 images (%2) in %3 s: %4; %5 failed")
               .arg(frames)
               .arg(frames ? QStringLiteral("%1 x %2 at %3 bits").arg(last.width).arg(last.height).arg(last.bits)
                           : QStringLiteral("none"))
               .arg(seconds, 0, 'f', 2)
               .arg(rateText(frames, bytes, seconds))
               .arg(failed));
    o.line(countersText(counters) + QStringLiteral(", kernel drops %1").arg(counters.kernelDrops));
    if (output && !output->files().isEmpty())
        o.line(QStringLiteral("written: %1%2")
                   .arg(output->files().first())
                   .arg(output->files().size() > 1 ? QStringLiteral(" .. ") + output->files().last()
                                                   : QString()));
    o.set(QStringLiteral("frames"), qint64(frames));
    o.set(QStringLiteral("failed"), qint64(failed));
    o.set(QStringLiteral("seconds"), seconds);
    o.set(QStringLiteral("framesPerSecond"), seconds > 0 ? double(frames) / seconds : 0.0);
    o.set(QStringLiteral("megabytesPerSecond"), seconds > 0 ? double(bytes) / 1e6 / seconds : 0.0);
    o.set(QStringLiteral("counters"), countersJson(counters));
    // True when a signal, not the time limit, ended the stream.
    o.set(QStringLiteral("interrupted"), bool(interrupted));
    if (frames)
        o.set(QStringLiteral("image"), imageJson(last));
    if (output)
        o.set(QStringLiteral("files"), QJsonArray::fromStringList(output->files()));
    return o.done();
}
