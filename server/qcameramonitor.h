// QCameraMonitor: one UDP server (camera or raw-file mode) on its own thread.
//
// PUBLIC CONTRACT (used by app/ and ui/). The server work may add private
// members and helpers freely but keeps these signatures.
//
// Threads: the owner (GUI or main thread) constructs, starts, stops and
// reconfigures the monitor and calls enumerateCameras()/cameraTable(); the
// worker thread runs every request handler. Signals reach the owner queued.
#ifndef ARVEX_SERVER_QCAMERAMONITOR_H
#define ARVEX_SERVER_QCAMERAMONITOR_H

#include "allowlist.h"
#include "calibrationstate.h"
#include "cameradevice.h"
#include "devicetables.h"
#include "imagereadout.h"
#include "imagetransfer.h"
#include "monitorrequest.h"
#include "protocol.h"
#include "recordingvolumes.h"
#include "refusallimiter.h"
#include "writetodiskstate.h"

#include <QByteArray>
#include <QHostAddress>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <QVector>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QUdpSocket;
class ReplySink;

enum MonitorMode { CameraMode = 0, RawFileMode = 1 };

// The socket receive buffer a server asks for: room for the requests (and
// any junk) that arrive while an image is being sent.
constexpr size_t kServerReceiveBufferBytes = 8 * 1024 * 1024;

enum MonitorStatus {
    StatusDisabled = 0,
    StatusEnabled = 1,
    StatusAwaitingEnumeration = 2,
    StatusAwaitingConnection = 3,
    StatusConnected = 4,
    StatusResending = 5
};

class QCameraMonitor : public QThread
{
    Q_OBJECT

public:
    explicit QCameraMonitor(QObject *parent = nullptr);
    // On a driver of the caller's choice (tests); it must outlive the monitor.
    explicit QCameraMonitor(const DriverTable &driver, QObject *parent = nullptr);
    ~QCameraMonitor() override;

    // Set by the owner before the first start.
    void setMode(MonitorMode mode);
    MonitorMode monitorMode() const;
    // Camera server on base, raw-file server on base + 1 (default 1030).
    void setPortBase(quint16 base);
    quint16 listenPortNumber() const;
    // Recording volumes for write-to-disk and save-to-file, fixed at start.
    void setRecordingVolumes(const RecordingVolumes &volumes);

    // Binds on ipv4 (first octet in the top byte) at the mode's port and starts
    // the worker. Waits for the bind: false (with lastError()) when it failed,
    // the status then back at 0 and the thread ended.
    bool startServer(quint32 ipv4, quint32 mask, qint64 mac, int mtu, int delayUs, int format);
    // Stops the worker (waits for it), then closes open devices. Status 0.
    void stopServer();
    void setTransferOptions(int delayUs, int format);
    // Who is answered: requests from other addresses get no answer and no
    // action, each such address logged at most once a minute. Empty: everyone.
    // Any thread, also while the server runs.
    void setAllowList(const AllowList &list);
    AllowList allowList() const;
    void setLogEnabled(bool enabled);
    bool isLogEnabled() const;
    QString lastError() const;

    int currentStatus() const;

    // Refills the camera table from the driver (also from the owner's thread).
    void enumerateCameras();
    void enumerateRawFiles();
    // Copies of the DeviceInfo records (356 bytes each) of the last camera
    // enumeration.
    QVector<QByteArray> cameraTable() const;
    // Number of raw-file clients with an open raw file (raw-file mode).
    int openRawFileCount() const;

    CameraDevice *currentDevice();
    void writeLog(const QString &text);

    // --- without a socket: tests and fuzzing ------------------------------
    // Takes the configuration of startServer and enables the monitor (status
    // 1) without a thread or socket; datagrams then come in through
    // handleDatagram and every outgoing datagram goes to the reply sink.
    void startOffline(quint32 ipv4, quint32 mask, qint64 mac, int mtu, int delayUs, int format);
    // Replaces the socket as destination of every outgoing datagram (null:
    // the socket again). Set only while the worker is not running.
    void setReplySink(ReplySink *sink);
    // Hands one datagram to the same code the receive loop runs, on the
    // caller's thread. Ignored while the worker thread runs.
    void handleDatagram(const uint8_t *data, size_t length, const QHostAddress &sender,
                        quint16 senderPort);

    // Byte 0 of the last datagram handled in raw-file mode.
    quint8 rawFileSelector() const;
    // Bytes the image buffer holds for one image (0 when none is allocated).
    quint32 imageBufferCapacity() const;
    // The image transfer, read-only: its delay in force and the resends it
    // holds (tests read it on the thread that feeds the monitor offline).
    const ImageTransfer &imageTransfer() const;

signals:
    void statusChanged(int status);
    void log(const QString &line);
    void calibrate(int mode);
    void rawFolderChange(QString folder);
    // Each log line as plain text: the stamp with its two spaces, the message.
    void plainLog(const QString &line);

public slots:
    void processUDPPackets();
    void calibrateCamera(int mode);

protected:
    void run() override;

private:
    using CommandHandler = CommandOutcome (QCameraMonitor::*)(const MonitorRequest &);
    struct CommandEntry {
        CommandHandler handler = nullptr;
        bool actsOnDevice = false;  // refused while the device is not open
    };

    // The worker (receiveloop.cpp): binds, then waits for datagrams or a stop.
    bool bindSocket(QUdpSocket &udp);
    // Asks for kServerReceiveBufferBytes; logs when the system cut it.
    void reserveReceiveBuffer(int socketDescriptor);
    void serve(QUdpSocket &udp);
    void joinWorker();
    void wakeWorker();

    // Routing (dispatch.cpp): by packet type, then by sub-command through
    // the command table (commandtable.cpp: one line per sub-command; no
    // handler when unknown).
    void handleReceived(size_t length, const QHostAddress &sender, quint16 senderPort);
    // The allow list's verdict on a sender; a refusal is logged, rate-limited.
    bool admitted(const QHostAddress &sender, quint16 senderPort);
    void dispatchCommand(const MonitorRequest &request);
    static CommandEntry commandEntry(uint32_t subCommand);
    // Why a request for a device cannot be served: nothing is open (empty
    // when the device it names is open).
    QString closedDeviceReason();

    // Outgoing datagrams (dispatch.cpp): the test's sink, else the socket's.
    ReplySink *output() const;
    void sendReply(const MonitorRequest &request, const uint8_t *data, size_t size);
    void sendAck(const MonitorRequest &request, uint8_t result);

    // Status and log.
    void setStatus(int value);
    // Sets the status unless the server is disabled (stopping or stopped),
    // so that a handler finishing late cannot revive a stopped server.
    void setRunningStatus(int value);
    // Emits the line whatever the log flag says (bind failures).
    void emitLogLine(const QString &text);
    void setLastError(const QString &text);
    // The address, mask, MAC and MTU the discovery replies carry.
    ServerIdentity identity() const;

    // Discovery (discovery.cpp).
    void handleEnumerate(const MonitorRequest &request);
    void handleRawInfo(const MonitorRequest &request);

    // Session (session.cpp): the devices a request acts on.
    CommandOutcome handleOpen(const MonitorRequest &request);
    CommandOutcome handleClose(const MonitorRequest &request);
    CommandOutcome handleNop(const MonitorRequest &request);
    void openCamera(const MonitorRequest &request);
    void openRawFile(const MonitorRequest &request);
    void closeCamera(const MonitorRequest &request);
    void closeRawFile(const MonitorRequest &request);
    // Sizes the image buffers for the device's largest image; with growOnly
    // the buffers are only ever enlarged.
    void sizeBuffers(CameraDevice &device, bool growOnly);
    // After the worker has ended: live and grab off, devices closed.
    void closeDevicesAfterStop();

    // Parameters, settings, status (commands_*.cpp).
    CommandOutcome handleGetParameter(const MonitorRequest &request);
    CommandOutcome handleSetParameter(const MonitorRequest &request);
    CommandOutcome handleReadDefaultSettings(const MonitorRequest &request);
    CommandOutcome handleReadCameraSettings(const MonitorRequest &request);
    CommandOutcome handleRefreshCameraSettings(const MonitorRequest &request);
    CommandOutcome handleValidateCameraSettings(const MonitorRequest &request);
    CommandOutcome handleQuerySetting(const MonitorRequest &request);
    CommandOutcome handleGetSetting(const MonitorRequest &request);
    CommandOutcome handleSetSetting(const MonitorRequest &request);
    CommandOutcome handleAction20(const MonitorRequest &request);
    CommandOutcome handleReset(const MonitorRequest &request);
    CommandOutcome handleValue24(const MonitorRequest &request);
    CommandOutcome handleReadSettingsFromFlash(const MonitorRequest &request);
    CommandOutcome handleWriteSettingsToFlash(const MonitorRequest &request);
    CommandOutcome handleGetStatus(const MonitorRequest &request);
    CommandOutcome handleAction40(const MonitorRequest &request);
    CommandOutcome handleLive(const MonitorRequest &request);
    CommandOutcome handlePiv(const MonitorRequest &request);
    CommandOutcome handleGetDeviceValue(const MonitorRequest &request);
    CommandOutcome handleSetDeviceValue(const MonitorRequest &request);
    CommandOutcome handleGetStreamingGeometry(const MonitorRequest &request);
    CommandOutcome handleGetW2dProgress(const MonitorRequest &request);
    CommandOutcome handleGetCalibrationProgress(const MonitorRequest &request);

    // Images (readimage.cpp, transfercommands.cpp); PKT_RESEND goes to handleResend.
    CommandOutcome handleReadImage(const MonitorRequest &request);
    // The shape of the image to read, or nothing when the read cannot be
    // served (refused or failed: logged and answered).
    std::optional<ImageShape> acceptReadImage(const MonitorRequest &request, uint32_t packetSize,
                                              CameraDevice &device);
    void handleResend(const MonitorRequest &request);
    CommandOutcome handleMemoryStartGrab(const MonitorRequest &request);
    CommandOutcome handleMemoryStopGrab(const MonitorRequest &request);
    CommandOutcome handleGetTriggerIndex(const MonitorRequest &request);
    CommandOutcome handleZeroValueQuery(const MonitorRequest &request);
    CommandOutcome handleCalibrate(const MonitorRequest &request);

    // Write-to-disk and saving recordings (writetodisk.cpp).
    CommandOutcome handleSaveRawFile(const MonitorRequest &request);
    CommandOutcome handleWriteToDisk(const MonitorRequest &request);
    void stopWriteToDisk();

    // Driver callbacks (any thread), the monitor their context: they store
    // values only.
    static void onGrabFinished(void *context);
    static void onCalibrationProgress(void *context, uint32_t done, uint32_t total);
    static void onW2dProgress(void *context, uint32_t p, uint32_t q, uint32_t r, uint32_t s);

    const DriverTable &driver;
    DeviceTables tables;

    // Guards the membership of rawDevices and the opening and closing of any
    // device against calibrateCamera, which runs on the owner's thread. The
    // worker alone changes them; it reads them without the lock.
    mutable std::mutex deviceMutex;
    CameraDevice defaultDevice;
    std::vector<std::unique_ptr<CameraDevice>> rawDevices;
    std::atomic<int> rawDeviceCount{0};
    std::atomic<int> rawSelector{0};

    // Configuration: written by the owner before the worker starts.
    MonitorMode mode = CameraMode;
    quint16 portBase = kDefaultPortBase;
    quint32 bindAddress = 0xC0A8030A;  // 192.168.3.10
    quint32 subnetMask = 0xFFFFFF00;
    qint64 macAddress = 0;
    int mtu = 1500;
    RecordingVolumes recordingVolumes;
    std::atomic<int> imageFormat{0};  // also while the worker runs

    // Worker state.
    QUdpSocket *socket = nullptr;      // exists only while run() executes
    ReplySink *socketSink = nullptr;   // wraps socket while run() executes
    ReplySink *externalSink = nullptr;
    std::vector<uint8_t> rxBuffer;     // kReceiveBufferSize bytes
    size_t rxUsed = 0;                 // bytes of rxBuffer that may not be zero
    QHostAddress receivedFrom;         // sender of the datagram in rxBuffer
    QSemaphore bindDone;
    std::atomic<bool> bindOk{false};   // handed over with bindDone
    // Stored by run() as it ends and loaded after every wait(): QThread::wait
    // hands over inside Qt's library, where ThreadSanitizer cannot see it.
    std::atomic<bool> workerEnded{false};
    // An eventfd the worker waits on beside its socket: a stop request
    // writes it, so the idle worker sleeps until a datagram or the stop.
    int wakeFd = -1;

    // The allow list: the owner replaces it under allowMutex and bumps the
    // generation; the worker copies it when the generation moved, so the
    // check of a datagram takes no lock.
    mutable std::mutex allowMutex;
    AllowList allowShared;
    std::atomic<uint64_t> allowGeneration{0};
    AllowList allowInForce;             // worker's copy
    uint64_t allowInForceGeneration = 0;
    RefusalLimiter refusals;            // worker only

    std::atomic<int> status{StatusDisabled};
    std::atomic<bool> logEnabled{false};
    std::chrono::steady_clock::time_point startTime;
    mutable std::mutex errorMutex;     // guards errorText
    QString errorText;

    // The image transfer: buffers sized at open, the last transfer kept for
    // resends until the next successful CMD_READ_IMAGE or until the buffers go.
    ImageTransfer transfer;
    WriteToDiskState writeToDisk;
    CalibrationState calibration;
};

#endif
