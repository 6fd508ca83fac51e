// API images to QImage and PNG files.
#include "imagefile.h"

#include <QImageWriter>
#include <QSaveFile>

#include <cstring>

namespace {

// The QImage format whose rows hold the pixels as the API delivers them.
QImage::Format directFormat(const arvex::ImageInfo &info)
{
    if (info.channels == 1)
        return info.bytesPerSample == 1 ? QImage::Format_Grayscale8 : QImage::Format_Grayscale16;
    return info.bytesPerSample == 1 ? QImage::Format_RGB888 : QImage::Format_Invalid;
}

QImage widenedRgb48(const arvex::ImageInfo &info, const uint8_t *pixels, size_t stride)
{
    QImage out(int(info.width), int(info.height), QImage::Format_RGBX64);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgba64 *>(out.scanLine(y));
        const auto *row = reinterpret_cast<const uint16_t *>(pixels + size_t(y) * stride);
        for (int x = 0; x < out.width(); ++x)
            line[x] = QRgba64::fromRgba64(row[3 * x], row[3 * x + 1], row[3 * x + 2], 0xFFFF);
    }
    return out;
}

QImage fail(QString *error, const arvex::ImageInfo &info)
{
    if (error)
        *error = QStringLiteral("no memory for a %1 x %2 image").arg(info.width).arg(info.height);
    return QImage();
}

}  // namespace

arvex::Destination ImageLanding::place(const arvex::ImageInfo &info)
{
    const QImage::Format format = directFormat(info);
    if (format == QImage::Format_Invalid) {
        buffer.resize(info.bytes);
        return arvex::Destination{buffer.data(), buffer.size(), 0};
    }
    image = QImage(int(info.width), int(info.height), format);
    return arvex::Destination{image.bits(), size_t(image.sizeInBytes()),
                              size_t(image.bytesPerLine())};
}

QImage ImageLanding::finish(const arvex::ImageInfo &info, QString *error)
{
    if (directFormat(info) != QImage::Format_Invalid)
        return image.isNull() ? fail(error, info) : image;
    const QImage out = widenedRgb48(info, buffer.data(), info.rowStride);
    return out.isNull() ? fail(error, info) : out;
}

QImage imageOf(const arvex::ImageInfo &info, const uint8_t *pixels, QString *error)
{
    const QImage::Format format = directFormat(info);
    if (format == QImage::Format_Invalid) {
        const QImage out = widenedRgb48(info, pixels, info.rowStride);
        return out.isNull() ? fail(error, info) : out;
    }
    QImage out(int(info.width), int(info.height), format);
    if (out.isNull())
        return fail(error, info);
    const size_t row = size_t(info.width) * info.channels * info.bytesPerSample;
    for (int y = 0; y < out.height(); ++y)
        std::memcpy(out.scanLine(y), pixels + size_t(y) * info.rowStride, row);
    return out;
}

bool writePng(const QImage &image, const QString &path, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        if (error)
            *error = QStringLiteral("cannot write %1 as PNG: %2").arg(path, writer.errorString());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
