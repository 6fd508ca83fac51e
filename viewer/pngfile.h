// Frames saved as PNG files with every bit kept: 8 and 16-bit samples as
// they are; 9 to 15-bit gray scaled to 16 bits (the top bits repeated
// below, as PNG asks) with an sBIT chunk that names the camera's depth.
#ifndef ARVEX_VIEWER_PNGFILE_H
#define ARVEX_VIEWER_PNGFILE_H

#include "frame.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>

// Grayscale8, Grayscale16, RGB888 or RGBX64 holding the frame's samples
// (deep gray scaled to 16 bits); null for a frame without a valid image.
QImage pngImage(const Frame &frame);

// The PNG file's bytes, or empty with the reason in `error`.
QByteArray pngBytes(const Frame &frame, QString *error);

// Writes the file whole or not at all.
bool writePng(const Frame &frame, const QString &path, QString *error);

// `png` with an sBIT chunk after its header: `bits` significant bits in
// each of `channels` channels. Unchanged when it is not a PNG.
QByteArray withSignificantBits(const QByteArray &png, uint8_t bits, int channels);

// The CRC-32 of PNG chunks (ISO 3309).
uint32_t pngCrc(const uint8_t *data, size_t size);

// "DIR/PREFIX_000012.png": numbered so that the files sort in frame order.
QString sequenceFileName(const QString &folder, const QString &prefix, uint32_t index);

#endif
