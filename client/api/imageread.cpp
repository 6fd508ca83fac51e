// arvex::Session: reading one image into the caller's buffer. Raw pixels in
// packed rows are read by the kernel straight into it; other strides and
// JPEG transfers pass through the reader's own buffer first.
#include "sessionimpl.h"

#include "pixels.h"
#include "protocol.h"

namespace arvex {

namespace {

// Undecoded JPEG is handed over as its sendSize bytes with no pixel layout. Everything else uses
// the packed layout from pixelLayout. Segments are counted from sendSize and the packet size.
ImageInfo describe(const ImageDescription &d, bool decodeJpeg, uint32_t packetSize)
{
    ImageInfo info;
    const PixelLayout p = pixelLayout(d, decodeJpeg);
    info.width = d.width;
    info.height = d.height;
    info.bits = d.bitsPerPixel;
    info.encoding = Encoding(d.format);
    info.jpegBytes = d.format != IMAGE_FORMAT_RAW && !decodeJpeg;
    info.jpegParts.assign(d.partSizes.begin(), d.partSizes.end());
    info.sendSize = d.sendSize;
    info.segments = segmentLayout(d.sendSize, packetSize).count;
    if (info.jpegBytes) {
        info.bytes = d.sendSize;
        return info;
    }
    info.channels = p.channels;
    info.bytesPerSample = p.bytesPerSample;
    info.sampleBits = p.sampleBits;
    info.rowStride = p.packedRow;
    info.bytes = size_t(p.packedBytes);
    return info;
}

// Where one read's image goes, settled when the description comes.
struct Landing {
    ImageDescription description;
    ImageInfo info;
    Destination destination;
    // This is set by the target callback, so it stays false when the transfer fails before any
    // description arrives.
    bool described = false;
    bool fits = false;
    bool direct = false;  // segments land in the destination itself
    size_t packedRow = 0;
};

// This runs once, when the description arrives. Without a callback the destination is empty, so
// only an image needing zero bytes fits.
void settle(Landing &l, const DestinationFor &destinationFor)
{
    const size_t packedBytes = l.info.bytes;
    l.packedRow = l.info.rowStride;
    l.destination = destinationFor ? destinationFor(l.info) : Destination();
    if (l.info.jpegBytes) {
        l.fits = l.destination.data && l.destination.capacity >= packedBytes;
        l.direct = l.fits;
        return;
    }
    // A destination rowStride of 0 means packed rows. For example, packedRow 1280 and height 480
    // need 614400 bytes, and a stride of 1024 does not fit.
    const size_t stride = l.destination.rowStride ? l.destination.rowStride : l.packedRow;
    const size_t needed = stride * l.info.height;
    // A zero-byte image fits even with null data.
    l.fits = stride >= l.packedRow && (needed == 0 || (l.destination.data &&
                                                       l.destination.capacity >= needed));
    if (!l.fits)
        return;
    // The info takes on the destination's stride and size, so the caller sees the layout the bytes
    // were written in.
    l.info.rowStride = stride;
    l.info.bytes = needed;
    // Direct landing lets segments be written straight into the destination. It needs raw pixels,
    // packed rows, a sendSize matching the raw size, and a non-empty image.
    l.direct = l.description.format == IMAGE_FORMAT_RAW && stride == l.packedRow &&
               rawSizeMatches(l.description, l.description.sendSize) && needed > 0;
}

Error tooSmall(const Landing &l)
{
    Error e = makeError(ErrorKind::BufferTooSmall,
                        QStringLiteral("the image (%1 x %2 at %3 bits) needs %4 bytes in rows of "
                                       "at least %5; the destination holds %6 in rows of %7")
                            .arg(l.info.width)
                            .arg(l.info.height)
                            .arg(l.info.bits)
                            .arg(l.info.bytes)
                            .arg(l.packedRow)
                            .arg(l.destination.capacity)
                            .arg(l.destination.rowStride ? l.destination.rowStride : l.packedRow));
    // e.needed tells the caller how many bytes a destination needs for a retry.
    e.needed = l.info.bytes;
    return e;
}

// The received bytes into the destination, as the caller asked for them.
std::optional<Error> deliver(const Landing &l, const ReceivedImage &image)
{
    const ImageDescription &d = l.description;
    auto *out = static_cast<uint8_t *>(l.destination.data);
    // JPEG bytes are only accepted when they land directly, so the reader has already written them
    // to the destination.
    if (l.info.jpegBytes)
        return std::nullopt;  // landed in place
    if (d.format == IMAGE_FORMAT_RAW) {
        if (!rawSizeMatches(d, d.sendSize))
            return makeError(ErrorKind::BadReply,
                             QStringLiteral("%1 bytes of pixels for %2 x %3 at %4 bits, expected %5")
                                 .arg(d.sendSize)
                                 .arg(d.width)
                                 .arg(d.height)
                                 .arg(d.bitsPerPixel)
                                 .arg(pixelLayout(d, false).packedBytes));
        // When the segments already landed in the destination, placeRawRows reads from and writes
        // to that same buffer.
        const auto *data = image.inTarget ? out : reinterpret_cast<const uint8_t *>(image.data.constData());
        if (l.info.bytes > 0)
            placeRawRows(data, d, out, l.info.rowStride);
        return std::nullopt;
    }
    QString why;
    // JPEG is decoded from the reader's buffer into the destination at the settled stride, and why
    // receives the decoder's reason on failure.
    if (!decodeJpegInto(reinterpret_cast<const uint8_t *>(image.data.constData()),
                        size_t(image.data.size()), d, out, l.info.rowStride, &why))
        return makeError(ErrorKind::BadReply,
                         QStringLiteral("the image cannot be decoded: %1").arg(why));
    return std::nullopt;
}

}  // namespace

Result<ImageInfo> Session::read(void *data, size_t capacity, const ReadOptions &options)
{
    const Destination destination{data, capacity, 0};
    // The same fixed buffer is offered whatever the image is, with packed rows.
    return read([destination](const ImageInfo &) { return destination; }, options);
}

Result<Image> Session::readImage(const ReadOptions &options)
{
    Image image;
    auto info = read(
        [&image](const ImageInfo &info) {
            // The vector is sized to info.bytes and offered with packed rows, so the pixels own
            // exactly what the image needs.
            image.pixels.resize(info.bytes);
            return Destination{image.pixels.data(), image.pixels.size(), 0};
        },
        options);
    if (!info)
        return info.error();
    image.info = std::move(*info);
    return image;
}

Result<ImageInfo> Session::read(const DestinationFor &destinationFor, const ReadOptions &options)
{
    if (auto e = d->notConnected())
        return *e;
    ImageReadOptions o;
    o.channel = d->channel();
    o.selector = d->selector();
    o.source = uint32_t(options.source);
    o.index = options.index;
    o.packetSize = d->options.packetSize;
    o.maxResendRounds = d->options.resendRounds;
    o.progress = options.progress;
    Landing l;
    // The reader calls this when the description arrives. Returning nullptr makes the reader
    // collect segments in its own buffer.
    o.target = [&](const ImageDescription &description) -> uint8_t * {
        l.description = description;
        l.info = describe(description, options.decodeJpeg, o.packetSize);
        l.described = true;
        settle(l, destinationFor);
        return l.direct ? static_cast<uint8_t *>(l.destination.data) : nullptr;
    };
    // Snapshots before and after give this read's counters, which are stored and attached even
    // when the read fails.
    const ::TransferCounters before = d->session.counters();
    const auto image = d->reader.read(o);
    d->lastRead = countersSince(d->session.counters(), before);
    std::optional<Error> failure;
    // A transfer failure is reported first, then a too-small destination, then any delivery error.
    // This matters because l.fits is also false when no description ever came.
    if (!image)
        failure = toError(d->reader.lastError());
    else if (!l.fits)
        failure = tooSmall(l);
    else
        failure = deliver(l, *image);
    if (failure) {
        failure->transfer = d->lastRead;
        return *failure;
    }
    // These transfer details are filled in only on success.
    l.info.resendRounds = image->resendRounds;
    l.info.describedAt = image->describedAt;
    l.info.counters = d->lastRead;
    return std::move(l.info);
}

const TransferCounters &Session::lastReadCounters() const { return d->lastRead; }

TransferCounters Session::totalCounters() const { return toCounters(d->session.counters()); }

}  // namespace arvex
