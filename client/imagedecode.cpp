// Raw pixel layouts and JPEG parts to QImage.
#include "imagedecode.h"

#include "pixels.h"
#include "protocol.h"

#include <QtEndian>


#include <cstring>
#include <memory>

namespace {

// Hands the text to the caller only when an error slot was given, and returns a null QImage so
// every failure path can return this directly.
QImage fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return QImage();
}

// Bytes the server sends per pixel, by depth: up to 8 bits one byte, 9 to 16 two, 17 to 24 three,
// anything above six; e.g. 1280 x 1024 at 12 bits gives 2 × 1,310,720 = 2,621,440 bytes.
uint64_t rawBytes(uint32_t width, uint32_t height, uint32_t bits)
{
    const uint64_t pixels = uint64_t(width) * height;
    if (bits < 9)
        return pixels;
    if (bits < 17)
        return 2 * pixels;
    if (bits < 25)
        return 3 * pixels;
    return 6 * pixels;
}

QImage decodeRaw(const ReceivedImage &image, QString *error)
{
    const ImageDescription &d = image.description;
    const uint64_t expected = rawBytes(d.width, d.height, d.bitsPerPixel);
    // The size check comes first so every row copy below stays inside the received data; each
    // branch uses the same depth bounds as rawBytes.
    if (uint64_t(image.data.size()) != expected)
        return fail(error, QStringLiteral("%1 bytes of pixels for %2 x %3 at %4 bits, expected %5")
                               .arg(image.data.size())
                               .arg(d.width)
                               .arg(d.height)
                               .arg(d.bitsPerPixel)
                               .arg(expected));
    const int w = int(d.width);
    const int h = int(d.height);
    const auto *src = reinterpret_cast<const uint8_t *>(image.data.constData());
    QImage out;
    if (d.bitsPerPixel < 9) {
        out = QImage(w, h, QImage::Format_Grayscale8);
        // A null image means the allocation failed, so the loop stops and the check after the
        // branches reports it.
        for (int y = 0; y < h && !out.isNull(); ++y)
            memcpy(out.scanLine(y), src + size_t(y) * size_t(w), size_t(w));
    } else if (d.bitsPerPixel < 17) {
        out = QImage(w, h, QImage::Format_Grayscale16);
        // Samples arrive little-endian and are turned into host order one by one, so this works on
        // either byte order.
        for (int y = 0; y < h && !out.isNull(); ++y) {
            auto *line = reinterpret_cast<quint16 *>(out.scanLine(y));
            const uint8_t *row = src + size_t(y) * size_t(w) * 2;
            for (int x = 0; x < w; ++x)
                line[x] = qFromLittleEndian<quint16>(row + 2 * x);
        }
    } else if (d.bitsPerPixel < 25) {
        out = QImage(w, h, QImage::Format_RGB888);
        for (int y = 0; y < h && !out.isNull(); ++y)
            memcpy(out.scanLine(y), src + size_t(y) * size_t(w) * 3, size_t(w) * 3);
    } else {
        // Six bytes per pixel are read as three little-endian 16-bit channels, with alpha set to
        // full.
        out = QImage(w, h, QImage::Format_RGBX64);
        for (int y = 0; y < h && !out.isNull(); ++y) {
            auto *line = reinterpret_cast<QRgba64 *>(out.scanLine(y));
            const uint8_t *row = src + size_t(y) * size_t(w) * 6;
            for (int x = 0; x < w; ++x) {
                const uint8_t *p = row + 6 * x;
                line[x] = QRgba64::fromRgba64(qFromLittleEndian<quint16>(p),
                                              qFromLittleEndian<quint16>(p + 2),
                                              qFromLittleEndian<quint16>(p + 4), 0xFFFF);
            }
        }
    }
    // With zero width or height the null image is returned without an error.
    if (out.isNull() && w > 0 && h > 0)
        return fail(error, QStringLiteral("no memory for a %1 x %2 image").arg(w).arg(h));
    return out;
}

QImage decodeJpeg(const ReceivedImage &image, QString *error)
{
    const ImageDescription &d = image.description;
    // One channel picks 8-bit gray, otherwise 8-bit RGB; the decoder writes straight into the
    // image's bits using its own line stride.
    const bool gray = pixelLayout(d, true).channels == 1;
    QImage out(int(d.width), int(d.height),
               gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (out.isNull())
        return fail(error, QStringLiteral("a %1 x %2 JPEG image cannot be held")
                               .arg(d.width)
                               .arg(d.height));
    if (!decodeJpegInto(reinterpret_cast<const uint8_t *>(image.data.constData()),
                        size_t(image.data.size()), d, out.bits(), size_t(out.bytesPerLine()),
                        error))
        return QImage();
    return out;
}

}  // namespace

QImage decodeTransferredImage(const ReceivedImage &image, QString *error)
{
    // Any format other than raw is handed to the JPEG path.
    if (image.description.format == IMAGE_FORMAT_RAW)
        return decodeRaw(image, error);
    return decodeJpeg(image, error);
}
