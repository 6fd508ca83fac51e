// Raw-file header codec, reader and writer (format in docs/raw-format.md).
#include "rawfile.h"

#include "imagesize.h"

#include <QDateTime>
#include <QtEndian>

#include <cstring>
#include <vector>

namespace {

// No bounds check of its own: decodeRawFileHeader calls it only after confirming the buffer
// reaches past the field, e.g. Version at 8..11 is read once at least 12 bytes are known to be
// present.
uint32_t u32At(const uint8_t *data, int offset) { return qFromLittleEndian<uint32_t>(data + offset); }

// Lets every caller pass a null reason when it does not want the text.
void setReason(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
}

}  // namespace

// Accepted depths are mono 1..16 bits plus 24 and 48; a header stating 20 or 32 bits is refused by
// decodeRawFileHeader.
bool rawFileDepthSupported(uint32_t bitsPerPixel)
{
    return (bitsPerPixel >= 1 && bitsPerPixel <= 16) || bitsPerPixel == 24 || bitsPerPixel == 48;
}

// frameBytes comes from imageBytesFor, so the equality check in decodeRawFileHeader passes for
// this header; the other fields keep their defaults (version 1, header size 128, stride 1,
// createdMs 0, which RawFileWriter::create replaces with the current time).
RawFileHeader makeRawFileHeader(uint32_t width, uint32_t height, uint32_t bitsPerPixel)
{
    RawFileHeader header;
    header.width = width;
    header.height = height;
    header.bitsPerPixel = bitsPerPixel;
    header.frameBytes = imageBytesFor(width, height, bitsPerPixel);
    return header;
}

size_t encodeRawFileHeader(const RawFileHeader &header, uint8_t *out)
{
    // Zeroing first leaves every reserved byte from 64 up to the header size at zero.
    std::memset(out, 0, kRawFileHeaderSize);
    std::memcpy(out + RawFileOffset::Magic, kRawFileMagic, sizeof(kRawFileMagic));
    qToLittleEndian<uint32_t>(header.version, out + RawFileOffset::Version);
    // The constant is written, not header.headerSize, so the stored size always matches the 128
    // bytes this function writes.
    qToLittleEndian<uint32_t>(kRawFileHeaderSize, out + RawFileOffset::HeaderSize);
    qToLittleEndian<uint32_t>(header.width, out + RawFileOffset::Width);
    qToLittleEndian<uint32_t>(header.height, out + RawFileOffset::Height);
    qToLittleEndian<uint32_t>(header.bitsPerPixel, out + RawFileOffset::BitsPerPixel);
    qToLittleEndian<uint32_t>(header.frameCount, out + RawFileOffset::FrameCount);
    qToLittleEndian<uint32_t>(header.frameBytes, out + RawFileOffset::FrameBytes);
    qToLittleEndian<uint32_t>(header.sourceModel, out + RawFileOffset::SourceModel);
    qToLittleEndian<uint32_t>(header.sourceSerial, out + RawFileOffset::SourceSerial);
    qToLittleEndian<uint32_t>(header.sourceDeviceId, out + RawFileOffset::SourceDeviceId);
    qToLittleEndian<uint32_t>(header.firstFrame, out + RawFileOffset::FirstFrame);
    qToLittleEndian<uint32_t>(header.frameStride, out + RawFileOffset::FrameStride);
    qToLittleEndian<uint64_t>(header.createdMs, out + RawFileOffset::CreatedMs);
    return kRawFileHeaderSize;
}

// The checks run from most to least specific, so a short foreign file is reported as foreign and a
// short file of another version as an unknown version, rather than both as truncated.
std::optional<RawFileHeader> decodeRawFileHeader(const uint8_t *data, size_t size,
                                                 QString *reason)
{
    if (size < sizeof(kRawFileMagic)) {
        setReason(reason, QStringLiteral("truncated header (%1 bytes)").arg(size));
        return std::nullopt;
    }
    if (std::memcmp(data, kRawFileMagic, sizeof(kRawFileMagic)) != 0) {
        setReason(reason, QStringLiteral("foreign file (no ARVEXRAW magic)"));
        return std::nullopt;
    }
    // The version field occupies bytes 8..11, so at least 12 bytes must be present before it is
    // read.
    if (size < size_t(RawFileOffset::HeaderSize)) {
        setReason(reason, QStringLiteral("truncated header (%1 bytes)").arg(size));
        return std::nullopt;
    }
    RawFileHeader header;
    header.version = u32At(data, RawFileOffset::Version);
    if (header.version != kRawFileVersion) {
        setReason(reason, QStringLiteral("unknown version %1").arg(header.version));
        return std::nullopt;
    }
    // A version-1 header is only now required to be complete; all remaining fields lie below
    // kRawFileHeaderSize.
    if (size < kRawFileHeaderSize) {
        setReason(reason, QStringLiteral("truncated header (%1 bytes)").arg(size));
        return std::nullopt;
    }
    header.headerSize = u32At(data, RawFileOffset::HeaderSize);
    header.width = u32At(data, RawFileOffset::Width);
    header.height = u32At(data, RawFileOffset::Height);
    header.bitsPerPixel = u32At(data, RawFileOffset::BitsPerPixel);
    header.frameCount = u32At(data, RawFileOffset::FrameCount);
    header.frameBytes = u32At(data, RawFileOffset::FrameBytes);
    header.sourceModel = u32At(data, RawFileOffset::SourceModel);
    header.sourceSerial = u32At(data, RawFileOffset::SourceSerial);
    header.sourceDeviceId = u32At(data, RawFileOffset::SourceDeviceId);
    header.firstFrame = u32At(data, RawFileOffset::FirstFrame);
    header.frameStride = u32At(data, RawFileOffset::FrameStride);
    header.createdMs = qFromLittleEndian<uint64_t>(data + RawFileOffset::CreatedMs);

    // Sizes above 128 are accepted up to 64 KiB; frames start at headerSize, so any extra header
    // bytes are skipped by the reader.
    if (header.headerSize < kRawFileHeaderSize || header.headerSize > kRawFileMaxHeaderSize) {
        setReason(reason, QStringLiteral("header size %1 out of range").arg(header.headerSize));
        return std::nullopt;
    }
    if (header.width == 0 || header.height == 0 || header.width > kRawFileMaxDimension
        || header.height > kRawFileMaxDimension) {
        setReason(reason, QStringLiteral("bad geometry %1 x %2").arg(header.width).arg(header.height));
        return std::nullopt;
    }
    if (!rawFileDepthSupported(header.bitsPerPixel)) {
        setReason(reason, QStringLiteral("unsupported depth %1 bits").arg(header.bitsPerPixel));
        return std::nullopt;
    }
    // frameBytes must equal the size computed from the geometry exactly, since the reader uses it
    // to place every frame.
    const uint32_t expected = imageBytesFor(header.width, header.height, header.bitsPerPixel);
    if (header.frameBytes != expected) {
        setReason(reason, QStringLiteral("frame size %1 does not match %2 x %3 at %4 bits (%5)")
                              .arg(header.frameBytes)
                              .arg(header.width)
                              .arg(header.height)
                              .arg(header.bitsPerPixel)
                              .arg(expected));
        return std::nullopt;
    }
    return header;
}

// ---- reader ----------------------------------------------------------------

namespace {

// Reads up to 128 bytes from offset 0 and passes the count actually read, so a short file is
// reported as truncated by the decoder; then checks the file length against the stated frame
// count.
std::optional<RawFileHeader> readHeader(QFile &file, QString *reason)
{
    uint8_t buffer[kRawFileHeaderSize];
    if (!file.seek(0)) {
        setReason(reason, QStringLiteral("cannot seek: %1").arg(file.errorString()));
        return std::nullopt;
    }
    const qint64 got = file.read(reinterpret_cast<char *>(buffer), sizeof(buffer));
    if (got < 0) {
        setReason(reason, QStringLiteral("cannot read: %1").arg(file.errorString()));
        return std::nullopt;
    }
    auto header = decodeRawFileHeader(buffer, size_t(got), reason);
    if (!header)
        return std::nullopt;
    // Example: header 128, frameBytes 1000, file size 3628 gives 3 complete frames, and the
    // trailing 500 bytes of a partial frame are ignored; a file shorter than its header counts as
    // 0.
    const uint64_t complete = file.size() < qint64(header->headerSize)
                                  ? 0
                                  : uint64_t(file.size() - header->headerSize) / header->frameBytes;
    // More complete frames than stated is accepted, because a writer flushes a frame before
    // raising the count; fewer means the header promises frames that are not there.
    if (complete < header->frameCount) {
        setReason(reason, QStringLiteral("holds %1 complete frames, header states %2")
                              .arg(complete)
                              .arg(header->frameCount));
        return std::nullopt;
    }
    return header;
}

}  // namespace

bool RawFileReader::open(const QString &path, QString *reason)
{
    // Closing first lets a reused reader drop the previous file and its header before opening
    // another.
    close();
    file.setFileName(path);
    // Unbuffered reads go straight to the file, so frames a writer appends later are seen by
    // readFrame.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        setReason(reason, QStringLiteral("cannot open: %1").arg(file.errorString()));
        return false;
    }
    auto header = readHeader(file, reason);
    // On failure the file is closed and hdr stays at the defaults set by close().
    if (!header) {
        file.close();
        return false;
    }
    hdr = *header;
    return true;
}

void RawFileReader::close()
{
    if (file.isOpen())
        file.close();
    // Resets the header so header() of a closed reader shows no geometry and zero frames.
    hdr = RawFileHeader();
}

// Re-reads the header of the already open file; the geometry must match what was opened, and only
// the new frame count is adopted.
bool RawFileReader::reloadHeader(QString *reason)
{
    auto header = readHeader(file, reason);
    if (!header)
        return false;
    // Frame offsets depend on these four fields; a file recreated with another format would put
    // frames at different offsets.
    if (header->width != hdr.width || header->height != hdr.height
        || header->bitsPerPixel != hdr.bitsPerPixel || header->headerSize != hdr.headerSize) {
        setReason(reason, QStringLiteral("header changed while open"));
        return false;
    }
    hdr.frameCount = header->frameCount;
    return true;
}

bool RawFileReader::readFrame(uint32_t k, uint8_t *out, QString *reason)
{
    if (!file.isOpen()) {
        setReason(reason, QStringLiteral("not open"));
        return false;
    }
    // The header is re-read only when k is beyond the known count, so frames already known are
    // read without touching the header.
    if (k >= hdr.frameCount && !reloadHeader(reason))
        return false;
    if (k >= hdr.frameCount) {
        setReason(reason, QStringLiteral("frame %1 past the %2 frames").arg(k).arg(hdr.frameCount));
        return false;
    }
    // Computed in 64 bits because k * frameBytes can exceed 32 bits; e.g. header 128, frameBytes
    // 1000, k = 2 gives offset 2128.
    const qint64 offset = qint64(hdr.headerSize) + qint64(k) * qint64(hdr.frameBytes);
    if (!file.seek(offset)) {
        setReason(reason, QStringLiteral("cannot seek to frame %1").arg(k));
        return false;
    }
    qint64 done = 0;
    // A read may return fewer bytes than asked, so the loop continues; a return of 0 means the
    // file ends inside the frame.
    while (done < qint64(hdr.frameBytes)) {
        const qint64 got = file.read(reinterpret_cast<char *>(out) + done, hdr.frameBytes - done);
        if (got <= 0) {
            setReason(reason, QStringLiteral("frame %1 cut short").arg(k));
            return false;
        }
        done += got;
    }
    return true;
}

// The local reader closes its file on return; only a copy of the validated header is kept.
std::optional<RawFileHeader> inspectRawFile(const QString &path, QString *reason)
{
    RawFileReader reader;
    if (!reader.open(path, reason))
        return std::nullopt;
    return reader.header();
}

// ---- writer ----------------------------------------------------------------

RawFileWriter::~RawFileWriter() { close(); }

// The caller's header supplies the geometry and source fields; version, header size, frame count
// and frameBytes are overwritten, so a caller cannot create an inconsistent header.
bool RawFileWriter::create(const QString &path, const RawFileHeader &header, QString *error)
{
    close();
    hdr = header;
    hdr.version = kRawFileVersion;
    hdr.headerSize = kRawFileHeaderSize;
    hdr.frameCount = 0;
    hdr.frameBytes = imageBytesFor(hdr.width, hdr.height, hdr.bitsPerPixel);
    // A nonzero createdMs given by the caller is kept, so a copied recording can retain its
    // original creation time.
    if (hdr.createdMs == 0)
        hdr.createdMs = uint64_t(QDateTime::currentMSecsSinceEpoch());
    file.setFileName(path);
    // Truncate drops the frames of an earlier, longer file at this path, which would otherwise lie
    // past the new count.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        setReason(error, QStringLiteral("cannot create %1: %2").arg(path, file.errorString()));
        return false;
    }
    uint8_t buffer[kRawFileHeaderSize];
    encodeRawFileHeader(hdr, buffer);
    // The header is flushed before returning, so the file reads as valid with zero frames at once;
    // on failure the file is closed and appendFrame refuses to write.
    if (file.write(reinterpret_cast<const char *>(buffer), sizeof(buffer)) != qint64(sizeof(buffer))
        || !file.flush()) {
        setReason(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        file.close();
        return false;
    }
    return true;
}

// `frame` must hold frameBytes bytes; the frame is written and flushed before the count, so a
// reader never sees a count that covers unwritten bytes.
bool RawFileWriter::appendFrame(const uint8_t *frame, QString *error)
{
    if (!file.isOpen()) {
        setReason(error, QStringLiteral("not open"));
        return false;
    }
    // A frame cut short by a failed write is overwritten by the next one: the
    // count below only advances over complete frames.
    const qint64 offset = qint64(hdr.headerSize) + qint64(hdr.frameCount) * qint64(hdr.frameBytes);
    // The position is computed from the count rather than taken from the current file position,
    // which the header update below leaves at byte 28.
    if (!file.seek(offset)
        || file.write(reinterpret_cast<const char *>(frame), hdr.frameBytes) != qint64(hdr.frameBytes)
        || !file.flush()) {
        setReason(error, QStringLiteral("cannot write frame to %1: %2")
                             .arg(file.fileName(), file.errorString()));
        return false;
    }
    uint8_t count[4];
    // The new count goes to disk before hdr is raised; if the header write fails, hdr keeps the
    // old count and the next append rewrites the same frame slot.
    qToLittleEndian<uint32_t>(hdr.frameCount + 1, count);
    if (!file.seek(RawFileOffset::FrameCount)
        || file.write(reinterpret_cast<const char *>(count), sizeof(count)) != qint64(sizeof(count))
        || !file.flush()) {
        setReason(error, QStringLiteral("cannot update header of %1: %2")
                             .arg(file.fileName(), file.errorString()));
        return false;
    }
    ++hdr.frameCount;
    return true;
}

// Nothing is rewritten on close: the header is already current after every successful append.
void RawFileWriter::close()
{
    if (file.isOpen())
        file.close();
}

// Only complete frames count: header 128, three frames of 1000 bytes give 3128, whatever partial
// bytes follow.
uint64_t RawFileWriter::bytesWritten() const
{
    return uint64_t(hdr.headerSize) + uint64_t(hdr.frameCount) * hdr.frameBytes;
}

// ---- saving a range ----------------------------------------------------------

std::optional<uint32_t> savedFrameCount(uint32_t recorded, uint32_t a, uint32_t c)
{
    // A start at or past the end leaves nothing to save; this also covers an empty recording
    // (recorded 0).
    if (a >= recorded)
        return std::nullopt;
    // Example: recorded 10, a 4, c 0 gives the remaining 6 frames.
    const uint32_t count = c == 0 ? recorded - a : c;
    // Summed in 64 bits so a huge c cannot wrap around; recorded 10, a 4, c 7 reaches frame 10 and
    // is refused, while c 6 gives 6.
    if (uint64_t(a) + count > recorded)
        return std::nullopt;
    return count;
}

bool writeRawFile(const QString &path, const RawFileHeader &header, uint32_t count,
                  const std::function<bool(uint32_t k, uint8_t *out, QString *error)> &frame,
                  QString *error)
{
    RawFileWriter writer;
    if (!writer.create(path, header, error))
        return false;
    // One buffer sized from the header geometry, which matches the writer's frameBytes, is reused
    // for every frame.
    std::vector<uint8_t> buffer(imageBytesFor(header.width, header.height, header.bitsPerPixel));
    for (uint32_t k = 0; k < count; ++k) {
        // Stops at the first failure, leaving the frames appended so far readable; the writer
        // closes the file on destruction.
        if (!frame(k, buffer.data(), error) || !writer.appendFrame(buffer.data(), error))
            return false;
    }
    return true;
}
