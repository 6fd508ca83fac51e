// The headless runner of arvex-remote.
#include "headless.h"

#include "programinfo.h"
#include "rawfolder.h"
#include "stopsignals.h"

#include "qcameramonitor.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {

constexpr int kDefaultNetPerformance = 4;
constexpr int kDefaultImageFormat = 0;
// How often the count of a run of identical log lines is written while the
// run lasts.
constexpr int kLogFlushMs = 10000;

void printLine(const QString &line)
{
    // One call per line, so that lines of the two server threads never mix.
    const QByteArray text = (line + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

}  // namespace

HeadlessServers::HeadlessServers(const RunOptions &options, QObject *parent)
    : QObject(parent), opts(options), logWriter(printLine)
{
    // A flood's count shows while it lasts, not only once it ends.
    logFlush.setInterval(kLogFlushMs);
    connect(&logFlush, &QTimer::timeout, this, [this] { logWriter.flush(); });
}

HeadlessServers::~HeadlessServers()
{
    stop();
}

bool HeadlessServers::fail(const QString &message, int status)
{
    failure = message;
    failureStatus = status;
    return false;
}

bool HeadlessServers::readAllowList()
{
    // The parser has read it already; options made another way are read
    // here, and a list that does not read serves nobody rather than everyone.
    QString reason;
    const std::optional<AllowList> list = AllowList::fromText(opts.allow.value_or(QString()), &reason);
    if (!list)
        return fail(QStringLiteral("--allow: %1").arg(reason), kExitBadSetup);
    allowList = *list;
    return true;
}

bool HeadlessServers::chooseAdapter()
{
    QString error;
    if (opts.listen)
        return adapterForAddress(*opts.listen, &chosen, &error) || fail(error, kExitBadSetup);
    // As the windowed program's first run does: the first adapter with an address.
    return firstAddressedAdapter(&chosen)
        || fail(QStringLiteral("no network adapter has an IPv4 address; name one with --listen"),
                kExitBadSetup);
}

bool HeadlessServers::prepareFolders()
{
    download = opts.downloadFolder.value_or(defaultDownloadFolder());
    if (download.isEmpty())
        return fail(QStringLiteral("no application data folder; give --download-folder"),
                    kExitBadSetup);
    if (!QDir().mkpath(download))
        return fail(QStringLiteral("cannot create the download folder %1").arg(download),
                    kExitBadSetup);
    recordingVolumes = volumesForStart(opts.volumes, download);
    for (const RecordingVolume &v : recordingVolumes) {
        if (!QDir().mkpath(v.folder))
            return fail(QStringLiteral("cannot create the folder %1 of volume %2")
                            .arg(v.folder)
                            .arg(v.letter),
                        kExitBadSetup);
    }
    return true;
}

bool HeadlessServers::applyDriverOptions()
{
    QString error;
    // Option 100 is the simulator's own; a loaded driver is not sent it.
    if (!opts.driverPath) {
        if (const uint32_t status = servers->setSimCameras(opts.simCameras))
            return fail(QStringLiteral("the simulated driver refused %1 cameras (status %2)")
                            .arg(opts.simCameras)
                            .arg(status),
                        kExitBadSetup);
    }
    if (!setDriverRawFolder(download, &error))
        return fail(QStringLiteral("download folder: %1").arg(error), kExitBadSetup);
    if (!servers->setVolumes(recordingVolumes, &error))
        return fail(QStringLiteral("recording volumes: %1").arg(error), kExitBadSetup);
    return true;
}

void HeadlessServers::connectServers()
{
    servers->configure(opts.portBase, opts.log);
    servers->setAllowList(allowList);
    if (opts.log) {
        // Straight from the workers' threads: the writer folds and prints.
        connect(camera.get(), &QCameraMonitor::plainLog, this,
                [this](const QString &line) { logWriter.add(0, line); }, Qt::DirectConnection);
        connect(rawFiles.get(), &QCameraMonitor::plainLog, this,
                [this](const QString &line) { logWriter.add(1, line); }, Qt::DirectConnection);
        logFlush.start();
    }
    connect(camera.get(), &QCameraMonitor::rawFolderChange, this, [this](const QString &folder) {
        QString reason;
        if (!applyRawFolderChange(folder, &download, &reason))
            printLine(QStringLiteral("arvex-remote: new download folder refused: %1").arg(reason));
    });
}

bool HeadlessServers::start(QString *error, int *exitStatus)
{
    stop();
    QString reason;
    bool started = (useRunDriver(opts, &reason) || fail(reason, kExitBadSetup))
        && readAllowList() && prepareFolders() && chooseAdapter();
    if (started) {
        camera = std::make_unique<QCameraMonitor>();
        rawFiles = std::make_unique<QCameraMonitor>();
        servers = std::make_unique<ServerPair>(*camera, *rawFiles);
        // After the monitors exist: each has initialised the driver by then.
        started = applyDriverOptions();
    }
    if (started) {
        connectServers();
        started = servers->start(chosen, opts.netPerformance.value_or(kDefaultNetPerformance),
                                 opts.imageFormat.value_or(kDefaultImageFormat),
                                 ServerPair::Policy::AllOrNothing, &reason)
            || fail(reason, kExitServerFailed);
    }
    if (started)
        return true;
    stop();
    if (error)
        *error = failure;
    if (exitStatus)
        *exitStatus = failureStatus;
    return false;
}

void HeadlessServers::stop()
{
    if (servers)
        servers->stop();
    // Monitors shut the driver down when destroyed, after their devices.
    servers.reset();
    camera.reset();
    rawFiles.reset();
    logFlush.stop();
    logWriter.flush();
}

int runHeadless(int &argc, char **argv, const RunOptions &options)
{
    QCoreApplication app(argc, argv);
    setProgramNames();

    StopSignals stopSignals;
    QString error;
    if (!stopSignals.install(&error)) {
        printLine(QStringLiteral("arvex-remote: %1").arg(error));
        return kExitServerFailed;
    }
    HeadlessServers servers(options);
    int status = kExitClean;
    if (!servers.start(&error, &status)) {
        printLine(QStringLiteral("arvex-remote: %1").arg(error));
        return status;
    }
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &app, &QCoreApplication::quit);
    printLine(QStringLiteral("arvex-remote: serving on %1 (adapter %2): camera server port %3, "
                             "raw-file server port %4; raw files in %5")
                  .arg(ipToText(servers.adapter().ipAddress))
                  .arg(QString::fromLatin1(servers.adapter().name))
                  .arg(options.portBase)
                  .arg(options.portBase + 1)
                  .arg(servers.downloadFolder()));
    if (options.allow && !options.allow->isEmpty())
        printLine(QStringLiteral("arvex-remote: answering only %1").arg(*options.allow));
    app.exec();
    servers.stop();
    printLine(QStringLiteral("arvex-remote: stopped"));
    return kExitClean;
}
