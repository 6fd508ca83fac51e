// An image read by the client API as a QImage for a PNG file: the read
// lands straight in the QImage where their layouts agree (8-bit and 16-bit
// gray, RGB 24), RGB 48 is widened to RGBX64 afterwards.
#ifndef ARVEX_CLIENT_CLI_IMAGEFILE_H
#define ARVEX_CLIENT_CLI_IMAGEFILE_H

#include "arvex/client.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

class ImageLanding
{
public:
    // The destination for a read of the described image.
    arvex::Destination place(const arvex::ImageInfo &info);
    // The image once the read has landed; null with `error` set when it cannot be held.
    QImage finish(const arvex::ImageInfo &info, QString *error);

private:
    QImage image;
    std::vector<uint8_t> buffer;  // three 16-bit samples a pixel
};

// The pixels of `info` at `pixels` as a QImage (copied).
QImage imageOf(const arvex::ImageInfo &info, const uint8_t *pixels, QString *error);

// Written aside and renamed: a failed write never leaves half a file.
bool writePng(const QImage &image, const QString &path, QString *error);

#endif
