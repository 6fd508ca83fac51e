// Image files by extension: PNG through libpng, TIFF through libtiff, the
// project's raw files, JPEG data as received.
#include "imagefile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <png.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace {

// Every writer accepts a null error pointer, for example the OutputName::parse call in
// writeImageFile, so all messages go through this check.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The samples of one image as a file sees them.
struct Samples {
    // The defaults describe 8-bit single-channel samples until samplesOf fills them from the
    // image.
    uint32_t channels = 1;
    uint32_t depth = 8;  // bits of a stored sample: 8 or 16
    uint32_t bits = 8;   // bits that carry the value
};

// One byte per sample gives depth 8, two bytes give 16. sampleBits of 0, or above the depth, means
// all stored bits count. Example: 12-bit samples in 2 bytes give depth 16, bits 12.
Samples samplesOf(const arvex::ImageInfo &info)
{
    Samples s;
    s.channels = info.channels;
    s.depth = 8 * info.bytesPerSample;
    s.bits = info.sampleBits == 0 || info.sampleBits > s.depth ? s.depth : info.sampleBits;
    return s;
}

// Written beside the target and renamed over it once whole.
QString partName(const QString &path)
{
    // For "/x/out.png" and pid 4242 this gives "/x/.out.png.part-4242". It sits in the target's
    // directory, so the later rename stays on one filesystem. The pid keeps two processes writing
    // the same target apart.
    const QFileInfo target(path);
    return target.dir().filePath(QStringLiteral(".%1.part-%2").arg(target.fileName()).arg(getpid()));
}

bool publish(const QString &part, const QString &path, QString *error)
{
    // rename replaces an existing target in one step. On failure the message comes from errno, and
    // the part file is removed so nothing is left behind.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    setError(error, QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    QFile::remove(part);
    return false;
}

// ---- PNG ------------------------------------------------------------------

struct PngJob {
    // libpng's error pointer is this job, so pngError can leave its message here for pngWrite to
    // report. message stays empty unless something fails.
    FILE *file = nullptr;
    const arvex::ImageInfo *info = nullptr;
    const uint8_t *data = nullptr;
    Samples samples;
    uint8_t *row = nullptr;  // one row in PNG order (big-endian 16-bit)
    char message[256] = {};
};

// Copies the text, truncated to 255 characters, then longjmps back to the setjmp in pngWrite.
// libpng expects its error handler not to return.
void pngError(png_structp png, png_const_charp text)
{
    auto *job = static_cast<PngJob *>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", text);
    png_longjmp(png, 1);
}

// Warnings are dropped; only errors end a write.
void pngWarning(png_structp, png_const_charp) {}

// One row of the image in the PNG's order, scaled where the PNG rules ask.
void pngRow(const PngJob &job, uint32_t y)
{
    // Rows start at rowStride, which may exceed the packed row. 16-bit samples are read in host
    // order, scaled, and stored big-endian as PNG requires. Example: the 12-bit value 0xABC scales
    // to 0xABCA and is written as bytes AB, CA.
    const arvex::ImageInfo &info = *job.info;
    const uint8_t *in = job.data + size_t(y) * info.rowStride;
    const size_t count = size_t(info.width) * job.samples.channels;
    if (job.samples.depth == 8) {
        for (size_t i = 0; i < count; ++i)
            job.row[i] = uint8_t(scaleSample(in[i], job.samples.bits, 8));
        return;
    }
    const auto *samples = reinterpret_cast<const uint16_t *>(in);
    for (size_t i = 0; i < count; ++i) {
        const uint16_t v = scaleSample(samples[i], job.samples.bits, 16);
        job.row[2 * i] = uint8_t(v >> 8);
        job.row[2 * i + 1] = uint8_t(v & 0xFF);
    }
}

// No object with a destructor lives in this frame: libpng leaves it by longjmp.
bool pngWrite(PngJob &job)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, pngError, pngWarning);
    if (!png) {
        std::snprintf(job.message, sizeof job.message, "libpng could not start");
        return false;
    }
    png_infop pngInfo = png_create_info_struct(png);
    // setjmp is reached only when the info struct was created. A later libpng error returns here
    // with setjmp nonzero, which frees both structs and reports the message.
    if (!pngInfo || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &pngInfo);
        // Failing to create the info struct leaves no message, so a generic one is given.
        if (job.message[0] == 0)
            std::snprintf(job.message, sizeof job.message, "libpng failed");
        return false;
    }
    png_init_io(png, job.file);
    const Samples &s = job.samples;
    png_set_IHDR(png, pngInfo, job.info->width, job.info->height, int(s.depth),
                 s.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // sBIT is recorded only when fewer bits than the depth carry the value. The stored samples are
    // still scaled to full depth by pngRow.
    if (s.bits < s.depth) {
        png_color_8 significant{};
        significant.gray = significant.red = significant.green = significant.blue = png_byte(s.bits);
        png_set_sBIT(png, pngInfo, &significant);
    }
    png_write_info(png, pngInfo);
    // Rows are converted into the one-row buffer and written one at a time, so no converted copy
    // of the whole image is held.
    for (uint32_t y = 0; y < job.info->height; ++y) {
        pngRow(job, y);
        png_write_row(png, job.row);
    }
    png_write_end(png, pngInfo);
    png_destroy_write_struct(&png, &pngInfo);
    return true;
}

// Writes to the part file, closes it, then renames it over the target. The row buffer holds width
// × channels × depth / 8 bytes: 1280 for 640 gray pixels at 16 bits.
bool writePng(const QString &path, const arvex::ImageInfo &info, const uint8_t *data,
              QString *error)
{
    PngJob job;
    job.info = &info;
    job.data = data;
    job.samples = samplesOf(info);
    std::vector<uint8_t> row(size_t(info.width) * job.samples.channels * job.samples.depth / 8);
    job.row = row.data();
    const QString part = partName(path);
    job.file = std::fopen(QFile::encodeName(part).constData(), "wb");
    if (!job.file) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    const bool written = pngWrite(job);
    // The file is closed even after a failed write. A close failure alone also fails the write,
    // because buffered data is flushed at close.
    const bool closed = std::fclose(job.file) == 0;
    if (!written || !closed) {
        setError(error, QStringLiteral("cannot write %1 as PNG: %2")
                            .arg(path, written ? QStringLiteral("the file could not be closed")
                                               : QString::fromLatin1(job.message)));
        QFile::remove(part);
        return false;
    }
    return publish(part, path, error);
}

// ---- TIFF -----------------------------------------------------------------

thread_local QString tiffMessage;

// libtiff passes a printf-style format. The formatted text, at most 511 characters, is kept in the
// thread-local tiffMessage for writeTiff to report, and a later error replaces an earlier one.
void tiffError(const char *module, const char *format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    tiffMessage = module ? QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(module),
                                                        QString::fromLocal8Bit(text))
                         : QString::fromLocal8Bit(text);
}

void tiffWarning(const char *, const char *, va_list) {}

bool writeTiff(const QString &path, const arvex::ImageInfo &info, const uint8_t *data,
               QString *error)
{
    // libtiff's handlers are process-wide, so they are set on each write. The message is cleared
    // so an old error is not reported against this file.
    TIFFSetErrorHandler(tiffError);
    TIFFSetWarningHandler(tiffWarning);
    tiffMessage.clear();
    const Samples s = samplesOf(info);
    const QString part = partName(path);
    TIFF *tif = TIFFOpen(QFile::encodeName(part).constData(), "w");
    if (!tif) {
        setError(error, QStringLiteral("cannot write %1 as TIFF: %2").arg(path, tiffMessage));
        return false;
    }
    // Raw sample values (in the host's order, which the file records); a
    // depth below the sample's is recorded as the largest value it takes.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, info.width) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, info.height) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(s.depth)) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(s.channels)) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                           s.channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0)) &&
              TIFFSetField(tif, TIFFTAG_SOFTWARE, "arvex-client");
    // Example: 12 significant bits in 16-bit samples record a maximum sample value of 4095.
    if (ok && s.bits < s.depth)
        ok = TIFFSetField(tif, TIFFTAG_MAXSAMPLEVALUE, uint16_t((1u << s.bits) - 1));
    // Each row is copied into a buffer of exactly one packed row. This drops the bytes past the
    // row in rowStride and hands libtiff a writable buffer rather than the const image data.
    std::vector<uint8_t> row(size_t(info.width) * s.channels * s.depth / 8);
    // The loop stops at the first failed scanline, because ok is part of its condition.
    for (uint32_t y = 0; ok && y < info.height; ++y) {
        std::memcpy(row.data(), data + size_t(y) * info.rowStride, row.size());
        ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    // The TIFF is closed before the part file is removed or renamed, in every case.
    TIFFClose(tif);
    if (!ok) {
        setError(error, QStringLiteral("cannot write %1 as TIFF: %2")
                            .arg(path, tiffMessage.isEmpty() ? QStringLiteral("libtiff failed")
                                                             : tiffMessage));
        QFile::remove(part);
        return false;
    }
    return publish(part, path, error);
}

// ---- JPEG as received -----------------------------------------------------

bool writeJpeg(const QString &path, const arvex::ImageInfo &info, const uint8_t *data,
               QString *error)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file unchanged. Exactly info.bytes are written.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char *>(data), qint64(info.bytes)) != qint64(info.bytes) ||
        !file.commit()) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

}  // namespace

// The suffix is taken after the last dot and lowercased: "a.b.PNG" is PNG. The message says
// whether the extension was missing or unknown.
std::optional<FileFormat> fileFormatOf(const QString &path, QString *error)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return FileFormat::Png;
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        return FileFormat::Tiff;
    if (suffix == QLatin1String("raw"))
        return FileFormat::Raw;
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return FileFormat::Jpeg;
    setError(error, QStringLiteral("--out %1: %2; the file's extension chooses its format: .png, "
                                   ".tif or .tiff (raw sample values), .raw (the raw-file format) "
                                   "or .jpg (JPEG transfers as received)")
                        .arg(path, suffix.isEmpty() ? QStringLiteral("no extension")
                                                    : QStringLiteral("unknown extension .%1").arg(suffix)));
    return std::nullopt;
}

const char *fileFormatName(FileFormat format)
{
    // The Jpeg case breaks to the return after the switch, so every enumerator has a return value.
    switch (format) {
    case FileFormat::Png: return "png";
    case FileFormat::Tiff: return "tiff";
    case FileFormat::Raw: return "raw";
    case FileFormat::Jpeg: break;
    }
    return "jpeg";
}

bool keepsJpegBytes(FileFormat format) { return format == FileFormat::Jpeg; }

// The pattern is split into the text before the number, an optional number, and the text after it.
// "frame%04d.png" gives head "frame", zero padding, width 4, tail ".png". A pattern without a
// number keeps all its text in head.
std::optional<OutputName> OutputName::parse(const QString &pattern, QString *error)
{
    OutputName name;
    name.text = pattern;
    QString *part = &name.head;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c != QLatin1Char('%')) {
            part->append(c);
            continue;
        }
        // "%%" becomes one literal '%' and is never taken as a number.
        if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('%')) {
            part->append(c);
            ++i;
            continue;
        }
        int j = i + 1;
        const bool zero = j < pattern.size() && pattern.at(j) == QLatin1Char('0');
        if (zero)
            ++j;
        int width = 0;
        // Digits are read only while the width is below 10, so a long run cannot overflow. "%123d"
        // stops at '3', fails the 'd' test, and is refused.
        while (j < pattern.size() && pattern.at(j).isDigit() && width < 10)
            width = width * 10 + pattern.at(j++).digitValue();
        // A second number, a width above 9, a lone trailing '%', or anything but 'd' after the
        // digits is refused.
        if (j >= pattern.size() || pattern.at(j) != QLatin1Char('d') || width > 9 || name.hasNumber) {
            setError(error, QStringLiteral("--out ") + pattern +
                                QStringLiteral(": a name holds at most one frame number, written "
                                               "%d, %5d or %05d (%% for a percent sign)"));
            return std::nullopt;
        }
        name.hasNumber = true;
        name.zeroPad = zero;
        name.width = width;
        part = &name.tail;
        i = j;
    }
    // An empty pattern is refused, while "%d" alone is a valid name made of just the number.
    if (name.head.isEmpty() && name.tail.isEmpty() && !name.hasNumber) {
        setError(error, QStringLiteral("--out needs a file name"));
        return std::nullopt;
    }
    return name;
}

// The number is padded on the left to the width: width 4 with zero padding gives 7 as "0007";
// "%5d" gives "    7"; width 0 gives "7". Wider numbers are not cut, so 12345 stays "12345".
// Without a number, every frame gets the same name.
QString OutputName::forFrame(uint32_t number) const
{
    if (!hasNumber)
        return head;
    return head + QStringLiteral("%1").arg(number, width, 10, zeroPad ? QLatin1Char('0') : QLatin1Char(' ')) +
           tail;
}

// The value is masked to its bits and shifted to the top, and its top bits are then repeated into
// the low bits, so full scale maps to full scale. 10-bit 0x3FF to 16 bits gives 0xFFC0 | 0x3F =
// 0xFFFF. A bits value of 0, or one at least the depth, returns the value unchanged.
uint16_t scaleSample(uint16_t value, uint32_t bits, uint32_t depth)
{
    if (bits == 0 || bits >= depth)
        return value;
    const uint32_t v = value & ((1u << bits) - 1);
    uint32_t out = v << (depth - bits);
    // Repeat the top bits into the low ones until they are full.
    for (int shift = int(depth) - 2 * int(bits); shift > -int(bits); shift -= int(bits))
        out |= shift >= 0 ? v << shift : v >> -shift;
    return uint16_t(out);
}

// Empty means the image can be written in this format. A .jpg needs JPEG bytes in a single part,
// and a .raw needs raw-encoded pixels. PNG and TIFF pass here.
QString formatProblem(FileFormat format, const arvex::ImageInfo &info)
{
    if (format == FileFormat::Jpeg) {
        if (!info.jpegBytes)
            return QStringLiteral("the server sent raw pixels (its image format 0): a .jpg file "
                                  "holds a JPEG transfer as received; write .png, .tif or .raw");
        if (info.encoding == arvex::Encoding::JpegParts && info.jpegParts.size() > 1)
            return QStringLiteral("the server sent the image as %1 JPEG strips (its image format "
                                  "1): a .jpg file holds one JPEG; write .png or .tif (decoded), or "
                                  "set the server's image format to 2")
                .arg(info.jpegParts.size());
        return QString();
    }
    if (format == FileFormat::Raw && info.encoding != arvex::Encoding::Raw)
        return QStringLiteral("the server sent JPEG (lossy, 8 bits): a .raw file keeps the "
                              "camera's samples; write .png or .tif, or set the server's image "
                              "format to 0");
    return QString();
}

bool writeImageFile(FileFormat format, const QString &path, const arvex::ImageInfo &info,
                    const uint8_t *data, QString *error)
{
    const QString problem = formatProblem(format, info);
    if (!problem.isEmpty()) {
        setError(error, QStringLiteral("%1: %2").arg(path, problem));
        return false;
    }
    switch (format) {
    case FileFormat::Png: return writePng(path, info, data, error);
    case FileFormat::Tiff: return writeTiff(path, info, data, error);
    case FileFormat::Jpeg: return writeJpeg(path, info, data, error);
    case FileFormat::Raw: break;
    }
    // '%' is doubled so that the path parses as a plain name without a frame number: "a%b.raw"
    // becomes "a%%b.raw", which forFrame returns as "a%b.raw". finish closes the raw file before
    // the result is returned.
    ImageOutput single(format, *OutputName::parse(QString(path).replace(QLatin1Char('%'), QStringLiteral("%%")), nullptr));
    const bool ok = single.write(info, data, 0, error);
    single.finish();
    return ok;
}

ImageOutput::ImageOutput(FileFormat format, OutputName outputName, RawSource rawSource)
    : fileFormat(format), name(std::move(outputName)), source(rawSource)
{
}

// The raw file is closed when the output goes away, even if finish was never called.
ImageOutput::~ImageOutput() { finish(); }

// For PNG, TIFF and JPEG, each frame goes to its own file named by its number. For raw, all frames
// go into one file, named by source.firstFrame and created on the first frame. Every created path
// is collected in `written`.
bool ImageOutput::write(const arvex::ImageInfo &info, const uint8_t *data, uint32_t number,
                        QString *error)
{
    if (fileFormat != FileFormat::Raw) {
        const QString path = name.forFrame(number);
        if (!writeImageFile(fileFormat, path, info, data, error))
            return false;
        written << path;
        return true;
    }
    const QString path = name.forFrame(source.firstFrame);
    const QString problem = formatProblem(fileFormat, info);
    if (!problem.isEmpty()) {
        setError(error, QStringLiteral("%1: %2").arg(path, problem));
        return false;
    }
    if (!raw) {
        RawFileHeader header = makeRawFileHeader(info.width, info.height, info.bits);
        // The header's frame size must equal the bytes received, so the raw layout matches the
        // pixels exactly.
        if (!rawFileDepthSupported(info.bits) || header.frameBytes != info.bytes) {
            setError(error, QStringLiteral("%1: a raw file cannot hold %2 x %3 at %4 bits")
                                .arg(path)
                                .arg(info.width)
                                .arg(info.height)
                                .arg(info.bits));
            return false;
        }
        header.sourceModel = source.model;
        header.sourceSerial = source.serial;
        header.firstFrame = source.firstFrame;
        // The header records the frames as consecutive, starting at source.firstFrame.
        header.frameStride = 1;
        raw = std::make_unique<RawFileWriter>();
        // A failed create drops the writer, so a later write starts over with a new create.
        if (!raw->create(path, header, error)) {
            raw.reset();
            return false;
        }
        frameBytes = info.bytes;
        written << path;
    }
    // Every frame must match the first frame's size, since one raw header describes them all.
    if (info.bytes != frameBytes) {
        setError(error, QStringLiteral("%1: the format changed during the sequence (now %2 x %3 "
                                       "at %4 bits); a raw file holds one format")
                            .arg(path)
                            .arg(info.width)
                            .arg(info.height)
                            .arg(info.bits));
        return false;
    }
    // The file's samples are little-endian; the pixels are in the host's order.
    const uint8_t *frame = data;
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
    // Only on big-endian hosts: the frame is copied into the reused member buffer, and each 16-bit
    // sample is stored little-endian. On little-endian hosts the pixels pass through untouched.
    littleEndian.assign(data, data + info.bytes);
    if (info.bytesPerSample == 2) {
        for (size_t i = 0; i + 1 < littleEndian.size(); i += 2) {
            quint16 v;
            std::memcpy(&v, data + i, 2);
            qToLittleEndian<quint16>(v, littleEndian.data() + i);
        }
    }
    frame = littleEndian.data();
#endif
    return raw->appendFrame(frame, error);
}

// Closes the raw writer if one was created; for per-frame formats there is nothing to close.
void ImageOutput::finish()
{
    if (raw)
        raw->close();
}
