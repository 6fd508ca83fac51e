// Conversion of every depth to a displayable image, and pixel readout.
#include "displayimage.h"

#include <cstring>

// Only two-byte samples go through the levels table; one-byte samples are drawn as they are.
bool usesLevels(const Frame &frame) { return frame.info.bytesPerSample == 2; }

std::vector<uint32_t> nearestSamples(uint32_t from, uint32_t to)
{
    std::vector<uint32_t> at(to);
    for (uint32_t i = 0; i < to; ++i)
        at[i] = uint32_t((uint64_t(2 * i + 1) * from) / (uint64_t(2) * to));
    return at;
}

QImage displayImage(const Frame &frame, const std::vector<uint8_t> &table, QImage reuse, QSize size)
{
    if (!frame.valid())
        return {};
    const uint32_t w = frame.info.width;
    const uint32_t h = frame.info.height;
    const uint32_t mask = frame.sampleMax();
    const bool deep = usesLevels(frame);
    // The table must hold an entry for every masked sample value, or the lookups below would read
    // past its end.
    if (deep && table.size() < size_t(mask) + 1)
        return {};
    // A size that is invalid, empty or larger than the frame falls back to the frame's size, so
    // nearestSamples is only ever asked to shrink.
    if (!size.isValid() || size.width() > int(w) || size.height() > int(h) || size.isEmpty())
        size = QSize(int(w), int(h));
    // RGB32 is what the painter blits fastest.
    QImage image = reuse.size() == size && reuse.format() == QImage::Format_RGB32 && reuse.isDetached()
                       ? std::move(reuse)
                       : QImage(size, QImage::Format_RGB32);
    // Allocating a very large image can fail and give a null image.
    if (image.isNull())
        return {};
    const uint32_t dw = uint32_t(size.width());
    const std::vector<uint32_t> xs = nearestSamples(w, dw);
    const std::vector<uint32_t> ys = nearestSamples(h, uint32_t(size.height()));
    const uint8_t *lut = table.data();
    // The byte is copied into R, G and B with opaque alpha, so 0x80 becomes 0xFF808080.
    const auto gray = [](uint32_t v) { return 0xFF000000u | 0x010101u * v; };
    for (uint32_t y = 0; y < ys.size(); ++y) {
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(int(y)));
        const uint8_t *row = frame.row(ys[y]);
        const auto *deepRow = reinterpret_cast<const uint16_t *>(row);
        if (frame.info.channels == 1) {
            if (deep)
                for (uint32_t x = 0; x < dw; ++x)
                    out[x] = gray(lut[deepRow[xs[x]] & mask]);
            else
                for (uint32_t x = 0; x < dw; ++x)
                    out[x] = gray(row[xs[x]]);
        } else if (deep) {
            for (uint32_t x = 0; x < dw; ++x) {
                // RGB samples are interleaved, so pixel index xs[x] starts at sample 3*xs[x].
                const uint16_t *s = deepRow + 3 * size_t(xs[x]);
                out[x] = qRgb(lut[s[0] & mask], lut[s[1] & mask], lut[s[2] & mask]);
            }
        } else {
            for (uint32_t x = 0; x < dw; ++x) {
                const uint8_t *s = row + 3 * size_t(xs[x]);
                out[x] = qRgb(s[0], s[1], s[2]);
            }
        }
    }
    return image;
}

PixelValue pixelValue(const Frame &frame, int x, int y)
{
    PixelValue p;
    // Outside the frame, the result keeps inside false and zero values.
    if (!frame.valid() || x < 0 || y < 0 || uint32_t(x) >= frame.info.width ||
        uint32_t(y) >= frame.info.height)
        return p;
    p.inside = true;
    p.channels = frame.info.channels;
    // This is the index of the pixel's first sample within the row, counted in samples rather than
    // bytes.
    const size_t first = size_t(x) * frame.info.channels;
    for (uint32_t c = 0; c < frame.info.channels; ++c) {
        if (frame.info.bytesPerSample == 1) {
            p.values[c] = frame.row(uint32_t(y))[first + c];
        } else {
            uint16_t v;
            // memcpy reads the two bytes in native order without needing the row to be aligned for
            // uint16_t. Unlike the display, the value is not masked.
            std::memcpy(&v, frame.row(uint32_t(y)) + 2 * (first + c), 2);
            p.values[c] = v;
        }
    }
    return p;
}

QString pixelText(const Frame &frame, int x, int y)
{
    const PixelValue p = pixelValue(frame, x, y);
    if (!p.inside)
        return {};
    const QString where = QStringLiteral("x %1  y %2  ").arg(x).arg(y);
    // Gray shows one number; valid frames otherwise have three channels.
    if (p.channels == 1)
        return where + QString::number(p.values[0]);
    return where + QStringLiteral("R %1 G %2 B %3").arg(p.values[0]).arg(p.values[1]).arg(p.values[2]);
}
