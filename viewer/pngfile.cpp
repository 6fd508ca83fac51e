// PNG files of frames: the image with every bit, sBIT, whole-file writes.
#include "pngfile.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QSaveFile>

#include <array>
#include <cstring>

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
// The sum is 33 bytes: the 8-byte signature, then IHDR's length, type, 13 data bytes and CRC. The
// sBIT chunk is inserted at this offset.
constexpr int kHeaderChunkEnd = 8 + 4 + 4 + 13 + 4;  // signature, IHDR

// memcpy reads a 2-byte sample at any alignment, in the host's byte order.
uint16_t sampleAt(const uint8_t *row, size_t i)
{
    uint16_t v;
    std::memcpy(&v, row + 2 * i, 2);
    return v;
}

}  // namespace

QImage pngImage(const Frame &frame)
{
    if (!frame.valid())
        return {};
    const int w = int(frame.info.width);
    const int h = int(frame.info.height);
    // A sampleBits of 0 is taken as the whole sample width, 8 or 16 bits.
    const uint32_t bits = frame.info.sampleBits ? frame.info.sampleBits : 8 * frame.info.bytesPerSample;
    const uint32_t mask = frame.sampleMax();
    // Scaling s bits to 16: v << (16 - s), then the top bits again below.
    const int up = bits < 16 ? int(16 - bits) : 0;
    // For 12 bits, up is 4 and down is 8, so 0xFFF becomes 0xFFF0 | 0xF = 0xFFFF and 0 stays 0.
    // Below 9 bits down is not positive and no fill is added; at 16 bits up is 0 and samples pass
    // as they are.
    const int down = bits < 16 ? int(2 * bits) - 16 : 16;
    auto widen = [&](uint16_t v) -> uint16_t {
        // Bits above sampleMax() are dropped before scaling.
        v &= uint16_t(mask);
        return up == 0 ? v : uint16_t((v << up) | (down > 0 ? v >> down : 0));
    };
    // One-byte samples are copied row by row without scaling, since frame rows and QImage scan
    // lines may be padded differently.
    if (frame.info.bytesPerSample == 1) {
        QImage image(w, h, frame.info.channels == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
        for (int y = 0; y < h; ++y)
            std::memcpy(image.scanLine(y), frame.row(uint32_t(y)), size_t(w) * frame.info.channels);
        return image;
    }
    if (frame.info.channels == 1) {
        QImage image(w, h, QImage::Format_Grayscale16);
        for (int y = 0; y < h; ++y) {
            auto *out = reinterpret_cast<uint16_t *>(image.scanLine(y));
            const uint8_t *in = frame.row(uint32_t(y));
            for (int x = 0; x < w; ++x)
                out[x] = widen(sampleAt(in, size_t(x)));
        }
        return image;
    }
    // Each pixel gets three widened 16-bit channels plus an opaque fourth field.
    QImage image(w, h, QImage::Format_RGBX64);
    for (int y = 0; y < h; ++y) {
        auto *out = reinterpret_cast<QRgba64 *>(image.scanLine(y));
        const uint8_t *in = frame.row(uint32_t(y));
        for (int x = 0; x < w; ++x)
            out[x] = QRgba64::fromRgba64(widen(sampleAt(in, 3 * size_t(x))),
                                         widen(sampleAt(in, 3 * size_t(x) + 1)),
                                         widen(sampleAt(in, 3 * size_t(x) + 2)), 0xFFFF);
    }
    return image;
}

uint32_t pngCrc(const uint8_t *data, size_t size)
{
    // The function-local static table is built on the first call only and reused after that.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray withSignificantBits(const QByteArray &png, uint8_t bits, int channels)
{
    // Anything too short, without the signature, with a first chunk other than IHDR, or with a
    // channel count outside 1..4 comes back unchanged.
    if (png.size() < kHeaderChunkEnd || !png.startsWith(QByteArray(kSignature, 8)) ||
        png.mid(12, 4) != "IHDR" || channels < 1 || channels > 4)
        return png;
    QByteArray chunk;
    const auto put32 = [&chunk](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.append(char((v >> shift) & 0xFF));
    };
    // The chunk is a big-endian length equal to the data size (one byte per channel), the type,
    // the data, and then a CRC over type and data only. That is why the CRC skips the first four
    // bytes.
    put32(uint32_t(channels));
    chunk.append("sBIT");
    chunk.append(QByteArray(channels, char(bits)));
    put32(pngCrc(reinterpret_cast<const uint8_t *>(chunk.constData()) + 4, size_t(chunk.size()) - 4));
    QByteArray out = png;
    // Right after IHDR puts sBIT before any palette or image data, as PNG requires.
    out.insert(kHeaderChunkEnd, chunk);
    return out;
}

QByteArray pngBytes(const Frame &frame, QString *error)
{
    const QImage image = pngImage(frame);
    if (image.isNull()) {
        *error = QStringLiteral("no image to save");
        return {};
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Encoding into memory lets the sBIT insertion work on the finished bytes before any file is
    // touched.
    if (!writer.write(image)) {
        *error = writer.errorString();
        return {};
    }
    const uint32_t bits = frame.info.sampleBits;
    // sBIT is added only for 2-byte samples of 9 to 15 bits. Files of 8 and 16-bit samples already
    // state their depth in IHDR.
    if (frame.info.bytesPerSample == 2 && bits > 8 && bits < 16)
        return withSignificantBits(bytes, uint8_t(bits), int(frame.info.channels));
    return bytes;
}

bool writePng(const Frame &frame, const QString &path, QString *error)
{
    const QByteArray bytes = pngBytes(frame, error);
    if (bytes.isEmpty())
        return false;
    QSaveFile file(path);
    // QSaveFile writes to a temporary file, and commit replaces the target only on success. A
    // failed write leaves any earlier file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

QString sequenceFileName(const QString &folder, const QString &prefix, uint32_t index)
{
    // The index is zero-padded to six digits: prefix "take" with index 12 gives "take_000012.png".
    return QDir(folder).filePath(QStringLiteral("%1_%2.png").arg(prefix).arg(index, 6, 10, QLatin1Char('0')));
}
