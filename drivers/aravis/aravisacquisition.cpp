// The Aravis driver's camera session: open and close, the acquisition
// thread, image read-outs, the memory recording, save-to-file and
// write-to-disk.
#include "aravissession.h"

#include "aravisstatus.h"
#include "gvcpprobe.h"
#include "sim/simw2drequest.h"

#include <QtDebug>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace aravis {

namespace {

// Bounds how long streamLoop blocks per pop, and so how soon it sees streamStop.
constexpr guint64 kPopTimeoutUs = 100000;         // the stream thread sees a stop within 0.1 s
// Total size the stream buffers aim at, clamped by the next two counts in startAcquisition.
constexpr uint64_t kStreamBufferBytes = uint64_t(256) << 20;
constexpr uint32_t kMinStreamBuffers = 4;
constexpr uint32_t kMaxStreamBuffers = 32;
// Timeout for the GVCP probe in close.
constexpr int kGoneProbeMs = 300;                   // a camera on the link answers in well under that

struct Descriptor {
    uint8_t *buffer = nullptr;
    uint32_t size = 0;
};

// ImageBufferDescriptor: u64 buffer address at 0, u32 buffer size at 8.
Descriptor decodeDescriptor(const uint8_t *record)
{
    Descriptor descriptor;
    // The record carries the buffer address as a 64-bit little-endian value, so it must hold at
    // least 12 bytes.
    descriptor.buffer = reinterpret_cast<uint8_t *>(uintptr_t(qFromLittleEndian<uint64_t>(record)));
    descriptor.size = qFromLittleEndian<uint32_t>(record + 8);
    return descriptor;
}

// Turns a host-order address into network byte order, most significant byte first: 0xC0A80001
// gives 192.168.0.1.
GInetAddress *inetAddress(uint32_t hostOrder)
{
    const guint8 bytes[4] = {guint8(hostOrder >> 24), guint8(hostOrder >> 16), guint8(hostOrder >> 8),
                             guint8(hostOrder)};
    return g_inet_address_new_from_bytes(bytes, G_SOCKET_FAMILY_IPV4);
}

ArvCamera *openCamera(const CameraLocation &where, GError **error)
{
    // Without an address the camera is looked up by its Aravis id.
    if (!where.ipv4)
        return arv_camera_new(where.aravisId.constData(), error);
    // A named address is opened directly: no discovery, nothing broadcast.
    const auto local = localAddressFor(*where.ipv4);
    // No local interface reaches the address: an error is set so open logs it and returns
    // NotFound.
    if (!local) {
        g_set_error(error, ARV_DEVICE_ERROR, ARV_DEVICE_ERROR_NOT_FOUND, "no route to %s",
                    where.aravisId.constData());
        return nullptr;
    }
    GInetAddress *interfaceAddress = inetAddress(*local);
    GInetAddress *deviceAddress = inetAddress(*where.ipv4);
    ArvDevice *device = arv_gv_device_new(interfaceAddress, deviceAddress, error);
    // These references are only the function's own; they are dropped once the device has been
    // made.
    g_object_unref(interfaceAddress);
    g_object_unref(deviceAddress);
    if (!device)
        return nullptr;
    ArvCamera *camera = arv_camera_new_with_device(device, error);
    g_object_unref(device);
    return camera;
}

}  // namespace

std::unique_ptr<Session> Session::open(const CameraLocation &where, uint64_t memoryBytes,
                                       uint32_t *status)
{
    GError *error = nullptr;
    ArvCamera *camera = openCamera(where, &error);
    if (!camera) {
        qWarning().noquote() << QStringLiteral("Aravis camera %1 not opened: %2")
                                    .arg(QString::fromUtf8(where.aravisId),
                                         QString::fromUtf8(error ? error->message : "unknown error"));
        g_clear_error(&error);
        *status = NotFound;
        return nullptr;
    }
    std::unique_ptr<Session> session(new Session);
    session->camera = camera;
    // gigeAddress is set only for cameras opened by address, so only those get the reachability
    // probe in close.
    session->isGigE = arv_camera_is_gv_device(camera);
    session->gigeAddress = where.ipv4;
    // The handler gets the raw session pointer; close disconnects it before the camera is
    // released.
    session->lostHandler = g_signal_connect(arv_camera_get_device(camera), "control-lost",
                                            G_CALLBACK(&Session::onControlLost), session.get());
    session->ident.aravisId = where.aravisId;
    // control is held during setup. Every failure path unlocks before close(), because close locks
    // control itself and std::mutex is not recursive.
    Lock lock(session->control);
    session->readIdentity();
    session->readGeometryLimits();
    if (!session->memory.reserve(memoryBytes)) {
        qWarning().noquote() << QStringLiteral("Aravis camera %1: cannot reserve %2 MB of camera memory")
                                    .arg(QString::fromUtf8(where.aravisId))
                                    .arg(memoryBytes >> 20);
        lock.unlock();
        session->close();
        *status = OutOfRange;
        return nullptr;
    }
    session->active = session->readActive();
    // A layout code of 0 means the camera's current pixel format cannot be served; the first depth
    // from servedDepths is set and the settings are read again.
    if (!session->format.layout.code) {
        // A format clients cannot be served in: the smallest depth the camera has.
        const std::vector<uint32_t> depths = servedDepths(session->offeredFormats);
        if (depths.empty() || session->setDepth(depths.front()) != Ok) {
            qWarning().noquote() << QStringLiteral("Aravis camera %1 offers no pixel format the "
                                                   "driver serves (Mono8/10/12/14/16, RGB8)")
                                        .arg(QString::fromUtf8(where.aravisId));
            lock.unlock();
            session->close();
            *status = NotSupported;
            return nullptr;
        }
        session->active = session->readActive();
    }
    // Acquisition runs from open on, so live images are ready without a separate start.
    const uint32_t started = session->startAcquisition();
    if (started != Ok) {
        lock.unlock();
        session->close();
        *status = started;
        return nullptr;
    }
    *status = Ok;
    return session;
}

Session::~Session() { close(); }

// Runs on an Aravis thread. Notifying under the frames lock makes a waiting captureLiveImage
// re-check and return CameraLost at once instead of waiting out its timeout, and no wake is lost
// between its check and its wait.
void Session::onControlLost(ArvDevice *, gpointer self)
{
    auto *session = static_cast<Session *>(self);
    session->lost = true;
    qWarning().noquote() << QStringLiteral("Aravis camera %1: control lost (the camera stopped "
                                           "answering)")
                                .arg(QString::fromUtf8(session->ident.aravisId));
    std::lock_guard<std::mutex> lock(session->frames);
    session->frameArrived.notify_all();
}

// Teardown order: refuse new calls, wake frame waiters, stop the recorder, end the grab, stop the
// stream, release the camera, and release the memory last.
void Session::close()
{
    {
        Lock lock(control);
        if (closed)
            return;
        closed = true;  // from here on every call that takes `control` is refused
    }
    {
        Lock frameLock(frames);
        // Waiting live reads wake and return BadHandle; clearing recorderActive stops takeFrame
        // offering frames before the recorder stops.
        closedForFrames = true;
        recorderActive = false;
        frameArrived.notify_all();
    }
    {
        // Its last progress callback runs before stop() returns.
        std::lock_guard<std::mutex> w2dLock(w2dMutex);
        recorder.stop();
    }
    ArvexGrabFinishedCallback callback = nullptr;
    void *context = nullptr;
    {
        Lock frameLock(frames);
        // The grab callback runs after the frames lock is released, as everywhere in this file.
        std::tie(callback, context) = endGrab(frameLock);
    }
    if (callback)
        callback(context);
    {
        Lock lock(control);
        // Aravis spends its retries on every control write to a camera that
        // is gone, seconds each, while the client waits for this close: ask
        // first whether it still answers.
        if (!lost && gigeAddress && !probeGvcp(*gigeAddress, kGoneProbeMs))
            lost = true;
        // stopAcquisition joins the stream thread, so no takeFrame can copy into the memory once
        // it is released below.
        stopAcquisition();
        if (camera) {
            ArvDevice *device = arv_camera_get_device(camera);
            if (lostHandler)
                g_signal_handler_disconnect(device, lostHandler);
            lostHandler = 0;
            g_object_unref(camera);
            camera = nullptr;
        }
    }
    // The memory is freed only after the stream thread has ended.
    Lock frameLock(frames);
    recording = MemoryRecording();
    memory.release();
}

CameraIdentity Session::identity() const
{
    Lock lock(control);
    return ident;
}

void Session::setDeviceId(uint32_t deviceId)
{
    Lock lock(control);
    ident.deviceId = deviceId;
}

// Callers hold control; a closed session reports BadHandle even when the camera is also lost.
uint32_t Session::usable() const
{
    if (closed)
        return BadHandle;
    return lost ? CameraLost : Ok;
}

// ---- acquisition --------------------------------------------------------------

uint32_t Session::startAcquisition()
{
    if (lost)
        return CameraLost;
    // Preconditions: a camera is open and control is held, as in open and withAcquisitionStopped.
    GError *error = nullptr;
    const guint payload = arv_camera_get_payload(camera, &error);
    if (error)
        return failure(error, "reading the payload size");
    if (payload == 0)
        return failure(nullptr, "payload size 0");
    ArvStream *created = arv_camera_create_stream(camera, nullptr, nullptr, &error);
    if (!created)
        return failure(error, "creating the stream");
    // Buffer count is 256 MB divided by the payload, kept within 4 to 32: a 4 MB payload gives 64
    // and thus 32, a 100 MB payload gives 2 and thus 4.
    const uint32_t count = uint32_t(std::clamp<uint64_t>(kStreamBufferBytes / payload, kMinStreamBuffers,
                                                         kMaxStreamBuffers));
    for (uint32_t i = 0; i < count; ++i)
        arv_stream_push_buffer(created, arv_buffer_new_allocate(payload));
    // The mode is set only where the feature exists, and a failure to set it is ignored.
    if (available("AcquisitionMode")) {
        arv_camera_set_acquisition_mode(camera, ARV_ACQUISITION_MODE_CONTINUOUS, &error);
        g_clear_error(&error);
    }
    {
        // newest is resized to the current format and both sequences are zeroed, so the next live
        // read waits for a frame in this format.
        Lock frameLock(frames);
        newest.assign(size_t(format.bytes()), 0);
        newestSequence = 0;
        deliveredSequence = 0;
    }
    stream = created;
    streamStop = false;
    // The thread gets the stream and a copy of the format; a format change needs a restart through
    // withAcquisitionStopped. It starts before the camera does, so buffers are drained from the
    // first frame on.
    streamThread = std::thread(&Session::streamLoop, this, stream, format);
    arv_camera_start_acquisition(camera, &error);
    // On failure the thread is joined and the stream dropped before the status is returned.
    if (error) {
        const uint32_t status = failure(error, "starting the acquisition");
        stopAcquisition();
        return status;
    }
    return Ok;
}

// A second call finds no thread to join and no stream, and returns.
void Session::stopAcquisition()
{
    streamStop = true;
    if (streamThread.joinable())
        streamThread.join();
    if (!stream)
        return;
    // A lost camera is not sent the stop command; only the stream is dropped.
    if (!lost) {
        GError *error = nullptr;
        arv_camera_stop_acquisition(camera, &error);
        g_clear_error(&error);
    }
    g_object_unref(stream);
    stream = nullptr;
}

uint32_t Session::withAcquisitionStopped(const std::function<uint32_t()> &change)
{
    stopAcquisition();
    const FrameFormat before = format;
    const uint32_t status = change();
    active = readActive();
    // The generation bump makes takeFrame discard a store in flight and a running saveToFile stop
    // with Busy.
    if (format.width != before.width || format.height != before.height
        || format.layout.code != before.layout.code) {
        // The memory holds frames of one format: a new one empties it.
        Lock frameLock(frames);
        recording = MemoryRecording();
        ++grabGeneration;
    }
    const uint32_t started = startAcquisition();
    // The change's failure takes precedence, but acquisition is restarted either way.
    return status != Ok ? status : started;
}

void Session::streamLoop(ArvStream *source, FrameFormat frameFormat)
{
    std::vector<uint8_t> scratch(size_t(frameFormat.bytes()));
    while (!streamStop) {
        ArvBuffer *buffer = arv_stream_timeout_pop_buffer(source, kPopTimeoutUs);
        if (!buffer)
            continue;
        takeFrame(buffer, frameFormat, scratch);
        // Every popped buffer goes back, complete or not, so the stream keeps its full pool.
        arv_stream_push_buffer(source, buffer);
    }
}

void Session::takeFrame(ArvBuffer *buffer, const FrameFormat &frameFormat,
                        std::vector<uint8_t> &scratch)
{
    // A frame counts only if it succeeded and matches the size and pixel format the thread started
    // with; anything else is counted as failed.
    bool complete = arv_buffer_get_status(buffer) == ARV_BUFFER_STATUS_SUCCESS
                    && uint32_t(arv_buffer_get_image_width(buffer)) == frameFormat.width
                    && uint32_t(arv_buffer_get_image_height(buffer)) == frameFormat.height
                    && uint32_t(arv_buffer_get_image_pixel_format(buffer)) == frameFormat.layout.code;
    if (complete) {
        gint xPadding = 0;
        gint yPadding = 0;
        arv_buffer_get_image_padding(buffer, &xPadding, &yPadding);
        size_t size = 0;
        const auto *data = static_cast<const uint8_t *>(arv_buffer_get_image_data(buffer, &size));
        // A negative line padding is treated as 0.
        complete = convertFrame(frameFormat.layout, frameFormat.width, frameFormat.height,
                                uint32_t(std::max(xPadding, 0)), data, size, scratch.data());
    }
    Lock lock(frames);
    if (!complete) {
        // Never served: a live read waits for the next complete frame.
        ++framesFailed;
        return;
    }
    ++framesReceived;
    const uint64_t frameBytes = frameFormat.bytes();
    // Stored only while a grab runs below its target and the recording's frame size matches this
    // frame.
    const bool store = grabbing && recording.recorded < recording.target
                       && recording.frameBytes == frameBytes;
    const uint32_t slot = recording.recorded;
    const uint64_t generation = grabGeneration;
    const bool toRecorder = recorderActive;
    lock.unlock();
    // Copies run without the lock: the slot is not read before the count
    // covers it, and the recorder has its own.
    if (store)
        std::memcpy(memory.slot(slot, frameBytes), scratch.data(), size_t(frameBytes));
    if (toRecorder)
        recorder.offer(scratch.data());
    lock.lock();
    // Re-checked after the unlocked copy: if the grab ended, a new grab started or the slot was
    // already taken, the copied bytes are discarded and the count stays.
    if (store && grabbing && generation == grabGeneration && recording.recorded == slot) {
        recording.recorded = slot + 1;
        recording.arrivedNs.push_back(arv_buffer_get_system_timestamp(buffer));
        if (recording.recorded == recording.target) {
            const auto finished = endGrab(lock);
            if (finished.first) {
                // callbacksRunning lets endGrab on other threads wait until this callback has
                // returned.
                ++callbacksRunning;
                lock.unlock();
                finished.first(finished.second);
                lock.lock();
                --callbacksRunning;
            }
        }
    }
    // A swap instead of a copy: newest takes the new frame and scratch gets the old buffer to
    // convert into next. Frames of a different size never reach newest.
    if (newest.size() == scratch.size()) {
        std::swap(newest, scratch);
        ++newestSequence;
    }
    // Wakes live reads and any endGrab waiting for a callback to finish.
    frameArrived.notify_all();
}

std::pair<ArvexGrabFinishedCallback, void *> Session::endGrab(Lock &frameLock)
{
    // Returns nulls when no grab runs; otherwise the caller must call the returned callback once
    // the frames lock is released.
    std::pair<ArvexGrabFinishedCallback, void *> finished{nullptr, nullptr};
    if (grabbing) {
        finished = {grabCallback, grabContext};
        grabbing = false;
        grabCallback = nullptr;
        grabContext = nullptr;
    }
    // A callback the acquisition thread is calling finishes before this returns.
    frameArrived.wait(frameLock, [this] { return callbacksRunning == 0; });
    return finished;
}

// ---- images ----------------------------------------------------------------------

uint32_t Session::captureLiveImage(uint8_t *record, uint32_t timeoutMs)
{
    if (!record)
        return BadArgument;
    const Descriptor descriptor = decodeDescriptor(record);
    Lock lock(frames);
    // Waits for a frame newer than the last one delivered, so two calls never return the same
    // frame; the predicate also covers spurious wakeups.
    const bool arrived = frameArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        return newestSequence > deliveredSequence || closedForFrames || lost;
    });
    if (closedForFrames)
        return BadHandle;
    if (lost)
        return CameraLost;
    if (!arrived) {
        qWarning().noquote() << QStringLiteral("Aravis camera %1: no complete frame within %2 ms "
                                               "(%3 incomplete)")
                                    .arg(QString::fromUtf8(ident.aravisId))
                                    .arg(timeoutMs)
                                    .arg(framesFailed);
        return TimedOut;
    }
    // A buffer that is too small gets OutOfRange, and the frame stays undelivered so the next call
    // can take it at once.
    if (!descriptor.buffer || descriptor.size < newest.size())
        return OutOfRange;
    std::memcpy(descriptor.buffer, newest.data(), newest.size());
    deliveredSequence = newestSequence;
    ++liveCounter;
    return Ok;
}

uint32_t Session::readMemoryImage(uint8_t *record, const uint32_t *index)
{
    if (!record || !index)
        return BadArgument;
    const Descriptor descriptor = decodeDescriptor(record);
    Lock lock(frames);
    if (closedForFrames)
        return BadHandle;
    // Indexes are 0-based and must be below the recorded count; higher slots hold no complete
    // frame yet.
    if (*index >= recording.recorded)
        return OutOfRange;
    if (!descriptor.buffer || descriptor.size < recording.frameBytes)
        return OutOfRange;
    std::memcpy(descriptor.buffer, memory.slot(*index, recording.frameBytes), size_t(recording.frameBytes));
    return Ok;
}

// There is no size check here: the buffer must hold recording.frameBytes.
uint32_t Session::readImageByIndex(uint32_t index, uint8_t *buffer)
{
    if (!buffer)
        return BadArgument;
    Lock lock(frames);
    if (closedForFrames)
        return BadHandle;
    if (index >= recording.recorded)
        return OutOfRange;
    std::memcpy(buffer, memory.slot(index, recording.frameBytes), size_t(recording.frameBytes));
    return Ok;
}

// ---- memory recording ------------------------------------------------------------

uint32_t Session::startMemoryGrab(uint32_t a, uint32_t b, ArvexGrabFinishedCallback callback,
                                  void *context)
{
    uint64_t frameBytes = 0;
    {
        Lock lock(control);
        if (const uint32_t status = usable())
            return status;
        // The frame size is read under control and the frames lock taken only afterwards; the two
        // are never held together here.
        frameBytes = format.bytes();
    }
    Lock frameLock(frames);
    // A new grab replaces a running one, which ends with its callback.
    const auto replaced = endGrab(frameLock);
    if (replaced.first) {
        frameLock.unlock();
        replaced.first(replaced.second);
        // close may have run while the callback was called, so the state is checked again below.
        frameLock.lock();
    }
    if (closedForFrames)
        return BadHandle;
    const uint32_t capacity = memory.capacity(frameBytes);
    if (capacity == 0)
        return OutOfRange;
    recording = MemoryRecording();
    // With a capacity of 500 frames, a of 0 gives 500, 800 gives 500 and 100 gives 100.
    recording.target = a == 0 ? capacity : std::min(a, capacity);
    recording.triggerPosition = b;
    recording.frameBytes = frameBytes;
    // The reservation is capped at 1 << 20 timestamps, so a large target does not allocate them
    // all up front; the vector grows past it if needed.
    recording.arrivedNs.reserve(std::min<uint32_t>(recording.target, 1u << 20));
    // Any store from the previous grab still in flight is dropped, and a running save stops.
    ++grabGeneration;
    grabbing = true;
    grabCallback = callback;
    grabContext = context;
    return Ok;
}

uint32_t Session::stopMemoryGrab(uint32_t *framesOut)
{
    Lock frameLock(frames);
    if (closedForFrames)
        return BadHandle;
    // The recorded frames stay readable; with no grab running the call only reports the count.
    const auto stopped = endGrab(frameLock);
    if (framesOut)
        *framesOut = recording.recorded;
    frameLock.unlock();
    if (stopped.first)
        stopped.first(stopped.second);
    return Ok;
}

uint32_t Session::getTriggerIndex(uint32_t *p, uint32_t *q, uint32_t *r, uint32_t *s)
{
    Lock lock(frames);
    if (closedForFrames)
        return BadHandle;
    uint32_t values[4];
    // Null outputs are skipped.
    recording.triggerIndex(values);
    uint32_t *outputs[4] = {p, q, r, s};
    for (int i = 0; i < 4; ++i) {
        if (outputs[i])
            *outputs[i] = values[i];
    }
    return Ok;
}

// ---- files -------------------------------------------------------------------------

uint32_t Session::saveToFile(const char *path, uint32_t a, uint32_t b, uint32_t c)
{
    RawFileHeader header;
    {
        Lock lock(control);
        if (closed)
            return BadHandle;
        header = recordingHeader();
    }
    // b must be 0 and the path non-empty.
    if (!path || !*path || b != 0)
        return BadArgument;
    Lock frameLock(frames);
    // savedFrameCount derives the number of frames from the recorded count, a and c; no result is
    // OutOfRange.
    const auto count = savedFrameCount(recording.recorded, a, c);
    if (!count)
        return OutOfRange;
    const uint64_t generation = grabGeneration;
    const uint64_t frameBytes = recording.frameBytes;
    // The frames lock is released during the write so acquisition keeps running; each frame copy
    // checks the generation again.
    frameLock.unlock();
    if (frameBytes != header.frameBytes)
        return Busy;  // the memory holds another format: cannot happen, it is emptied first
    // The header records the first memory index written.
    header.firstFrame = a;

    bool overwritten = false;
    QString error;
    const bool saved = writeRawFile(
        QString::fromLatin1(path), header, *count,
        [&](uint32_t k, uint8_t *out, QString *why) {
            Lock copyLock(frames);
            // A grab that started meanwhile has overwritten the memory.
            overwritten = generation != grabGeneration;
            if (overwritten) {
                *why = QStringLiteral("a new memory grab started");
                return false;
            }
            // File frame k is memory slot a + k.
            std::memcpy(out, memory.slot(a + k, frameBytes), size_t(frameBytes));
            return true;
        },
        &error);
    if (!saved) {
        qWarning().noquote() << QStringLiteral("Save to file failed: %1").arg(error);
        // Busy tells an overwritten memory apart from a failed write.
        return overwritten ? uint32_t(Busy) : uint32_t(IoError);
    }
    return Ok;
}

uint32_t Session::setWriteToDisk(uint32_t start, const uint8_t *record,
                                 ArvexW2dProgressCallback callback, void *context,
                                 const QMap<QChar, QString> &volumes)
{
    // Held while the recorder starts or stops (its last callback runs then);
    // only write-to-disk calls and close take it.
    std::lock_guard<std::mutex> w2dLock(w2dMutex);
    RawFileHeader header;
    {
        Lock lock(control);
        if (closed)
            return BadHandle;
        // Stopping is still allowed on a lost camera; only starting is refused.
        if (start != 0 && lost)
            return CameraLost;
        header = recordingHeader();
    }
    // recorderActive is cleared before the stop so takeFrame offers no more frames; the written
    // count is kept for status.
    auto stopRecorder = [this] {
        {
            Lock frameLock(frames);
            recorderActive = false;
        }
        recorder.stop();
        w2dFrames = recorder.written();
    };
    if (start == 0) {
        stopRecorder();
        return Ok;
    }
    // The request is checked before anything stops, so a refused start leaves a running recording
    // untouched.
    QString reason;
    const auto request = sim::decodeW2dRequest(record, &reason);
    if (!request) {
        qWarning().noquote() << QStringLiteral("Write-to-disk refused: %1").arg(reason);
        return BadArgument;
    }
    const auto files = sim::w2dTargetFiles(*request, volumes, &reason);
    if (!files) {
        qWarning().noquote() << QStringLiteral("Write-to-disk refused: %1").arg(reason);
        // A letter missing from the volumes table is NotFound, unlike a malformed record.
        return NotFound;
    }
    // A new start replaces a running recording.
    stopRecorder();
    if (!recorder.start(*files, header, callback, context, &reason)) {
        qWarning().noquote() << QStringLiteral("Write-to-disk refused: %1").arg(reason);
        return IoError;
    }
    // The frame count restarts with each recording.
    w2dFrames = 0;
    Lock frameLock(frames);
    // Frames are offered only once the recorder has started.
    recorderActive = true;
    return Ok;
}

}  // namespace aravis
