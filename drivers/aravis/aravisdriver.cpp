// The Aravis driver: options, discovery, open and close.
#include "aravisdriver.h"

#include "aravisstatus.h"
#include "deviceinfo.h"
#include "gvcpprobe.h"
#include "sim/simrawstore.h"

#include <arv.h>

#include <QtDebug>

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace aravis {

namespace {

constexpr int kProbeTimeoutMs = 300;
// A raw-file id keeps kRawIdBase in its upper 16 bits, so the mask in isRawFileId sends those ids
// to the raw table. For example, 0x10005 masked with 0xFFFF0000 gives 0x10000, while an id with
// any other upper bits is looked up among the cameras.
constexpr uint32_t kRawIdBase = 0x10000;
// This is the longest that enumerate waits for the discovery thread to publish a list. If no list
// arrives in time, enumerate returns with no cameras.
constexpr int kFirstDiscoverySeconds = 10;

bool isRawFileId(uint32_t deviceId) { return (deviceId & 0xFFFF0000u) == kRawIdBase; }

uint64_t physicalMemory()
{
    // Total memory is the page count times the page size. It is 0 when sysconf reports either
    // value as unknown or fails, and open passes that 0 on to memoryBytesFor.
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
}

// A null string from Aravis becomes an empty array, and whitespace is trimmed so device ids
// compare equal to parsed names.
QByteArray text(const char *value) { return value ? QByteArray(value).trimmed() : QByteArray(); }

void setGigEDiscovery(bool enabled)
{
    // Only the interface whose id is exactly "GigEVision" is switched on or off; every other
    // interface keeps its state.
    for (unsigned i = 0; i < arv_get_n_interfaces(); ++i) {
        const char *id = arv_get_interface_id(i);
        if (id && std::strcmp(id, "GigEVision") == 0) {
            if (enabled)
                arv_enable_interface(id);
            else
                arv_disable_interface(id);
        }
    }
}

}  // namespace

Driver &Driver::instance()
{
    // The driver is created on the first call and is never deleted.
    static Driver *driver = new Driver;
    return *driver;
}

Driver::Driver() : rawTable(rawFileServing.table())
{
    rawTable.setDriverOption(nullptr, ARVEX_OPTION_SIM_CAMERAS, 0, 0);
}

uint32_t Driver::initialize()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Initialisation is counted, so only the first of nested calls starts the thread. That thread
    // starts with a request already pending, so it scans at once. Every call, nested or not, is
    // still passed to the raw table.
    if (++initCount == 1) {
        // The first list is ready by the time a client asks.
        discoveryStopping = false;
        discoveryRequested = true;
        discoveryThread = std::thread(&Driver::discoveryLoop, this);
    }
    return rawTable.initializeDriver(nullptr);
}

void Driver::discoveryLoop()
{
    // The mutex is held throughout except during a scan. Each request yields one discover pass
    // over a snapshot of names, and the loop exits only when discoveryStopping is set.
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        discoveryWake.wait(lock, [this] { return discoveryRequested || discoveryStopping; });
        if (discoveryStopping)
            return;
        // The flag is cleared before scanning, so a request that arrives during the scan causes
        // one more pass.
        discoveryRequested = false;
        const QVector<CameraName> named = names;
        // The mutex is released so that setOption, open and enumerate are not blocked through
        // probe timeouts and device list updates.
        lock.unlock();
        std::vector<CameraIdentity> found = discover(named);
        lock.lock();
        // A list for names that changed meanwhile is not the one asked for.
        if (named.size() == names.size()
            && std::equal(named.begin(), named.end(), names.begin(),
                          [](const CameraName &a, const CameraName &b) { return a.text == b.text; }))
            discovered = std::move(found);
        // This notify runs even when the result was dropped. Waiters recheck their predicate and
        // keep waiting, because setOption reset discovered.
        discoveryWake.notify_all();
    }
}

void Driver::stopDiscovery()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The flag is set under the lock so the wait predicate sees it. The join runs unlocked
        // because the thread needs the mutex to return.
        discoveryStopping = true;
        discoveryWake.notify_all();
    }
    if (discoveryThread.joinable())
        discoveryThread.join();
    std::lock_guard<std::mutex> lock(mutex);
    // Clearing the list makes enumerate after a later initialize wait for a fresh scan instead of
    // returning this one.
    discovered.reset();
}

uint32_t Driver::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // An unbalanced shutdown returns BadArgument. Nested shutdowns only decrement the count
        // and forward to the raw table.
        if (initCount == 0)
            return BadArgument;
        if (--initCount > 0)
            return rawTable.shutdownDriver();
    }
    // The thread is stopped before the sessions are closed, and the raw table is shut down last.
    stopDiscovery();
    closeAll();
    return rawTable.shutdownDriver();
}

void Driver::closeAll()
{
    std::map<uintptr_t, std::shared_ptr<Session>> open;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The handles are swapped out under the lock so each session closes without holding the
        // mutex. Cameras stay in known and keep their ids, and all of them are marked not open
        // afterwards.
        open.swap(handles);
        handleIds.clear();
    }
    for (auto &entry : open)
        entry.second->close();
    std::lock_guard<std::mutex> lock(mutex);
    for (auto &entry : known)
        entry.second.open = false;
}

QMap<QChar, QString> Driver::volumeTable()
{
    std::lock_guard<std::mutex> lock(mutex);
    return volumes;
}

uint32_t Driver::setOption(uint32_t option, uintptr_t value)
{
    // For string options, value is a char pointer that may be null; for the memory option it is a
    // plain number.
    const char *string = reinterpret_cast<const char *>(value);
    switch (option) {
    case ARVEX_OPTION_RAW_FOLDER:
        return rawTable.setDriverOption(nullptr, option, value, 0);
    case ARVEX_OPTION_VOLUMES: {
        // The raw table's status is returned, but the driver's own volume table is parsed whatever
        // that status is.
        const uint32_t status = rawTable.setDriverOption(nullptr, option, value, 0);
        std::lock_guard<std::mutex> lock(mutex);
        volumes = sim::parseVolumeTable(string ? QString::fromLatin1(string) : QString());
        return status;
    }
    case ARVEX_OPTION_MEMORY_MB: {
        std::lock_guard<std::mutex> lock(mutex);
        // The value is clamped: anything above UINT32_MAX is stored as UINT32_MAX.
        memoryMb = uint32_t(std::min<uintptr_t>(value, UINT32_MAX));
        return Ok;
    }
    case ARVEX_OPTION_CAMERA_NAMES: {
        const QVector<CameraName> parsed = parseCameraNames(string ? QByteArray(string) : QByteArray());
        {
            std::lock_guard<std::mutex> lock(mutex);
            names = parsed;
            // New names discard the published list and ask for a scan, so the next enumerate waits
            // for a list made for these names.
            discovered.reset();
            discoveryRequested = true;
            discoveryWake.notify_all();
        }
        return Ok;
    }
    default:
        return NotSupported;
    }
}

// With names, only those cameras are looked up: IPv4 names by GVCP probe, and the others by device
// id. Without names, the whole Aravis device list is reported. Calls into Aravis are serialised
// through aravisSystem.
std::vector<CameraIdentity> Driver::discover(const QVector<CameraName> &named)
{
    std::vector<CameraIdentity> found;
    std::lock_guard<std::mutex> system(aravisSystem);
    // Named cameras are reached without GigE Vision discovery broadcasts.
    setGigEDiscovery(named.isEmpty());
    bool listed = false;
    for (const CameraName &name : named) {
        CameraIdentity camera;
        camera.aravisId = name.text;
        if (name.ipv4) {
            const auto probe = probeGvcp(*name.ipv4, kProbeTimeoutMs);
            if (!probe)
                continue;  // not answering: not listed
            camera.vendor = probe->vendor;
            camera.model = probe->model;
            camera.serial = probe->serial;
            camera.version = probe->version;
            camera.address = name.text;
            found.push_back(camera);
            continue;
        }
        // A device id: the interfaces that find devices without broadcasts
        // (GigE Vision discovery is switched off while names are given).
        if (!listed) {
            // The device list is updated at most once per pass, and only when some name is not an
            // address.
            arv_update_device_list();
            listed = true;
        }
        for (unsigned i = 0; i < arv_get_n_devices(); ++i) {
            // Devices match by trimmed id; a name with no matching device is dropped.
            if (text(arv_get_device_id(i)) != name.text)
                continue;
            camera.vendor = text(arv_get_device_vendor(i));
            camera.model = text(arv_get_device_model(i));
            camera.serial = text(arv_get_device_serial_nbr(i));
            found.push_back(camera);
            break;
        }
    }
    if (!named.isEmpty())
        return found;
    arv_update_device_list();
    for (unsigned i = 0; i < arv_get_n_devices(); ++i) {
        CameraIdentity camera;
        camera.aravisId = text(arv_get_device_id(i));
        camera.vendor = text(arv_get_device_vendor(i));
        camera.model = text(arv_get_device_model(i));
        camera.serial = text(arv_get_device_serial_nbr(i));
        const QByteArray protocol = text(arv_get_device_protocol(i));
        // The address and firmware text are filled only for GigE devices. If the probe gets no
        // answer, the version stays empty.
        if (protocol == "GigEVision") {
            camera.address = text(arv_get_device_address(i));
            // The firmware text is in the camera's discovery answer, which
            // Aravis does not pass on: ask the camera itself.
            if (const auto ip = parseIpv4(camera.address)) {
                if (const auto probe = probeGvcp(*ip, kProbeTimeoutMs))
                    camera.version = probe->version;
            }
        }
        found.push_back(camera);
    }
    return found;
}

uint32_t Driver::deviceIdFor(const QByteArray &key)
{
    // Ids are given in first-seen order, starting at kCameraIdBase, and kept for the driver's
    // lifetime, so a camera keeps its id across enumerations. For example, the third key gets
    // kCameraIdBase + 2. Once kMaxCameraIds keys exist, new keys get 0. This is called with the
    // mutex held.
    const auto it = idsByKey.find(key);
    if (it != idsByKey.end())
        return it->second;
    if (idsByKey.size() >= kMaxCameraIds)
        return 0;
    const uint32_t id = kCameraIdBase + uint32_t(idsByKey.size());
    idsByKey[key] = id;
    return id;
}

uint32_t Driver::enumerate(uint8_t *infos, uint32_t *count, uint32_t flags)
{
    if (!infos || !count || !(flags & (ARVEX_ENUM_CAMERAS | ARVEX_ENUM_RAW_FILES)))
        return BadArgument;
    // On entry, *count is the capacity in records of kDeviceInfoSize bytes; on return, it is the
    // number written. Cameras are written first, then raw files.
    const uint32_t capacity = *count;
    uint32_t filled = 0;
    if (flags & ARVEX_ENUM_CAMERAS) {
        std::unique_lock<std::mutex> lock(mutex);
        std::vector<CameraIdentity> found;
        if (discoveryThread.joinable()) {
            // If a list is already published, the wait returns at once with that list. Only a
            // first enumeration, or one after a change of names, can wait the full
            // kFirstDiscoverySeconds.
            discoveryRequested = true;  // for the next enumeration
            discoveryWake.notify_all();
            discoveryWake.wait_for(lock, std::chrono::seconds(kFirstDiscoverySeconds),
                                   [this] { return discovered.has_value() || discoveryStopping; });
            if (discovered)
                found = *discovered;
        } else {
            // Not initialised: no thread to ask, discover here.
            const QVector<CameraName> named = names;
            lock.unlock();
            found = discover(named);
            lock.lock();
        }
        for (CameraIdentity &camera : found) {
            if (filled >= capacity)
                break;
            const uint32_t id = deviceIdFor(camera.aravisId);
            // Filling stops at capacity or once no more ids can be given out.
            if (id == 0)
                break;
            KnownCamera &entry = known[id];
            entry.location.aravisId = camera.aravisId;
            entry.location.ipv4 = parseIpv4(camera.address);
            if (camera.version.isEmpty())
                camera.version = entry.identity.version;  // told at the last open
            camera.deviceId = id;
            camera.index = filled;
            // Size, depth and frame rate are known only from the last successful open, since
            // discovery does not report them.
            camera.maxWidth = entry.identity.maxWidth;
            camera.maxHeight = entry.identity.maxHeight;
            camera.maxDepth = entry.identity.maxDepth;
            camera.framesPerSecond = entry.identity.framesPerSecond;
            entry.identity = camera;
            fillCameraInfo(camera, infos + size_t(filled) * kDeviceInfoSize);
            ++filled;
        }
    }
    if (flags & ARVEX_ENUM_RAW_FILES) {
        // The remaining capacity is passed on, and the min keeps filled within it even if the raw
        // table reports more.
        uint32_t room = capacity - filled;
        const uint32_t status = rawTable.enumerateDevices(infos + size_t(filled) * kDeviceInfoSize,
                                                          &room, ARVEX_ENUM_RAW_FILES);
        if (status == Ok)
            filled += std::min(room, capacity - filled);
    }
    *count = filled;
    return Ok;
}

uint32_t Driver::open(uint32_t deviceId, ArvexHandle *handle)
{
    if (!handle)
        return BadArgument;
    // Raw-file ids go straight to the raw table, without any camera bookkeeping.
    if (isRawFileId(deviceId))
        return rawTable.openDevice(deviceId, handle);
    CameraLocation location;
    uint64_t bytes = 0;
    uint32_t requestedMb = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = known.find(deviceId);
        if (it == known.end())
            return NotFound;
        if (it->second.open)
            return Busy;
        // The camera is marked open before unlocking, so a second open of the same id gets Busy
        // while the first is still connecting.
        it->second.open = true;
        location = it->second.location;
        requestedMb = memoryMb;
    }
    bytes = memoryBytesFor(requestedMb, physicalMemory());
    // A warning is logged when the granted bytes fall below the request as capped by kMaxMemoryMb.
    // For example, a request of 4096 MB expects 4096 << 20 bytes.
    if (requestedMb != 0 && bytes < (uint64_t(std::min(requestedMb, kMaxMemoryMb)) << 20))
        qWarning().noquote() << QStringLiteral("Aravis camera %1: camera memory cut from %2 MB to "
                                               "%3 MB (half of this machine's memory)")
                                    .arg(QString::fromUtf8(location.aravisId))
                                    .arg(requestedMb)
                                    .arg(bytes >> 20);
    uint32_t status = Ok;
    std::shared_ptr<Session> session;
    if (location.ipv4) {
        // Opened by address: Aravis' device lists are not touched, so a
        // discovery running meanwhile does not hold the open up.
        session = Session::open(location, bytes, &status);
    } else {
        // Opening by device id goes through Aravis' device list, so it is serialised with
        // discover.
        std::lock_guard<std::mutex> system(aravisSystem);
        session = Session::open(location, bytes, &status);
    }
    std::lock_guard<std::mutex> lock(mutex);
    KnownCamera &entry = known[deviceId];
    // On failure the camera is released again and Session::open's status is returned.
    if (!session) {
        entry.open = false;
        return status;
    }
    const CameraIdentity opened = session->identity();
    entry.identity.maxWidth = opened.maxWidth;
    entry.identity.maxHeight = opened.maxHeight;
    entry.identity.maxDepth = opened.maxDepth;
    entry.identity.framesPerSecond = opened.framesPerSecond;
    if (!opened.version.isEmpty())
        entry.identity.version = opened.version;
    session->setDeviceId(deviceId);
    // Handles are counter values that are never reused while the driver lives, and each maps to
    // both its session and its device id.
    const uintptr_t value = nextHandle++;
    handles[value] = session;
    handleIds[value] = deviceId;
    *handle = reinterpret_cast<ArvexHandle>(value);
    return Ok;
}

uint32_t Driver::close(ArvexHandle handle)
{
    std::shared_ptr<Session> session;
    uint32_t deviceId = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = handles.find(reinterpret_cast<uintptr_t>(handle));
        // Handles that are not in the table are passed to the raw table, which owns raw-file
        // handles.
        if (it == handles.end())
            return rawTable.closeDevice(handle);
        session = it->second;
        handles.erase(it);
        deviceId = handleIds[reinterpret_cast<uintptr_t>(handle)];
        handleIds.erase(reinterpret_cast<uintptr_t>(handle));
    }
    // The camera stays taken until its session has let it go.
    session->close();
    std::lock_guard<std::mutex> lock(mutex);
    known[deviceId].open = false;
    return Ok;
}

std::shared_ptr<Session> Driver::find(ArvexHandle handle)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = handles.find(reinterpret_cast<uintptr_t>(handle));
    // A shared_ptr is returned, so the session stays alive for a caller even if close removes it
    // meanwhile.
    return it == handles.end() ? nullptr : it->second;
}

}  // namespace aravis
