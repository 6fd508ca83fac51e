// The start-up of the camera and raw-file servers, shared by the window and
// headless mode: the driver, the adapter, the recording volumes, the driver
// options and both servers with their bind failures. Each program keeps its
// own texts and what it does about a failure; the steps are the same.
#ifndef ARVEX_APP_SERVERSTART_H
#define ARVEX_APP_SERVERSTART_H

#include "adapters.h"
#include "allowlist.h"
#include "recordingvolumes.h"
#include "runoptions.h"

#include <QString>

#include <cstdint>

class QCameraMonitor;

// Makes the --driver library (a path, or a name looked up as in
// driverchoice.h) the driver of every server and hands it the --camera
// names; nothing to do without --driver. False with "cannot use the driver
// PATH: reason", or why --camera cannot be used.
bool useRunDriver(const RunOptions &options, QString *error);

// The listed adapter that has the IPv4 address `address` (a dotted quad) and
// can be served on. False with "no network adapter has the address X".
bool adapterForAddress(const QString &address, AdapterInfo *out, QString *error);
// The first listed adapter with an IPv4 address; false when none has one.
bool firstAddressedAdapter(AdapterInfo *out);

// The "recordings" folder in the application data folder; empty when the
// platform has no such folder.
QString defaultDownloadFolder();
// The volumes of one start: `given` (--volume), else D = the download folder
// (or the default one when it is empty), absolute.
RecordingVolumes volumesForStart(const RecordingVolumes &given, const QString &downloadFolder);

// The two servers of one program, set up and started alike. Holds references
// to monitors its owner keeps.
class ServerPair
{
public:
    // What a failed start leaves running.
    enum class Policy {
        AllOrNothing,  // stop at the first failure and stop both (headless)
        EachOnItsOwn,  // start each that can serve (the window)
    };

    ServerPair(QCameraMonitor &camera, QCameraMonitor &rawFiles);

    // Modes, port base and log flag; before the first start.
    void configure(quint16 portBase, bool logEnabled);
    // Who both servers answer; also while they run.
    void setAllowList(const AllowList &list);
    // The simulated driver's camera count: 0, or the driver's status.
    uint32_t setSimCameras(int count) const;
    // The volumes of the next start, to both servers and to the driver
    // (option 7); false with the driver's refusal in `error`.
    bool setVolumes(const RecordingVolumes &volumes, QString *error);
    // Both servers on `adapter`. False with the first failing server's reason
    // in `error` (each server has logged its own line).
    bool start(const AdapterInfo &adapter, int netPerformance, int imageFormat, Policy policy,
               QString *error);
    // Stops both, also a server whose start failed, so that devices it left
    // open are closed.
    void stop();

private:
    QCameraMonitor &camera;
    QCameraMonitor &rawFiles;
};

#endif
