// Pixel layouts, raw rows and JPEG parts into the caller's buffer.
#include "pixels.h"

#include "protocol.h"

#include <QtEndian>

#include <turbojpeg.h>

#include <cstring>
#include <memory>

namespace {

// Lets a unique_ptr own a TurboJPEG handle, so each early return in decodeJpegInto destroys the
// decompressor; a null handle is skipped.
struct TjDeleter {
    void operator()(void *handle) const
    {
        if (handle)
            tjDestroy(handle);
    }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

// Writes the message only when the caller passed somewhere to put it, and always returns false, so
// callers can end with `return fail(...)`.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Called with nullptr when no handle could be created, and with the live handle after a failed
// header read or decode.
QString tjText(void *handle)
{
    return QString::fromLatin1(tjGetErrorStr2(handle));
}

}  // namespace

PixelLayout pixelLayout(const ImageDescription &d, bool decodedJpeg)
{
    PixelLayout p;
    const uint32_t bits = d.bitsPerPixel;
    // Decoded JPEG is always 8-bit: up to 16 bits per pixel decodes to gray, above that to RGB.
    // For example, 12 bits gives 1 channel of 1 byte, and 24 bits gives 3 channels of 1 byte.
    if (d.format != IMAGE_FORMAT_RAW && decodedJpeg) {
        p.channels = bits <= 16 ? 1 : 3;
        p.bytesPerSample = 1;
        p.sampleBits = 8;
    } else {
        // Raw data keeps its sent size. 12 bits gives 1 channel of 2 bytes with sampleBits 12; 24
        // bits gives 3 channels of 1 byte; 48 bits gives 3 channels of 2 bytes with sampleBits 16.
        p.channels = bits < 17 ? 1 : 3;
        p.bytesPerSample = bits < 9 || (bits >= 17 && bits < 25) ? 1 : 2;
        p.sampleBits = p.channels == 1 ? bits : 8 * p.bytesPerSample;
    }
    // For example, width 640 at 12 bits gives a 1280-byte row, and a height of 480 gives 614400
    // bytes; the 64-bit product keeps tall images from wrapping.
    p.packedRow = size_t(d.width) * p.channels * p.bytesPerSample;
    p.packedBytes = uint64_t(p.packedRow) * d.height;
    return p;
}

// Always measured against the raw layout, whatever the description's format.
bool rawSizeMatches(const ImageDescription &d, uint64_t size)
{
    return pixelLayout(d, false).packedBytes == size;
}

void rawToHostOrder(uint8_t *rows, const ImageDescription &d, size_t stride)
{
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
    // Only big-endian builds swap. Each two-byte sample is read little-endian and stored
    // big-endian; `i + 1` keeps the pair inside the row.
    const PixelLayout p = pixelLayout(d, false);
    if (p.bytesPerSample != 2)
        return;
    for (uint32_t y = 0; y < d.height; ++y) {
        uint8_t *row = rows + size_t(y) * stride;
        for (size_t i = 0; i + 1 < p.packedRow; i += 2)
            qToBigEndian(qFromLittleEndian<quint16>(row + i), row + i);
    }
#else
    Q_UNUSED(rows);
    Q_UNUSED(d);
    Q_UNUSED(stride);
#endif
}

void placeRawRows(const uint8_t *data, const ImageDescription &d, uint8_t *out, size_t stride)
{
    const PixelLayout p = pixelLayout(d, false);
    // When the data already lies at `out` with the packed stride, the rows are already in place
    // and only the byte order needs fixing.
    if (out != data || stride != p.packedRow) {
        for (uint32_t y = 0; y < d.height; ++y)
            std::memcpy(out + size_t(y) * stride, data + size_t(y) * p.packedRow, p.packedRow);
    }
    // Runs on both paths, so samples end in host order whether or not rows were copied.
    rawToHostOrder(out, d, stride);
}

bool decodeJpegInto(const uint8_t *data, size_t size, const ImageDescription &d, uint8_t *out,
                    size_t stride, QString *error)
{
    // Format JPEG is a single image spanning the whole buffer; other formats use the announced
    // part sizes.
    QVector<uint32_t> parts = d.partSizes;
    if (d.format == IMAGE_FORMAT_JPEG)
        parts = {uint32_t(size)};
    if (parts.isEmpty() || d.sendSize == 0)
        return fail(error, QStringLiteral("the server sent no JPEG data (its compression failed)"));
    // Gray or RGB comes from the decoded layout, so the pixel format chosen below matches the
    // channels callers expect.
    const bool gray = pixelLayout(d, true).channels == 1;
    TjHandle tj(tjInitDecompress());
    if (!tj)
        return fail(error, QStringLiteral("TurboJPEG: %1").arg(tjText(nullptr)));
    // The 64-bit offset keeps `offset + partSize` from wrapping before it is compared with `size`.
    uint64_t offset = 0;
    uint32_t row = 0;
    for (int i = 0; i < parts.size(); ++i) {
        const uint32_t partSize = parts[i];
        if (offset + partSize > size)
            return fail(error, QStringLiteral("JPEG part %1 runs past the data").arg(i));
        int width = 0, height = 0, subsampling = 0, colorspace = 0;
        if (tjDecompressHeader3(tj.get(), data + offset, partSize, &width, &height, &subsampling,
                                &colorspace) != 0)
            return fail(error, QStringLiteral("JPEG part %1: %2").arg(i).arg(tjText(tj.get())));
        // Each part must be the full image width and must fit below the rows already filled. For
        // example, a 640 x 480 image in two 240-row parts decodes the first at row 0 and the
        // second at row 240.
        if (uint32_t(width) != d.width || height <= 0 || row + uint32_t(height) > d.height)
            return fail(error, QStringLiteral("JPEG part %1 is %2 x %3, which does not fit a "
                                              "%4 x %5 image at row %6")
                                   .arg(i)
                                   .arg(width)
                                   .arg(height)
                                   .arg(d.width)
                                   .arg(d.height)
                                   .arg(row));
        // Decodes straight into the caller's buffer at this part's first row, using `stride` as
        // the pitch.
        if (tjDecompress2(tj.get(), data + offset, partSize, out + size_t(row) * stride, width,
                          int(stride), height, gray ? TJPF_GRAY : TJPF_RGB,
                          TJFLAG_ACCURATEDCT) != 0)
            return fail(error, QStringLiteral("JPEG part %1: %2").arg(i).arg(tjText(tj.get())));
        offset += partSize;
        row += uint32_t(height);
    }
    // The parts together must cover every row; a short set fails even though each part decoded.
    if (row != d.height)
        return fail(error, QStringLiteral("the JPEG parts hold %1 rows of %2").arg(row).arg(d.height));
    return true;
}
