// Image files written by arvex-client, chosen by the output name's extension:
// .png (per the PNG rules: 9..15-bit samples scaled to 16 bits with an sBIT
// chunk that records the true depth; 8 and 16 bits as they are), .tif/.tiff
// (the raw sample values through libtiff), .raw (the project's raw-file
// format, every frame of a sequence in one file) and .jpg (a JPEG transfer
// written as received). Names of a sequence carry the frame number through
// one printf-style %d ("frame%04d.png").
#ifndef ARVEX_CLIENT_CLI_IMAGEFILE_H
#define ARVEX_CLIENT_CLI_IMAGEFILE_H

#include "arvex/client.h"

#include "rawfile.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

enum class FileFormat { Png, Tiff, Raw, Jpeg };

// The format an output name asks for, or nothing with `error` (an unknown
// or missing extension).
std::optional<FileFormat> fileFormatOf(const QString &path, QString *error);
const char *fileFormatName(FileFormat format);
// Whether the read should keep JPEG data as received (.jpg) or decode it.
bool keepsJpegBytes(FileFormat format);

// An output name with at most one frame number in it: %d, %5d or %05d
// (width up to 9); %% stands for a percent sign.
class OutputName
{
public:
    static std::optional<OutputName> parse(const QString &pattern, QString *error);
    bool numbered() const { return hasNumber; }
    QString forFrame(uint32_t number) const;
    const QString &pattern() const { return text; }

private:
    QString text;
    QString head, tail;
    bool hasNumber = false;
    int width = 0;
    bool zeroPad = false;
};

// Pixels of 9..15 bits (or 1..7) per sample widened to the PNG's 16 (or 8)
// by repeating the top bits (v << (16 - b) | v >> (2b - 16)), so that
// `>> (16 - b)` gives the value back. Exposed for tests.
uint16_t scaleSample(uint16_t value, uint32_t bits, uint32_t depth);

// Whether `info` can go to a file of `format`; otherwise why not.
QString formatProblem(FileFormat format, const arvex::ImageInfo &info);

// Writes one image to `path`; the file appears whole or not at all.
bool writeImageFile(FileFormat format, const QString &path, const arvex::ImageInfo &info,
                    const uint8_t *data, QString *error);

// Where the frames of one read, sequence or stream go.
class ImageOutput
{
public:
    // For a .raw file: what its header says of the recording.
    struct RawSource {
        uint32_t model;
        uint32_t serial;
        uint32_t firstFrame;
    };
    ImageOutput(FileFormat format, OutputName name, RawSource source = RawSource{0, 0, 0});
    ~ImageOutput();

    // Frame `number` (its place in the name); the first frame fixes the
    // format of a .raw file, and every later one must agree with it.
    bool write(const arvex::ImageInfo &info, const uint8_t *data, uint32_t number, QString *error);
    // Closes a .raw file. Files written so far stay.
    void finish();
    FileFormat format() const { return fileFormat; }
    const QStringList &files() const { return written; }

private:
    FileFormat fileFormat;
    OutputName name;
    RawSource source;
    std::unique_ptr<RawFileWriter> raw;
    size_t frameBytes = 0;              // of the raw file's frames
    std::vector<uint8_t> littleEndian;  // a frame in the file's byte order (big-endian hosts)
    QStringList written;
};

#endif
