// Conversion of every depth to a displayable image, and pixel readout.
#include "displayimage.h"

#include <cstring>

bool usesLevels(const Frame &frame) { return frame.info.bytesPerSample == 2; }

QImage displayImage(const Frame &frame, const std::vector<uint8_t> &table)
{
    if (!frame.valid())
        return {};
    const uint32_t w = frame.info.width;
    const uint32_t h = frame.info.height;
    const uint32_t mask = frame.sampleMax();
    const bool deep = usesLevels(frame);
    if (deep && table.size() < size_t(mask) + 1)
        return {};
    // RGB32 is what the painter scales and blits fastest.
    QImage image(int(w), int(h), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const uint8_t *lut = table.data();
    if (frame.info.channels == 1) {
        for (uint32_t y = 0; y < h; ++y) {
            auto *out = reinterpret_cast<QRgb *>(image.scanLine(int(y)));
            if (deep) {
                const auto *in = reinterpret_cast<const uint16_t *>(frame.row(y));
                for (uint32_t x = 0; x < w; ++x)
                    out[x] = 0xFF000000u | 0x010101u * lut[in[x] & mask];
            } else {
                const uint8_t *in = frame.row(y);
                for (uint32_t x = 0; x < w; ++x)
                    out[x] = 0xFF000000u | 0x010101u * in[x];
            }
        }
        return image;
    }
    for (uint32_t y = 0; y < h; ++y) {
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(int(y)));
        if (deep) {
            const auto *in = reinterpret_cast<const uint16_t *>(frame.row(y));
            for (uint32_t x = 0; x < w; ++x, in += 3)
                out[x] = qRgb(lut[in[0] & mask], lut[in[1] & mask], lut[in[2] & mask]);
        } else {
            const uint8_t *in = frame.row(y);
            for (uint32_t x = 0; x < w; ++x, in += 3)
                out[x] = qRgb(in[0], in[1], in[2]);
        }
    }
    return image;
}

PixelValue pixelValue(const Frame &frame, int x, int y)
{
    PixelValue p;
    if (!frame.valid() || x < 0 || y < 0 || uint32_t(x) >= frame.info.width ||
        uint32_t(y) >= frame.info.height)
        return p;
    p.inside = true;
    p.channels = frame.info.channels;
    const size_t first = size_t(x) * frame.info.channels;
    for (uint32_t c = 0; c < frame.info.channels; ++c) {
        if (frame.info.bytesPerSample == 1) {
            p.values[c] = frame.row(uint32_t(y))[first + c];
        } else {
            uint16_t v;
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
    if (p.channels == 1)
        return where + QString::number(p.values[0]);
    return where + QStringLiteral("R %1 G %2 B %3").arg(p.values[0]).arg(p.values[1]).arg(p.values[2]);
}
