// The values that travel from the session's thread to the window in queued
// signals: what the servers and the device answered, in the window's terms.
#ifndef ARVEX_VIEWER_LINKVALUES_H
#define ARVEX_VIEWER_LINKVALUES_H

#include <arvex/client.h>

#include <QList>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <optional>

// What the window asked for, named in failures.
enum class Request {
    Connect,
    Discover,
    Open,
    Close,
    ReadSettings,
    ApplySettings,
    Grab,
    GrabProgress,
    StopGrab,
    Disk,
    DiskProgress,
    StopDisk,
    SaveFrame
};

// "Open", "Write to disk", ... for the log.
QString requestName(Request request);

// A camera or raw file that can be opened.
struct DeviceEntry {
    bool rawFile = false;
    int number = 0;       // raw file: its number in the list
    QString title;        // "Camera: Vantrel Elm" / "Raw file 0: Rec/Take1.00.raw"
    QString detail;       // serial, format, frames
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits = 0;
    uint32_t frames = 0;  // raw file
};

struct DiscoveryView {
    QString server;                 // "127.0.0.1, ports 1030 and 1031"
    bool cameraAnswered = false;
    DeviceEntry camera;
    QString cameraError;
    bool rawAnswered = false;
    int rawFileCount = 0;
    QList<DeviceEntry> rawFiles;
    QString rawError;
};

// The camera's format and what may be changed.
struct SettingsView {
    bool changeable = false;  // raw files keep their format
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits = 0;
    uint32_t maxWidth = 0;
    uint32_t maxHeight = 0;
    QList<uint32_t> depths;   // the depths the device offers
    uint32_t imageBytes = 0;
    uint32_t packetSize = 0;
    int resendRounds = 0;
};

// One setting asked for and read back.
struct SettingAnswer {
    QString name;
    uint32_t requested = 0;
    bool answered = false;    // false: the request failed (`error`)
    uint32_t value = 0;       // what the device holds now
    uint32_t imageBytes = 0;
    QString error;
};

struct SettingsRequest {
    std::optional<uint32_t> width;
    std::optional<uint32_t> height;
    std::optional<uint32_t> bits;
    std::optional<uint32_t> packetSize;
    std::optional<int> resendRounds;
};

struct GrabState {
    bool grabbing = false;
    uint32_t framesRecorded = 0;
    uint32_t triggerPosition = 0;
    uint32_t triggerFrame = 0;
    uint32_t triggerTimeMs = 0;
};

// A failed image read: of the live view or of a frame by index.
struct ReadFailure {
    bool live = false;
    uint32_t index = 0;
    arvex::ErrorKind kind = arvex::ErrorKind::None;
    QString message;
    arvex::TransferCounters counters;
};

Q_DECLARE_METATYPE(Request)
Q_DECLARE_METATYPE(DeviceEntry)
Q_DECLARE_METATYPE(DiscoveryView)
Q_DECLARE_METATYPE(SettingsView)
Q_DECLARE_METATYPE(SettingAnswer)
Q_DECLARE_METATYPE(QList<SettingAnswer>)
Q_DECLARE_METATYPE(GrabState)
Q_DECLARE_METATYPE(ReadFailure)
Q_DECLARE_METATYPE(arvex::DiskProgress)

// Once per program, before the first queued signal.
void registerLinkValues();

#endif
