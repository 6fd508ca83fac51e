// QCameraMonitor: construction, configuration, start and stop, status and
// the log.
#include "qcameramonitor.h"

#include "logstamp.h"

#include <QMetaMethod>

#include <sys/eventfd.h>
#include <unistd.h>

QCameraMonitor::QCameraMonitor(QObject *parent) : QCameraMonitor(activeDriver(), parent) {}

QCameraMonitor::QCameraMonitor(const DriverTable &driverTable, QObject *parent)
    : QThread(parent),
      driver(driverTable),
      defaultDevice(driverTable),
      rxBuffer(kReceiveBufferSize, 0),
      startTime(std::chrono::steady_clock::now()),
      transfer([this](const QString &line) { writeLog(line); },
               [this] { return status == StatusDisabled; })
{
    // The worker waits on this descriptor beside its socket, so it exists before any start; a
    // failed eventfd leaves -1, which the destructor skips when closing.
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (driver.initializeDriver)
        driver.initializeDriver(nullptr);
    // Queued, so a calibrate emitted on the worker runs calibrateCamera in the event loop of the
    // thread this object belongs to (the owner's), not on the worker.
    connect(this, &QCameraMonitor::calibrate, this, &QCameraMonitor::calibrateCamera,
            Qt::QueuedConnection);
}

QCameraMonitor::~QCameraMonitor()
{
    // A QThread must not be destroyed while it runs.
    if (isRunning()) {
        // Interruption plus a wake lets a worker idle in its wait see the stop at once; joinWorker
        // then waits for it to end.
        requestInterruption();
        wakeWorker();
    }
    joinWorker();
    if (wakeFd >= 0)
        close(wakeFd);
    // Devices go before the driver is shut down, never after.
    {
        std::lock_guard<std::mutex> lock(deviceMutex);
        // Held while closing so that calibrateCamera on the owner's thread, which this mutex
        // guards against, cannot overlap the closing or the removal of raw devices.
        for (auto &device : rawDevices)
            device->close();
        rawDevices.clear();
        defaultDevice.closeDevice();
    }
    if (driver.shutdownDriver)
        driver.shutdownDriver();
}

void QCameraMonitor::setMode(MonitorMode value)
{
    // Ignored while running: the worker reads the mode without a lock, so the owner changes it
    // only between runs.
    if (!isRunning())
        mode = value;
}

MonitorMode QCameraMonitor::monitorMode() const { return mode; }

void QCameraMonitor::setPortBase(quint16 base)
{
    if (!isRunning())
        portBase = base;
}

quint16 QCameraMonitor::listenPortNumber() const
{
    return quint16(portBase + (mode == RawFileMode ? kRawFilePortOffset : 0));
}

void QCameraMonitor::setRecordingVolumes(const RecordingVolumes &volumes)
{
    if (!isRunning())
        recordingVolumes = volumes;
}

bool QCameraMonitor::startServer(quint32 ipv4, quint32 mask, qint64 mac, int mtuValue,
                                 int delayUs, int format)
{
    if (isRunning())
        stopServer();
    setLastError(QString());
    // In raw-file mode the port is base plus kRawFilePortOffset in quint16; base 0xFFFF has no
    // port above it, so it is refused before any thread starts.
    if (mode == RawFileMode && portBase == 0xFFFF) {
        const QString error = QStringLiteral("Cannot listen: port base %1 leaves no port for the "
                                             "raw-file server.")
                                  .arg(portBase);
        setLastError(error);
        emitLogLine(error);
        return false;
    }
    startOffline(ipv4, mask, mac, mtuValue, delayUs, format);
    // bindOk is cleared before the worker starts; the worker releases bindDone after its bind
    // attempt, so the acquire blocks until bindOk holds this start's result.
    bindOk = false;
    start(QThread::InheritPriority);
    bindDone.acquire();
    if (!bindOk) {
        // The worker ends after a failed bind; it is joined before the status goes back to
        // disabled.
        joinWorker();
        setStatus(StatusDisabled);
        return false;
    }
    return true;
}

void QCameraMonitor::startOffline(quint32 ipv4, quint32 mask, qint64 mac, int mtuValue,
                                  int delayUs, int format)
{
    bindAddress = ipv4;
    subnetMask = mask;
    macAddress = mac;
    mtu = mtuValue;
    setTransferOptions(delayUs, format);
    setStatus(StatusEnabled);
}

void QCameraMonitor::stopServer()
{
    requestInterruption();
    wakeWorker();
    // Stored first so that the worker drops what still arrives; announced
    // after the worker has ended, so that no later status overtakes it.
    status = StatusDisabled;
    joinWorker();
    emit statusChanged(StatusDisabled);
    // Devices close only after the worker has been joined, so no handler is still using them.
    closeDevicesAfterStop();
}

void QCameraMonitor::setTransferOptions(int delayUs, int format)
{
    transfer.setBaseDelay(delayUs);
    imageFormat = format;
    writeLog(QStringLiteral("Network Performance: %1 - Image Format: %2.")
                 .arg(delayUs)
                 .arg(format != 0 ? QStringLiteral("compressed") : QStringLiteral("uncompressed")));
}

void QCameraMonitor::setAllowList(const AllowList &list)
{
    std::lock_guard<std::mutex> lock(allowMutex);
    allowShared = list;
    // Release ordering after the copy under allowMutex: a worker that sees the new generation
    // copies the list again, so checking a datagram needs no lock.
    allowGeneration.fetch_add(1, std::memory_order_release);
}

AllowList QCameraMonitor::allowList() const
{
    std::lock_guard<std::mutex> lock(allowMutex);
    return allowShared;
}

void QCameraMonitor::setLogEnabled(bool enabled) { logEnabled = enabled; }

bool QCameraMonitor::isLogEnabled() const { return logEnabled; }

QString QCameraMonitor::lastError() const
{
    std::lock_guard<std::mutex> lock(errorMutex);
    return errorText;
}

void QCameraMonitor::setLastError(const QString &text)
{
    std::lock_guard<std::mutex> lock(errorMutex);
    errorText = text;
}

int QCameraMonitor::currentStatus() const { return status; }

quint8 QCameraMonitor::rawFileSelector() const { return quint8(rawSelector.load()); }

quint32 QCameraMonitor::imageBufferCapacity() const { return transfer.capacity(); }

const ImageTransfer &QCameraMonitor::imageTransfer() const { return transfer; }

void QCameraMonitor::setReplySink(ReplySink *sink)
{
    if (!isRunning())
        externalSink = sink;
}

void QCameraMonitor::setStatus(int value)
{
    status = value;
    emit statusChanged(value);
}

void QCameraMonitor::setRunningStatus(int value)
{
    int current = status.load();
    // On failure compare_exchange_weak reloads current, so a stopServer that stores StatusDisabled
    // meanwhile ends the loop instead of being overwritten; a spurious failure just retries.
    while (current != StatusDisabled) {
        if (status.compare_exchange_weak(current, value)) {
            emit statusChanged(value);
            return;
        }
    }
}

void QCameraMonitor::writeLog(const QString &text)
{
    if (!logEnabled)
        return;
    emitLogLine(text);
}

void QCameraMonitor::emitLogLine(const QString &text)
{
    // Each form is built only for a signal someone listens to: a flood of
    // logged junk costs the worker the lines that are really used.
    static const QMetaMethod htmlSignal = QMetaMethod::fromSignal(&QCameraMonitor::log);
    static const QMetaMethod plainSignal = QMetaMethod::fromSignal(&QCameraMonitor::plainLog);
    const bool html = isSignalConnected(htmlSignal);
    const bool plain = isSignalConnected(plainSignal);
    if (!html && !plain)
        return;
    // Stamps count from the monitor's construction, not from startServer; formatLogStamp clamps a
    // negative span to zero.
    const QString stamp = formatLogStamp(std::chrono::steady_clock::now() - startTime);
    if (html)
        emit log(htmlLogLine(stamp, text));
    if (plain)
        emit plainLog(stamp + text);
}

ServerIdentity QCameraMonitor::identity() const
{
    ServerIdentity id;
    id.macAddress = macAddress;
    id.address = bindAddress;
    id.mask = subnetMask;
    id.mtu = mtu;
    return id;
}
