// The Aravis driver behind the C entry points: options, the cameras Aravis
// finds (or those named with option 8), handles of open cameras, and the
// raw files, which it hands to the project's raw-file serving (the simulated
// driver's, run with no cameras) so that they are listed and served exactly
// as with the simulated camera.
#ifndef ARVEX_DRIVERS_ARAVIS_ARAVISDRIVER_H
#define ARVEX_DRIVERS_ARAVIS_ARAVISDRIVER_H

#include "aravissession.h"
#include "camerainfo.h"
#include "cameranames.h"
#include "drivertable.h"
#include "sim/simdriver.h"

#include <QChar>
#include <QMap>
#include <QString>

#include <condition_variable>
#include <map>
#include <optional>
#include <thread>
#include <memory>
#include <mutex>
#include <vector>

namespace aravis {

class Driver
{
public:
    // Lives until the process ends (never destroyed: threads of open cameras
    // may still run while the process exits).
    static Driver &instance();

    uint32_t initialize();
    uint32_t shutdown();
    uint32_t setOption(uint32_t option, uintptr_t value);
    uint32_t enumerate(uint8_t *infos, uint32_t *count, uint32_t flags);
    uint32_t open(uint32_t deviceId, ArvexHandle *handle);
    uint32_t close(ArvexHandle handle);

    // The session of one of this driver's camera handles, or null (then the
    // handle belongs to the raw files, or to nobody).
    std::shared_ptr<Session> find(ArvexHandle handle);
    const DriverTable &rawFiles() const { return rawTable; }
    QMap<QChar, QString> volumeTable();

private:
    Driver();

    struct KnownCamera {
        CameraLocation location;
        CameraIdentity identity;   // from the last enumeration, sizes from the last open
        bool open = false;         // open, or being opened
    };

    // Cameras found now, without the lock (discovery takes time).
    std::vector<CameraIdentity> discover(const QVector<CameraName> &names);
    // The discovery thread: runs one discovery whenever asked, so that an
    // enumeration answers at once with the last list (Aravis' GigE Vision
    // discovery waits a whole second for answers, as long as a client waits
    // for its reply) and asks for a fresh one for next time.
    void discoveryLoop();
    void stopDiscovery();
    uint32_t deviceIdFor(const QByteArray &key);  // with the lock held
    void closeAll();

    SimulatedDriver rawFileServing;  // no cameras: raw files only
    DriverTable rawTable;            // its operations
    std::mutex mutex;  // guards every member below
    int initCount = 0;
    QMap<QChar, QString> volumes;  // option 7
    uint32_t memoryMb = 0;         // option 10
    QVector<CameraName> names;     // option 8; empty: every camera Aravis discovers
    std::map<QByteArray, uint32_t> idsByKey;
    std::map<uint32_t, KnownCamera> known;
    std::map<uintptr_t, std::shared_ptr<Session>> handles;
    std::map<uintptr_t, uint32_t> handleIds;
    uintptr_t nextHandle = 0xA5A50000;
    std::thread discoveryThread;
    std::condition_variable discoveryWake;  // a request, a finished discovery, the stop
    bool discoveryRequested = false;
    bool discoveryStopping = false;
    std::optional<std::vector<CameraIdentity>> discovered;  // the last list, none before the first

    // Serialises Aravis' own device lists: discovery and opening.
    std::mutex aravisSystem;
};

}  // namespace aravis

#endif
