// The shared start-up steps of the two servers.
#include "serverstart.h"

#include "driverchoice.h"

#include "rawfolder.h"
#include "settingsadapters.h"
#include "textvalues.h"

#include "drivertable.h"
#include "qcameramonitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <vector>

bool useRunDriver(const RunOptions &options, QString *error)
{
    // The program's own folder is passed so that a driver given by name can be looked up beside
    // it.
    return activateChosenDriver(options.driverPath, options.cameraNames,
                                QCoreApplication::applicationDirPath(), error);
}

bool adapterForAddress(const QString &address, AdapterInfo *out, QString *error)
{
    // Text that is not a dotted quad gets the same "no network adapter" message as an address no
    // adapter has.
    const std::optional<uint32_t> ip = ipv4FromText(address);
    // 0.0.0.0 would listen on every adapter.
    if (ip && isUsableAdapterAddress(*ip) && lookUpAdapterByAddress(*ip, out))
        return true;
    *error = QStringLiteral("no network adapter has the address %1").arg(address);
    return false;
}

bool firstAddressedAdapter(AdapterInfo *out)
{
    std::vector<AdapterInfo> list(MaxAdapters);
    // `count` is what listAdapters reports; only the first `count` entries of the MaxAdapters-long
    // buffer are read.
    const int count = listAdapters(list.data(), MaxAdapters);
    for (int i = 0; i < count; ++i) {
        // An address of 0 means the adapter has no IPv4 address, so it is passed over.
        if (list[size_t(i)].ipAddress != 0) {
            *out = list[size_t(i)];
            return true;
        }
    }
    return false;
}

QString defaultDownloadFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // "/recordings" is added only when the platform gives an application data folder; otherwise
    // the result is empty.
    return data.isEmpty() ? QString() : QDir::cleanPath(data + QStringLiteral("/recordings"));
}

RecordingVolumes volumesForStart(const RecordingVolumes &given, const QString &downloadFolder)
{
    // A non-empty `given` is used whole; nothing is added to it from the download folder.
    if (!given.isEmpty())
        return given;
    const QString folder = downloadFolder.isEmpty() ? defaultDownloadFolder() : downloadFolder;
    // For example, with no --volume and an empty download folder, D becomes "<app
    // data>/recordings". If that is empty too, QDir's empty path stands for the current directory.
    return {RecordingVolume{QLatin1Char('D'), QDir(folder).absolutePath()}};
}

ServerPair::ServerPair(QCameraMonitor &cameraServer, QCameraMonitor &rawFileServer)
    : camera(cameraServer), rawFiles(rawFileServer)
{
}

void ServerPair::configure(quint16 portBase, bool logEnabled)
{
    camera.setMode(CameraMode);
    rawFiles.setMode(RawFileMode);
    for (QCameraMonitor *server : {&camera, &rawFiles}) {
        // Both servers get the same base; each works out its own port from it according to its
        // mode.
        server->setPortBase(portBase);
        server->setLogEnabled(logEnabled);
    }
}

void ServerPair::setAllowList(const AllowList &list)
{
    camera.setAllowList(list);
    rawFiles.setAllowList(list);
}

uint32_t ServerPair::setSimCameras(int count) const
{
    const DriverTable &driver = activeDriver();
    // A driver without option calls has nothing to refuse.
    if (!driver.setDriverOption)
        return 0;
    // The driver's status is returned as it is: 0 when accepted, and also 0 when the driver has no
    // option call.
    return driver.setDriverOption(nullptr, ARVEX_OPTION_SIM_CAMERAS, uintptr_t(count), 0);
}

bool ServerPair::setVolumes(const RecordingVolumes &volumes, QString *error)
{
    // Both servers get the volumes before the driver is asked, so they hold the new list even when
    // the driver then refuses option 7.
    camera.setRecordingVolumes(volumes);
    rawFiles.setRecordingVolumes(volumes);
    return setDriverVolumes(volumes, error);
}

bool ServerPair::start(const AdapterInfo &adapter, int netPerformance, int imageFormat,
                       Policy policy, QString *error)
{
    // The MAC text is converted once and handed to both servers.
    const qint64 mac = macTextToNumber(adapter.macText);
    QString firstFailure;
    for (QCameraMonitor *server : {&camera, &rawFiles}) {
        if (server->startServer(adapter.ipAddress, adapter.ipMask, mac, int(adapter.mtu),
                                netPerformance, imageFormat))
            continue;
        // Only the first failure is kept. A server without its own lastError gets a message naming
        // the adapter address and the port.
        if (firstFailure.isEmpty())
            firstFailure = server->lastError().isEmpty()
                ? QStringLiteral("a server could not start on %1 port %2")
                      .arg(ipToText(adapter.ipAddress))
                      .arg(server->listenPortNumber())
                : server->lastError();
        // AllOrNothing stops both servers, including one already running, and does not try the
        // rest. EachOnItsOwn goes on, so one server can run while false is returned.
        if (policy == Policy::AllOrNothing) {
            stop();
            break;
        }
    }
    if (firstFailure.isEmpty())
        return true;
    *error = firstFailure;
    return false;
}

void ServerPair::stop()
{
    for (QCameraMonitor *server : {&camera, &rawFiles}) {
        // A server that is not running but whose status is not StatusDisabled, for example after a
        // failed start, is stopped as well.
        if (server->isRunning() || server->currentStatus() != StatusDisabled)
            server->stopServer();
    }
}
