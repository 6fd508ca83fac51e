// The window's requests as jobs on the session's thread, and their answers
// as signals on the window's thread.
#include "devicelink.h"

#include "pngfile.h"

#include <QMetaObject>

namespace {

QString fromStd(const std::string &s) { return QString::fromStdString(s); }

// Builds the list entry for the camera: the title carries the model name, the detail the serial
// text, size, bits and frame rate; number and rawFile stay at DeviceEntry's defaults.
DeviceEntry cameraEntry(const arvex::DeviceDescription &d)
{
    DeviceEntry e;
    e.title = QStringLiteral("Camera: %1").arg(fromStd(d.modelName));
    e.detail = QStringLiteral("serial %1, up to %2 x %3 at %4 bits, %5 fps")
                   .arg(fromStd(d.serialText))
                   .arg(d.width)
                   .arg(d.height)
                   .arg(d.bits)
                   .arg(d.framesPerSecond);
    e.width = d.width;
    e.height = d.height;
    e.bits = d.bits;
    return e;
}

// Sets rawFile and keeps `number`, which openDevice passes to openRawFile and
// ConnectionPanel::rawEntry matches on.
DeviceEntry rawEntry(int number, const arvex::DeviceDescription &d)
{
    DeviceEntry e;
    e.rawFile = true;
    e.number = number;
    e.title = QStringLiteral("Raw file %1: %2").arg(number).arg(fromStd(d.text));
    e.detail = QStringLiteral("%1 x %2 at %3 bits, %4 frames, from %5 %6")
                   .arg(d.width)
                   .arg(d.height)
                   .arg(d.bits)
                   .arg(d.frames)
                   .arg(fromStd(d.modelName), fromStd(d.serialText));
    e.width = d.width;
    e.height = d.height;
    e.bits = d.bits;
    e.frames = d.frames;
    return e;
}

// Bytes one pixel takes at a given depth: 8 bits or fewer give 1, 9 to 16 give 2, 17 to 24 give 3
// and anything deeper 6; 12 bits, for example, gives 2.
uint32_t bytesPerPixel(uint32_t bits)
{
    if (bits <= 8)
        return 1;
    if (bits <= 16)
        return 2;
    return bits <= 24 ? 3 : 6;
}

// The device's format and limits, read back; `errors` collects what failed.
SettingsView settingsOf(arvex::Session &s, bool rawFile, QStringList *errors)
{
    // Raw files are marked not changeable; packet size and resend rounds come from the session's
    // own options, not from the device.
    SettingsView v;
    v.changeable = !rawFile;
    v.packetSize = s.options().packetSize;
    v.resendRounds = s.options().resendRounds;
    // Reads one setting into *out; on failure *out keeps its default, "name: error" is added to
    // `errors`, and the lambda returns false.
    auto value = [&](const char *name, uint32_t *out) {
        const auto r = s.getSetting(name);
        if (r)
            *out = *r;
        else
            errors->append(QStringLiteral("%1: %2").arg(QLatin1String(name), errorText(r.error())));
        return bool(r);
    };
    value("width", &v.width);
    value("height", &v.height);
    value("bits", &v.bits);
    // Example: 640 x 480 at 12 bits gives 640 * 480 * 2 = 614400 bytes; any of the three reads
    // that failed contributes its default instead.
    v.imageBytes = v.width * v.height * bytesPerPixel(v.bits);
    // querySetting takes setting ids, not names, so the three names read above are turned into
    // ids.
    const auto widthId = *arvex::Session::settingId("width");
    const auto heightId = *arvex::Session::settingId("height");
    const auto bitsId = *arvex::Session::settingId("bits");
    // The second argument of querySetting chooses what is asked: kMaximum for the size limits,
    // kValueCount for how many depths exist, and kValue + i for the i-th depth.
    constexpr uint32_t kMaximum = 1, kValueCount = 5, kValue = 0x100;
    const auto maxWidth = s.querySetting(widthId, kMaximum);
    const auto maxHeight = s.querySetting(heightId, kMaximum);
    // When the limit cannot be queried, the current value stands in as the maximum.
    v.maxWidth = maxWidth ? *maxWidth : v.width;
    v.maxHeight = maxHeight ? *maxHeight : v.height;
    if (!rawFile) {
        const auto count = s.querySetting(bitsId, kValueCount);
        // Depths are asked of the camera only, at most 16 however large the count; a single depth
        // whose query fails is skipped, not reported.
        for (uint32_t i = 0; count && i < *count && i < 16; ++i)
            if (const auto d = s.querySetting(bitsId, kValue + i))
                v.depths.append(*d);
    }
    // Without a list, the current depth alone is offered, unless bits is zero, in which case
    // depths stays empty.
    if (v.depths.isEmpty() && v.bits)
        v.depths.append(v.bits);
    return v;
}

}  // namespace

// Formats an error as "message (kind name)", the form used in the log and in every failed()
// reason.
QString errorText(const arvex::Error &error)
{
    return QStringLiteral("%1 (%2)").arg(fromStd(error.message),
                                         QLatin1String(arvex::errorKindName(error.kind)));
}

// The worker is constructed from the slot, and the header declares slot before worker, so the slot
// exists first; the worker's signals are queued, so they reach this object's thread, and the value
// types are registered before any queued signal needs them.
DeviceLink::DeviceLink(QObject *parent)
    : QObject(parent), worker(slot), sequenceCancel(std::make_shared<std::atomic<bool>>(false))
{
    registerLinkValues();
    connect(&worker, &SessionWorker::frameReady, this, &DeviceLink::frameReady, Qt::QueuedConnection);
    connect(&worker, &SessionWorker::readFailed, this, &DeviceLink::readFailed, Qt::QueuedConnection);
    connect(&worker, &SessionWorker::liveEnded, this, &DeviceLink::liveEnded, Qt::QueuedConnection);
    worker.start();
}

DeviceLink::~DeviceLink()
{
    // Setting the cancel flag before stopping the worker lets a running saveSequence loop leave at
    // its next frame instead of writing the rest.
    sequenceCancel->store(true);
    worker.stop();
}

void DeviceLink::reply(std::function<void()> answer)
{
    // A queued invokeMethod with a functor runs `answer` later in this object's thread, which is
    // how jobs on the session's thread hand back results.
    QMetaObject::invokeMethod(this, std::move(answer), Qt::QueuedConnection);
}

void DeviceLink::fail(Request request, const arvex::Error &error, const QString &what)
{
    // With `what` the reason is prefixed by it, e.g. "raw file 2: " followed by the error text;
    // without it the error text stands alone.
    const QString why = what.isEmpty() ? errorText(error) : what + QStringLiteral(": ") + errorText(error);
    reply([this, request, why] { emit failed(request, why); });
}

void DeviceLink::connectTo(const QString &address, quint16 portBase)
{
    // Live reading is switched off before the job is queued, so live reads do not go on against
    // the session the job is about to replace.
    worker.setLive(false);
    arvex::SessionOptions options;
    options.portBase = portBase;
    // packet and rounds hold what applySettings last stored, so a new connection keeps the
    // datagram size and resend rounds the user chose.
    options.packetSize = packet;
    options.resendRounds = rounds;
    const std::string host = address.toStdString();
    post([this, host, options](arvex::Session &s) {
        // Connects a separate session and moves it in only on success, so a failed connect leaves
        // the current session as it was.
        arvex::Session fresh;
        const arvex::Status st = fresh.connect(host, options);
        if (!st) {
            fail(Request::Connect, st.error());
            return;
        }
        s = std::move(fresh);
        // The text names both ports, e.g. a port base of 5000 gives "ports 5000 and 5001".
        const QString server = QStringLiteral("%1, ports %2 and %3")
                                   .arg(fromStd(s.serverAddress()))
                                   .arg(options.portBase)
                                   .arg(options.portBase + 1);
        QString note;
        if (s.receiveBufferCut())
            note = QStringLiteral("The system cut the receive buffer to %1 bytes; raise "
                                  "net.core.rmem_max for large images at full speed.")
                       .arg(s.receiveBufferBytes());
        reply([this, server, note] {
            emit connected(server);
            // `this->` is needed because the local QString `note` hides the signal of the same
            // name.
            if (!note.isEmpty())
                emit this->note(note);
        });
    });
}

void DeviceLink::discover()
{
    post([this](arvex::Session &s) {
        const auto d = s.discover();
        if (!d) {
            fail(Request::Discover, d.error());
            return;
        }
        DiscoveryView v;
        v.server = QStringLiteral("%1, ports %2 and %3")
                       .arg(fromStd(s.serverAddress()))
                       .arg(s.options().portBase)
                       .arg(s.options().portBase + 1);
        // The camera and raw-file answers are independent: either may fail while the other
        // succeeds, and each failure is kept as text for the panel.
        v.cameraAnswered = bool(d->camera);
        if (d->camera)
            v.camera = cameraEntry(*d->camera);
        else
            v.cameraError = errorText(d->cameraError);
        v.rawAnswered = bool(d->rawFiles);
        if (d->rawFiles) {
            v.rawFileCount = *d->rawFiles;
            // The list of raw files is fetched only when the count is above zero; if fetching it
            // fails, the count stays and rawError explains why no descriptions follow.
            if (v.rawFileCount > 0) {
                const auto list = s.rawFiles();
                if (list)
                    for (size_t i = 0; i < list->size(); ++i)
                        v.rawFiles.append(rawEntry(int(i), (*list)[i]));
                else
                    v.rawError = errorText(list.error());
            }
        } else {
            v.rawError = errorText(d->rawFileError);
        }
        reply([this, v] { emit discovered(v); });
    });
}

void DeviceLink::openDevice(const DeviceEntry &device, uint32_t memoryMb)
{
    worker.setLive(false);
    post([this, device, memoryMb](arvex::Session &s) {
        // Raw files open by number; the camera opens with the memory size from the panel, in MB.
        const arvex::Status st = device.rawFile ? s.openRawFile(device.number) : s.openCamera(memoryMb);
        const QString action = device.rawFile ? QStringLiteral("raw file %1").arg(device.number)
                                              : QStringLiteral("the camera");
        if (!st) {
            arvex::Error e = st.error();
            // A time-out gets an added hint, because either server answers such an open with
            // silence rather than an error.
            if (e.kind == arvex::ErrorKind::TimedOut)
                e.message += device.rawFile
                                 ? " (the raw-file server does not answer an open of a raw file "
                                   "that is not in its list or is open already)"
                                 : " (the camera server does not answer when it has no camera "
                                   "or the driver refuses the open)";
            fail(Request::Open, e, action);
            return;
        }
        // Reached only after a successful open, so a failed open leaves the worker's live count as
        // it was.
        worker.restartLiveCount();
        // Starts from the entry the window passed; a raw file is re-described by number, and the
        // camera is described only when the entry came without a title.
        DeviceEntry opened = device;
        if (device.rawFile) {
            if (const auto info = s.rawFileInfo(device.number))
                opened = rawEntry(device.number, *info);
        } else if (opened.title.isEmpty()) {
            if (const auto info = s.describeCamera())
                opened = cameraEntry(*info);
            else
                opened.title = QStringLiteral("Camera");
        }
        // The last fallback title is the action text, e.g. "raw file 2".
        if (opened.title.isEmpty())
            opened.title = action;
        QStringList errors;
        const SettingsView view = settingsOf(s, device.rawFile, &errors);
        // opened comes first, then settingsRead, then one failed(ReadSettings) per setting that
        // could not be read.
        reply([this, opened, view, errors] {
            emit this->opened(opened);
            emit settingsRead(view);
            for (const QString &e : errors)
                emit failed(Request::ReadSettings, e);
        });
    });
}

void DeviceLink::closeDevice()
{
    worker.setLive(false);
    post([this](arvex::Session &s) {
        const arvex::Status st = s.close();
        // The frame slot is cleared even when the close fails.
        slot.clear();
        if (!st) {
            fail(Request::Close, st.error());
            return;
        }
        reply([this] { emit closed(); });
    });
}

void DeviceLink::readSettings()
{
    post([this](arvex::Session &s) {
        QStringList errors;
        // Whether the open target is a raw file decides whether the view is marked changeable.
        const SettingsView view = settingsOf(s, s.target().rawFile, &errors);
        reply([this, view, errors] {
            emit settingsRead(view);
            for (const QString &e : errors)
                emit failed(Request::ReadSettings, e);
        });
    });
}

void DeviceLink::applySettings(const SettingsRequest &request)
{
    // The values are stored on the calling thread before the job runs, so packetSize() and
    // resendRounds() report what was asked even if the session then refuses it.
    if (request.packetSize)
        packet = *request.packetSize;
    if (request.resendRounds)
        rounds = *request.resendRounds;
    post([this, request](arvex::Session &s) {
        QList<SettingAnswer> answers;
        // Skips settings the request leaves empty; otherwise it applies the value and records the
        // device's answer, value and image size, or the error text.
        auto device = [&](const char *name, std::optional<uint32_t> value) {
            if (!value)
                return;
            SettingAnswer a;
            a.name = QLatin1String(name);
            a.requested = *value;
            const auto r = s.applySetting(name, *value);
            a.answered = bool(r);
            if (r) {
                a.value = r->value;
                a.imageBytes = r->imageBytes;
            } else {
                a.error = errorText(r.error());
            }
            answers.append(a);
        };
        // Depth first: a size the old depth allowed may not fit the new one.
        device("bits", request.bits);
        device("width", request.width);
        device("height", request.height);
        // Records a session option; `now` is read after the attempt, so a refused request shows
        // the value still in force.
        auto local = [&](const QString &name, uint32_t requested, const arvex::Status &st,
                         uint32_t now) {
            SettingAnswer a;
            a.name = name;
            a.requested = requested;
            a.answered = st.ok();
            a.value = now;
            if (!st)
                a.error = errorText(st.error());
            answers.append(a);
        };
        if (request.packetSize)
            local(QStringLiteral("datagram size"), *request.packetSize,
                  s.setPacketSize(*request.packetSize), s.options().packetSize);
        if (request.resendRounds)
            local(QStringLiteral("resend rounds"), uint32_t(*request.resendRounds),
                  s.setResendRounds(*request.resendRounds), uint32_t(s.options().resendRounds));
        QStringList errors;
        // Settings are read back after all changes, so the view reflects what the device now holds
        // rather than what was asked.
        const SettingsView view = settingsOf(s, s.target().rawFile, &errors);
        reply([this, answers, view, errors] {
            emit settingsApplied(answers, view);
            for (const QString &e : errors)
                emit failed(Request::ReadSettings, e);
        });
    });
}

void DeviceLink::startGrab(uint32_t frames, uint32_t triggerPosition)
{
    worker.setLive(false);
    post([this, frames, triggerPosition](arvex::Session &s) {
        const arvex::Status st = s.startGrab(frames, triggerPosition);
        if (!st) {
            fail(Request::Grab, st.error());
            return;
        }
        reply([this, frames] { emit grabStarted(frames); });
    });
}

void DeviceLink::pollGrab()
{
    post([this](arvex::Session &s) {
        // Grabbing is reported by the kGrabbing bit of the first status word.
        constexpr uint32_t kGrabbing = 0x4;
        const auto index = s.triggerIndex();
        const auto status = s.status();
        if (!index || !status) {
            // If both reads failed, the trigger index's error is the one reported.
            fail(Request::GrabProgress, index ? status.error() : index.error());
            return;
        }
        GrabState g;
        g.grabbing = ((*status)[0] & kGrabbing) != 0;
        g.framesRecorded = index->framesRecorded;
        g.triggerPosition = index->triggerPosition;
        g.triggerFrame = index->triggerFrame;
        g.triggerTimeMs = index->triggerTimeMs;
        reply([this, g] { emit grabState(g); });
    });
}

void DeviceLink::stopGrab()
{
    post([this](arvex::Session &s) {
        const auto frames = s.stopGrab();
        if (!frames) {
            fail(Request::StopGrab, frames.error());
            return;
        }
        const uint32_t n = *frames;
        reply([this, n] { emit grabStopped(n); });
    });
}

void DeviceLink::startDisk(const QString &folder, const QString &volumes)
{
    arvex::DiskRecording recording;
    recording.folder = folder.toStdString();
    recording.volumes = volumes.toStdString();
    post([this, recording, folder](arvex::Session &s) {
        const arvex::Status st = s.startWriteToDisk(recording);
        if (!st) {
            fail(Request::Disk, st.error());
            return;
        }
        reply([this, folder] { emit diskStarted(folder); });
    });
}

void DeviceLink::pollDisk()
{
    post([this](arvex::Session &s) {
        const auto p = s.writeToDiskProgress();
        if (!p) {
            fail(Request::DiskProgress, p.error());
            return;
        }
        const arvex::DiskProgress progress = *p;
        reply([this, progress] { emit diskState(progress); });
    });
}

void DeviceLink::stopDisk()
{
    post([this](arvex::Session &s) {
        const arvex::Status st = s.stopWriteToDisk();
        if (!st) {
            fail(Request::StopDisk, st.error());
            return;
        }
        // The progress is read after stopping; if that read fails, a default-constructed
        // DiskProgress is sent instead of a failure.
        const auto p = s.writeToDiskProgress();
        const arvex::DiskProgress progress = p ? *p : arvex::DiskProgress{};
        reply([this, progress] { emit diskStopped(progress); });
    });
}

void DeviceLink::saveFrame(FramePtr frame, const QString &path)
{
    post([this, frame, path](arvex::Session &) {
        QString why;
        // A null frame fails with an empty reason, since writePng never ran to fill `why`.
        if (!frame || !writePng(*frame, path, &why)) {
            reply([this, why] { emit failed(Request::SaveFrame, why); });
            return;
        }
        reply([this, path] { emit saved(path); });
    });
}

void DeviceLink::saveSequence(uint32_t from, uint32_t to, const QString &folder, const QString &prefix)
{
    // The job holds its own copy of the shared flag; resetting it here means an earlier cancel
    // does not stop this sequence, while a cancel made after this call still does.
    auto cancel = sequenceCancel;
    cancel->store(false);
    post([this, from, to, folder, prefix, cancel](arvex::Session &s) {
        // Example: from 3 to 7 gives 5 files; when to is below from, total is 0, no frame is read
        // and the sequence finishes as "0 files".
        const uint32_t total = to >= from ? to - from + 1 : 0;
        Frame frame;
        for (uint32_t k = from; total && k <= to; ++k) {
            // Checked before each frame, so the count covers files already written: cancelling as
            // k reaches from + 2 reports "cancelled after 2 of 5 files".
            if (cancel->load()) {
                const QString text = QStringLiteral("cancelled after %1 of %2 files").arg(k - from).arg(total);
                reply([this, text] { emit sequenceFinished(false, text); });
                return;
            }
            arvex::ReadOptions options;
            options.source = arvex::ImageSource::Memory;
            options.index = k;
            // The read callback resizes the reused frame buffer to the size the device describes
            // and hands over that buffer for the image.
            const auto info = s.read(
                [&frame](const arvex::ImageInfo &described) {
                    frame.pixels.resize(described.bytes);
                    return arvex::Destination{frame.pixels.data(), frame.pixels.size(), 0};
                },
                options);
            QString why;
            if (!info) {
                why = QStringLiteral("frame %1: %2").arg(k).arg(errorText(info.error()));
            } else {
                frame.info = *info;
                frame.origin = FrameOrigin::Memory;
                frame.index = k;
                // The result of writePng is not checked; a failure shows up as a non-empty `why`,
                // which the next step turns into a stop.
                writePng(frame, sequenceFileName(folder, prefix, k), &why);
            }
            if (!why.isEmpty()) {
                const QString text = QStringLiteral("stopped after %1 of %2 files: %3").arg(k - from).arg(total).arg(why);
                reply([this, text] { emit sequenceFinished(false, text); });
                return;
            }
            const uint32_t done = k - from + 1;
            // Progress is sent after each file is written, e.g. done 1 of total 5 after the first.
            reply([this, done, total] { emit sequenceProgress(done, total); });
        }
        const QString text = QStringLiteral("%1 files in %2").arg(total).arg(folder);
        reply([this, text] { emit sequenceFinished(true, text); });
    });
}

void DeviceLink::cancelSequence() { sequenceCancel->store(true); }

// Names each request for the log and the status line; a value outside the listed cases gets
// "Request".
QString requestName(Request request)
{
    switch (request) {
    case Request::Connect: return QStringLiteral("Connect");
    case Request::Discover: return QStringLiteral("Discover");
    case Request::Open: return QStringLiteral("Open");
    case Request::Close: return QStringLiteral("Close");
    case Request::ReadSettings: return QStringLiteral("Read settings");
    case Request::ApplySettings: return QStringLiteral("Apply settings");
    case Request::Grab: return QStringLiteral("Grab");
    case Request::GrabProgress: return QStringLiteral("Grab progress");
    case Request::StopGrab: return QStringLiteral("Stop grab");
    case Request::Disk: return QStringLiteral("Write to disk");
    case Request::DiskProgress: return QStringLiteral("Write-to-disk progress");
    case Request::StopDisk: return QStringLiteral("Stop write to disk");
    case Request::SaveFrame: return QStringLiteral("Save PNG");
    }
    return QStringLiteral("Request");
}

void registerLinkValues()
{
    // These types cross queued connections, so they must be registered; uint32_t is also
    // registered by name so signals declared with that spelling can be queued.
    qRegisterMetaType<Request>();
    qRegisterMetaType<DeviceEntry>();
    qRegisterMetaType<DiscoveryView>();
    qRegisterMetaType<SettingsView>();
    qRegisterMetaType<SettingAnswer>();
    qRegisterMetaType<QList<SettingAnswer>>();
    qRegisterMetaType<GrabState>();
    qRegisterMetaType<ReadFailure>();
    qRegisterMetaType<arvex::DiskProgress>();
    qRegisterMetaType<uint32_t>("uint32_t");
}
