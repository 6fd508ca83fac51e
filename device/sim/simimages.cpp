// Simulated driver: image read-out (live, memory, raw-file frames) and
// saving camera memory as a raw file. Pixels are rendered, read and written
// without the driver lock.
#include "simstate.h"

#include "testpattern.h"

#include <QtDebug>
#include <QtEndian>

#include <vector>

namespace sim {

namespace {

// A decoded ImageBufferDescriptor: where the caller wants pixels and how many bytes it has room
// for.
struct Descriptor {
    uint8_t *buffer = nullptr;
    uint32_t size = 0;
};

// ImageBufferDescriptor: u64 buffer address at 0, u32 buffer size at 8.
Descriptor decodeDescriptor(const uint8_t *record)
{
    Descriptor descriptor;
    descriptor.buffer = reinterpret_cast<uint8_t *>(
        uintptr_t(qFromLittleEndian<uint64_t>(record)));
    // Callers compare this size with format.bytes() before writing, so a buffer that is too small
    // gets OutOfRange rather than an overrun.
    descriptor.size = qFromLittleEndian<uint32_t>(record + 8);
    return descriptor;
}

// Frame k of a raw file, checked against the format the device was opened with.
uint32_t readFileFrame(const QString &path, const Format &format, uint32_t k, uint8_t *out)
{
    // The file is opened again on every call; no reader is kept between frames.
    RawFileReader reader;
    QString reason;
    if (!reader.open(path, &reason)) {
        qWarning().noquote() << QStringLiteral("Raw file unreadable: %1: %2").arg(path, reason);
        return IoError;
    }
    const RawFileHeader &header = reader.header();
    // This catches a file replaced since it was opened: for example, one now 640 wide when the
    // device was opened at 1280 fails with IoError.
    if (Format{header.width, header.height, header.bitsPerPixel} != format)
        return IoError;
    if (k >= header.frameCount)
        return OutOfRange;
    return reader.readFrame(k, out, &reason) ? Ok : IoError;
}

}  // namespace

// A raw-file header for the active format, stamped with the camera's model code, serial and device
// id.
RawFileHeader recordingHeader(const Device &camera, const Format &format)
{
    RawFileHeader header = makeRawFileHeader(format.width, format.height, format.bitsPerPixel);
    header.sourceModel = cameraModelCode(camera.cameraIndex);
    header.sourceSerial = cameraSerial(camera.cameraIndex);
    header.sourceDeviceId = camera.deviceId;
    return header;
}

// The device pointer is shared, so the Device stays alive after the lock is released, even if it
// is closed meanwhile.
uint32_t Driver::captureLiveImage(ArvexHandle handle, uint8_t *record)
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    if (!record)
        return BadArgument;
    const Descriptor descriptor = decodeDescriptor(record);
    const Format format = device->active.format;
    if (!descriptor.buffer || descriptor.size < format.bytes())
        return OutOfRange;
    // Post-increment under the lock gives each call its own frame number: open() resets the
    // counter, so the first capture after an open gets 0.
    const uint32_t n = device->liveCounter++;
    lock.unlock();
    if (device->isCamera) {
        renderTestPattern(descriptor.buffer, format.width, format.height, format.bitsPerPixel, n);
        return Ok;
    }
    // A raw file plays its frames in a loop.
    const uint32_t frames = device->rawHeader.frameCount;
    // Without this check the modulo below would divide by zero.
    if (frames == 0)
        return OutOfRange;
    // For example, with a 10-frame file the 23rd capture has n = 22 and reads frame 2.
    return readFileFrame(device->rawPath, format, n % frames, descriptor.buffer);
}

uint32_t Driver::readMemoryImage(ArvexHandle handle, uint8_t *record, const uint32_t *index)
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    if (!record || !index)
        return BadArgument;
    const Descriptor descriptor = decodeDescriptor(record);
    const Format format = device->active.format;
    if (!descriptor.buffer || descriptor.size < format.bytes())
        return OutOfRange;
    const uint32_t k = *index;
    // A raw file has no recording, so the index goes straight to the file; readFileFrame checks it
    // against the frame count.
    if (!device->isCamera) {
        lock.unlock();
        return readFileFrame(device->rawPath, format, k, descriptor.buffer);
    }
    // open() and close() reset the recording, so before a grab every index is OutOfRange.
    if (k >= device->memory.recorded)
        return OutOfRange;
    lock.unlock();
    // Camera memory holds no pixels: frame k is rendered again from k.
    renderTestPattern(descriptor.buffer, format.width, format.height, format.bitsPerPixel, k);
    return Ok;
}

// There is no descriptor here, so the caller must supply at least format.bytes() bytes.
uint32_t Driver::readImageByIndex(ArvexHandle handle, uint32_t index, uint8_t *buffer)
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    if (!buffer)
        return BadArgument;
    const Format format = device->active.format;
    if (!device->isCamera) {
        lock.unlock();
        return readFileFrame(device->rawPath, format, index, buffer);
    }
    if (index >= device->memory.recorded)
        return OutOfRange;
    lock.unlock();
    renderTestPattern(buffer, format.width, format.height, format.bitsPerPixel, index);
    return Ok;
}

uint32_t Driver::saveToFile(ArvexHandle handle, const char *path, uint32_t a, uint32_t b,
                            uint32_t c)
{
    Lock lock(mutex);
    const auto device = find(handle);
    if (!device)
        return BadHandle;
    if (!device->isCamera)
        return NotSupported;
    if (!path || !*path || b != 0)
        return BadArgument;
    // An empty result means the range from `a` (using `c`) does not fit the recorded frames.
    const auto count = savedFrameCount(device->memory.recorded, a, c);
    if (!count)
        return OutOfRange;
    // The recording's own format is used, not the active one, because the settings may have
    // changed since the grab.
    const Format format = device->memory.format;
    RawFileHeader header = recordingHeader(*device, format);
    header.firstFrame = a;
    // `header` and `format` are copies, so the slow file write runs without the lock.
    lock.unlock();

    QString error;
    const bool saved = writeRawFile(
        QString::fromLatin1(path), header, *count,
        [&](uint32_t k, uint8_t *out, QString *) {
            // Saved frame k is rendered as memory frame a + k, so the file matches what
            // readMemoryImage returns for those indices.
            renderTestPattern(out, format.width, format.height, format.bitsPerPixel, a + k);
            return true;
        },
        &error);
    if (!saved) {
        qWarning().noquote() << QStringLiteral("Save to file failed: %1").arg(error);
        return IoError;
    }
    return Ok;
}

}  // namespace sim
