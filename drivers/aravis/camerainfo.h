// What the Aravis driver tells about a camera: the DeviceInfo record, the
// number words made from the camera's texts, and the description texts.
// Pure functions, no Aravis.
#ifndef ARVEX_DRIVERS_ARAVIS_CAMERAINFO_H
#define ARVEX_DRIVERS_ARAVIS_CAMERAINFO_H

#include <QByteArray>

#include <cstdint>

namespace aravis {

// Device ids of cameras: 0x200 + n, n counted from 0 for every camera the
// driver has seen in this process (never reused, so an id never names
// another camera). Raw files keep 0x10000 | index.
constexpr uint32_t kCameraIdBase = 0x200;
constexpr uint32_t kMaxCameraIds = 0xFE00;

// What the driver knows of one camera. Geometry, depth and rate are those of
// the camera's last open in this process (0 before).
struct CameraIdentity {
    uint32_t deviceId = 0;
    uint32_t index = 0;           // position in this enumeration
    QByteArray vendor;
    QByteArray model;
    QByteArray serial;
    QByteArray version;           // DeviceVersion / firmware text
    QByteArray address;           // IPv4 address (GigE Vision) or empty
    QByteArray aravisId;          // the name Aravis opens it by
    uint32_t maxWidth = 0;
    uint32_t maxHeight = 0;
    uint32_t maxDepth = 0;
    uint32_t framesPerSecond = 0;
};

// The serial number as a number: the text's value when it is all digits and
// fits 32 bits, else the 32-bit FNV-1a hash of the text (0 for no text).
uint32_t serialWord(const QByteArray &serial);

// A version text's first three numbers a.b.c as a << 16 | b << 8 | c (each
// cut to its field: a to 16 bits, b and c to 8); 0 when it holds no number.
uint32_t versionWord(const QByteArray &version);

// "VENDOR MODEL SERIAL" with the parts the camera gave, single-spaced.
QByteArray cameraText(const CameraIdentity &camera);

// Fills the 356-byte record (docs/aravis.md lists every word).
void fillCameraInfo(const CameraIdentity &camera, uint8_t *record);

}  // namespace aravis

#endif
