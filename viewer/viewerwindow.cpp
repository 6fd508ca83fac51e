// The main window: layout, the flow from connect to open, the display of
// frames at the screen's pace, recording and saving, the log and the status.
#include "viewerwindow.h"

#include "connectionpanel.h"
#include "displayimage.h"
#include "imageview.h"
#include "levelspanel.h"
#include "logpanel.h"
#include "playbackbar.h"
#include "recordpanel.h"
#include "savepanel.h"
#include "settingspanel.h"
#include "pngfile.h"
#include "statusfigures.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The timer intervals are in milliseconds: the figures every 500, grab progress every 200, disk
// progress every 500.
constexpr int kFiguresMs = 500;
constexpr int kGrabPollMs = 200;
constexpr int kDiskPollMs = 500;
constexpr int kHistogramMs = 66;  // live: histogram and automatic levels 15 times a second

// This gives the primary screen's frame period in whole milliseconds. A missing screen, or a rate
// outside 20 to 500 Hz, falls back to 60 Hz. For example, 60 Hz gives 16 ms and 144 Hz gives 6 ms.
int screenRefreshMs()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    double hz = screen ? screen->refreshRate() : 60;
    if (hz < 20 || hz > 500)
        hz = 60;
    return std::max(1, int(1000 / hz));
}

QString countersText(const arvex::TransferCounters &c)
{
    return QStringLiteral("segments %1, missing %2, resend requests %3, resent %4")
        .arg(c.received)
        .arg(c.missing)
        .arg(c.resendRequests)
        .arg(c.resent);
}

}  // namespace

// The link must exist before wirePanels, which connects to it. buildWindow creates the timers that
// the wiring uses. The first updateFigures fills the status line without waiting 500 ms.
ViewerWindow::ViewerWindow(QWidget *parent) : QMainWindow(parent)
{
    deviceLink = new DeviceLink(this);
    refreshMs = screenRefreshMs();
    buildWindow();
    wirePanels();
    wireLink();
    sinceRender.start();
    figuresTimer->start(kFiguresMs);
    updateFigures();
}

// Live goes off and the device closes here only when the window still holds an open device;
// closeEvent resets openDevice, so a closed window does not close twice.
ViewerWindow::~ViewerWindow()
{
    // A window destroyed without being closed still leaves the server as
    // it found it (a raw file left open would refuse the next open).
    if (openDevice) {
        deviceLink->setLive(false);
        deviceLink->closeDevice();
        openDevice.reset();
    }
    // The session's thread ends (after the close): nothing may answer into
    // a half-gone window.
    delete deviceLink;
}

void ViewerWindow::buildWindow()
{
    setWindowTitle(QStringLiteral("Arvex Viewer"));
    setObjectName(QStringLiteral("viewerWindow"));
    view = new ImageView;
    view->setObjectName(QStringLiteral("imageView"));
    playback = new PlaybackBar;
    playback->setObjectName(QStringLiteral("playbackBar"));
    levels = new LevelsPanel;
    levels->setObjectName(QStringLiteral("levelsPanel"));
    connection = new ConnectionPanel;
    connection->setObjectName(QStringLiteral("connectionPanel"));
    settings = new SettingsPanel;
    settings->setObjectName(QStringLiteral("settingsPanel"));
    record = new RecordPanel;
    record->setObjectName(QStringLiteral("recordPanel"));
    save = new SavePanel;
    save->setObjectName(QStringLiteral("savePanel"));
    logPanel = new LogPanel;

    tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("panelTabs"));
    tabs->addTab(connection, QStringLiteral("Connect"));
    tabs->addTab(settings, QStringLiteral("Settings"));
    tabs->addTab(record, QStringLiteral("Record"));
    tabs->addTab(save, QStringLiteral("Save"));

    auto *imageSide = new QWidget;
    auto *imageLayout = new QVBoxLayout(imageSide);
    imageLayout->setContentsMargins(4, 4, 4, 4);
    imageLayout->addWidget(view, 1);
    imageLayout->addWidget(playback);

    auto *panelSide = new QWidget;
    panelSide->setMinimumWidth(340);
    auto *panelLayout = new QVBoxLayout(panelSide);
    panelLayout->setContentsMargins(4, 4, 4, 4);
    panelLayout->addWidget(levels, 2);
    panelLayout->addWidget(tabs, 5);

    auto *across = new QSplitter(Qt::Horizontal);
    across->addWidget(imageSide);
    across->addWidget(panelSide);
    across->setStretchFactor(0, 1);
    across->setStretchFactor(1, 0);
    across->setCollapsible(0, false);

    auto *down = new QSplitter(Qt::Vertical);
    down->addWidget(across);
    down->addWidget(logPanel);
    down->setStretchFactor(0, 1);
    down->setStretchFactor(1, 0);
    // The image area starts at about 800 pixels tall against 110 for the log.
    down->setSizes({800, 110});
    setCentralWidget(down);

    messageLabel = new QLabel;
    messageLabel->setObjectName(QStringLiteral("messageLabel"));
    // The figures keep their room; the message takes what is left.
    messageLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    figuresLabel = new QLabel;
    figuresLabel->setObjectName(QStringLiteral("figuresLabel"));
    pixelLabel = new QLabel;
    pixelLabel->setObjectName(QStringLiteral("pixelLabel"));
    pixelLabel->setMinimumWidth(200);
    statusBar()->addWidget(messageLabel, 1);
    statusBar()->addPermanentWidget(figuresLabel);
    statusBar()->addPermanentWidget(pixelLabel);

    // The render timer is single-shot: frameReady arms it for what remains of the refresh period,
    // and it fires once to show the newest frame.
    renderTimer = new QTimer(this);
    renderTimer->setSingleShot(true);
    figuresTimer = new QTimer(this);
    grabTimer = new QTimer(this);
    grabTimer->setInterval(kGrabPollMs);
    diskTimer = new QTimer(this);
    diskTimer->setInterval(kDiskPollMs);
    resize(1280, 860);
}

void ViewerWindow::wirePanels()
{
    connect(connection, &ConnectionPanel::discoverRequested, this, [this] { connectThen(Then::Discover); });
    connect(connection, &ConnectionPanel::openRequested, this, &ViewerWindow::openRequested);
    // Close does nothing without an open device; the panels change only when the link reports
    // closed.
    connect(connection, &ConnectionPanel::closeRequested, this, [this] {
        if (!openDevice)
            return;
        log(QStringLiteral("Closing %1").arg(openDevice->title));
        deviceLink->closeDevice();
    });
    connect(settings, &SettingsPanel::applyRequested, this, [this](const SettingsRequest &r) {
        log(QStringLiteral("Applying settings"));
        deviceLink->applySettings(r);
    });
    connect(record, &RecordPanel::grabRequested, this, &ViewerWindow::grabRequested);
    // stopGrabPending keeps a second click, or the stop sent automatically after a poll, from
    // sending another stop while one is outstanding. grabStarted, grabStopped or a failed StopGrab
    // clears it.
    connect(record, &RecordPanel::grabStopRequested, this, [this] {
        if (!stopGrabPending) {
            stopGrabPending = true;
            deviceLink->stopGrab();
        }
    });
    connect(record, &RecordPanel::diskStartRequested, this, [this](const QString &folder, const QString &volumes) {
        log(QStringLiteral("Write to disk: %1 on volume(s) %2").arg(folder, volumes.isEmpty() ? QStringLiteral("(first)") : volumes));
        deviceLink->startDisk(folder, volumes);
    });
    connect(record, &RecordPanel::diskStopRequested, this, [this] { deviceLink->stopDisk(); });
    connect(save, &SavePanel::saveFrameRequested, this, &ViewerWindow::saveFrameClicked);
    connect(save, &SavePanel::sequenceRequested, this,
            [this](uint32_t from, uint32_t to, const QString &folder, const QString &prefix) {
                log(QStringLiteral("Saving frames %1 to %2 as %3").arg(from).arg(to).arg(sequenceFileName(folder, prefix, from)));
                deviceLink->saveSequence(from, to, folder, prefix);
            });
    connect(save, &SavePanel::cancelRequested, deviceLink, &DeviceLink::cancelSequence);
    // histogramRedo makes the next render recompute the histogram and levels even while live, so a
    // new mode or manual level shows at once.
    connect(levels, &LevelsPanel::levelsChanged, this, [this] {
        histogramRedo = true;
        render();
    });
    connect(playback, &PlaybackBar::liveToggled, this, &ViewerWindow::liveToggled);
    connect(playback, &PlaybackBar::frameChosen, this, &ViewerWindow::frameChosen);
    connect(playback, &PlaybackBar::fitRequested, view, &ImageView::zoomToFit);
    connect(playback, &PlaybackBar::oneToOneRequested, view, &ImageView::zoomOneToOne);
    connect(view, &ImageView::zoomChanged, playback, &PlaybackBar::showZoom);
    // A new zoom wants the image at its new size; once, after the event.
    connect(view, &ImageView::zoomChanged, this, [this] {
        // rezoomQueued folds several zoom changes from one event into one deferred check. render
        // runs only when the image drawn no longer has the size the view now wants for this
        // source.
        if (!rezoomQueued && current) {
            rezoomQueued = true;
            QTimer::singleShot(0, this, [this] {
                rezoomQueued = false;
                if (!current)
                    return;
                const QSize source(int(current->info.width), int(current->info.height));
                if (view->image().size() != view->drawnSize(source))
                    render();
            });
        }
    });
    connect(view, &ImageView::hovered, this, &ViewerWindow::hover);
    connect(renderTimer, &QTimer::timeout, this, &ViewerWindow::showNewest);
    connect(figuresTimer, &QTimer::timeout, this, &ViewerWindow::updateFigures);
    // A tick is skipped while a poll is unanswered or a stop is on its way, so at most one poll is
    // outstanding. For example, an answer that takes 500 ms causes two ticks at 200 ms to be
    // skipped.
    connect(grabTimer, &QTimer::timeout, this, [this] {
        if (!grabPollPending && !stopGrabPending) {
            grabPollPending = true;
            deviceLink->pollGrab();
        }
    });
    connect(diskTimer, &QTimer::timeout, this, [this] {
        // As with the grab poll, at most one disk poll is outstanding; the answer or a failed
        // DiskProgress clears the flag.
        if (!diskPollPending) {
            diskPollPending = true;
            deviceLink->pollDisk();
        }
    });
    playback->showZoom(view->zoom());
}

void ViewerWindow::wireLink()
{
    DeviceLink *l = deviceLink;
    // The address being connected becomes the connected one only on success. The queued follow-up
    // is cleared before proceed runs it, so it runs once.
    connect(l, &DeviceLink::connected, this, [this](const QString &server) {
        connectedAddress = connectingAddress;
        connectedPort = connectingPort;
        connection->showConnected(server);
        log(QStringLiteral("Connected to %1").arg(server));
        const Then then = afterConnect;
        afterConnect = Then::Nothing;
        proceed(then, pendingDevice);
    });
    connect(l, &DeviceLink::discovered, this, [this](const DiscoveryView &v) {
        connection->showDiscovery(v);
        log(v.cameraAnswered ? QStringLiteral("Camera server: %1, %2").arg(v.camera.title, v.camera.detail)
                             : QStringLiteral("Camera server: %1").arg(v.cameraError),
            !v.cameraAnswered);
        log(v.rawAnswered ? QStringLiteral("Raw-file server: %1 raw files").arg(v.rawFileCount)
                          : QStringLiteral("Raw-file server: no raw files listed (%1)").arg(v.rawError));
    });
    connect(l, &DeviceLink::opened, this, &ViewerWindow::opened);
    connect(l, &DeviceLink::closed, this, &ViewerWindow::closed);
    connect(l, &DeviceLink::settingsRead, settings, &SettingsPanel::showSettings);
    connect(l, &DeviceLink::settingsApplied, this, [this](const QList<SettingAnswer> &answers, const SettingsView &v) {
        settings->showAnswers(answers, v);
        for (const SettingAnswer &a : answers)
            log(answerText(a), !a.answered);
    });
    connect(l, &DeviceLink::grabStarted, this, [this](uint32_t frames) {
        grabbing = true;
        grabFrames = frames;
        stopGrabPending = false;
        record->showGrabStarted(frames);
        log(QStringLiteral("Grabbing %1 frames into camera memory").arg(frames));
        grabTimer->start();
    });
    // A poll answer that arrives after the grab has ended only clears the pending flag. When the
    // camera reports it is no longer grabbing, or frames recorded reach the count asked (100 of
    // 100, for example), the window sends the stop itself. The stop's answer then fills playback.
    connect(l, &DeviceLink::grabState, this, [this](const GrabState &g) {
        grabPollPending = false;
        if (!grabbing)
            return;
        record->showGrabState(g);
        if ((!g.grabbing || g.framesRecorded >= grabFrames) && !stopGrabPending) {
            stopGrabPending = true;
            deviceLink->stopGrab();
        }
    });
    connect(l, &DeviceLink::grabStopped, this, &ViewerWindow::grabStopped);
    connect(l, &DeviceLink::diskStarted, this, [this](const QString &folder) {
        diskRecording = true;
        record->showDiskStarted(folder);
        log(QStringLiteral("Recording to disk: %1").arg(folder));
        diskTimer->start();
    });
    // Any nonzero state ends the recording on this side and stops polling, and a state above 1 is
    // logged as an error. A fresh discovery then lists the files on the servers.
    connect(l, &DeviceLink::diskState, this, [this](const arvex::DiskProgress &p) {
        diskPollPending = false;
        if (!diskRecording)
            return;
        record->showDiskState(p);
        if (p.state() != 0) {
            diskRecording = false;
            diskTimer->stop();
            log(QStringLiteral("Write to disk ended: %1").arg(diskProgressText(p)), p.state() > 1);
            deviceLink->discover();
        }
    });
    connect(l, &DeviceLink::diskStopped, this, [this](const arvex::DiskProgress &p) {
        diskRecording = false;
        diskTimer->stop();
        record->showDiskStopped(p);
        log(QStringLiteral("Write to disk stopped: %1").arg(diskProgressText(p)));
        // The recording is a raw file now: list it.
        deviceLink->discover();
    });
    connect(l, &DeviceLink::saved, this, [this](const QString &path) {
        save->showSaved(path);
        log(QStringLiteral("Saved %1").arg(path));
    });
    connect(l, &DeviceLink::sequenceProgress, save, &SavePanel::showProgress);
    connect(l, &DeviceLink::sequenceFinished, this, [this](bool complete, const QString &text) {
        save->showFinished(complete, text);
        log(complete ? QStringLiteral("Saved %1").arg(text) : QStringLiteral("PNG sequence %1").arg(text), !complete);
    });
    connect(l, &DeviceLink::failed, this, &ViewerWindow::failed);
    connect(l, &DeviceLink::note, this, [this](const QString &text) { log(text); });
    connect(l, &DeviceLink::frameReady, this, &ViewerWindow::frameReady);
    connect(l, &DeviceLink::readFailed, this, &ViewerWindow::readFailed);
    connect(l, &DeviceLink::liveEnded, this, [this](const QString &reason) {
        playback->setLive(false);
        log(QStringLiteral("Live view stopped: %1").arg(reason), true);
    });
}

// Every message goes to the log panel and the status bar, shown in red when it is an error, and is
// emitted as logged.
void ViewerWindow::log(const QString &text, bool error)
{
    logPanel->addLine(text, error);
    messageLabel->setText(text);
    messageLabel->setStyleSheet(error ? QStringLiteral("color: #FF7A5C;") : QString());
    emit logged(text, error);
}

// A raw-file number opens that file; live alone opens the camera through a default DeviceEntry;
// otherwise discovery runs if the options start a session. liveAtOpen lets opened switch live on
// once the device is open.
void ViewerWindow::start(const ViewerOptions &o)
{
    if (!o.address.isEmpty())
        connection->setAddress(o.address);
    if (o.portBase)
        connection->setPortBase(o.portBase);
    liveAtOpen = o.live;
    if (o.rawFile) {
        DeviceEntry raw;
        raw.rawFile = true;
        raw.number = *o.rawFile;
        connectThen(Then::Open, raw);
    } else if (o.live) {
        connectThen(Then::Open, DeviceEntry{});
    } else if (o.startsSession()) {
        connectThen(Then::Discover);
    }
}

// When the address and port match the current connection, the follow-up runs at once. Otherwise
// the open device is closed, the connected address is cleared until the new connection answers,
// and the follow-up waits in afterConnect and pendingDevice.
void ViewerWindow::connectThen(Then then, std::optional<DeviceEntry> device)
{
    const QString address = connection->address();
    const quint16 port = connection->portBase();
    if (address.isEmpty()) {
        log(QStringLiteral("Name the server's address first."), true);
        return;
    }
    if (address == connectedAddress && port == connectedPort) {
        proceed(then, device);
        return;
    }
    if (openDevice) {
        log(QStringLiteral("Closing %1 before connecting elsewhere").arg(openDevice->title));
        deviceLink->closeDevice();
    }
    connectedAddress.clear();
    connectingAddress = address;
    connectingPort = port;
    afterConnect = then;
    pendingDevice = device;
    log(QStringLiteral("Connecting to %1, port base %2").arg(address).arg(port));
    deviceLink->connectTo(address, port);
}

void ViewerWindow::proceed(Then then, const std::optional<DeviceEntry> &device)
{
    switch (then) {
    case Then::Nothing:
        break;
    case Then::Discover:
        log(QStringLiteral("Discovering both servers"));
        deviceLink->discover();
        break;
    case Then::Open:
        // An Open without a device does nothing; this happens when a connect for discovery only
        // was followed up.
        if (!device)
            break;
        if (openDevice) {
            // The camera server closes its camera itself when it opens it
            // again; a raw file stays open until closed.
            log(QStringLiteral("Closing %1").arg(openDevice->title));
            deviceLink->closeDevice();
        }
        log(QStringLiteral("Opening %1").arg(device->rawFile ? QStringLiteral("raw file %1").arg(device->number)
                                                             : QStringLiteral("the camera")));
        deviceLink->openDevice(*device, connection->memoryMb());
        break;
    }
}

void ViewerWindow::openRequested(const DeviceEntry &device) { connectThen(Then::Open, device); }

// A raw file gives playback its frame count. The camera gives 0, since its memory frames come from
// a grab. Live at open takes precedence over showing a raw file's first frame.
void ViewerWindow::opened(const DeviceEntry &device)
{
    openDevice = device;
    connection->showOpened(device);
    settings->setDeviceOpen(true);
    record->setCameraOpen(!device.rawFile);
    playback->setLiveAvailable(true);
    setWindowTitle(QStringLiteral("Arvex Viewer - %1").arg(device.title));
    log(QStringLiteral("Opened %1").arg(device.title));
    playbackReady(device.rawFile ? device.frames : 0);
    if (liveAtOpen) {
        liveAtOpen = false;
        playback->setLive(true);
        liveToggled(true);
    } else if (device.rawFile && device.frames > 0) {
        playback->setIndex(0);
    }
}

// Every piece of device state is reset: the open device, the panels, the playback and save ranges,
// the grab and disk flags and their timers.
void ViewerWindow::closed()
{
    if (openDevice)
        log(QStringLiteral("Closed %1").arg(openDevice->title));
    openDevice.reset();
    connection->showClosed();
    settings->setDeviceOpen(false);
    record->setCameraOpen(false);
    playback->setLiveAvailable(false);
    playbackReady(0);
    grabbing = false;
    diskRecording = false;
    grabTimer->stop();
    diskTimer->stop();
    setWindowTitle(QStringLiteral("Arvex Viewer"));
}

// Each request kind clears the state that would block its next attempt. For example, a failed
// GrabProgress clears grabPollPending so the next tick polls again, and a failed Connect drops the
// queued follow-up.
void ViewerWindow::failed(Request request, const QString &reason)
{
    log(QStringLiteral("%1: %2").arg(requestName(request), reason), true);
    switch (request) {
    case Request::Connect:
        afterConnect = Then::Nothing;
        break;
    case Request::Open:
        liveAtOpen = false;
        break;
    case Request::Grab:
        grabbing = false;
        record->showGrabFailed();
        break;
    case Request::GrabProgress:
        grabPollPending = false;
        break;
    case Request::StopGrab:
        stopGrabPending = false;
        break;
    case Request::Disk:
        record->showDiskFailed();
        break;
    case Request::DiskProgress:
        diskPollPending = false;
        break;
    default:
        break;
    }
}

void ViewerWindow::liveToggled(bool on)
{
    // Live cannot go on without an open device, so the button is unchecked again.
    if (on && !openDevice) {
        playback->setLive(false);
        log(QStringLiteral("Open the camera or a raw file first."), true);
        return;
    }
    if (on)
        playback->setPlaying(false);
    deviceLink->setLive(on);
    log(on ? QStringLiteral("Live view on") : QStringLiteral("Live view off"));
}

// Choosing a frame ends live first, so the memory frame asked for is not immediately replaced by
// live frames.
void ViewerWindow::frameChosen(uint32_t index)
{
    if (playback->live()) {
        playback->setLive(false);
        deviceLink->setLive(false);
    }
    deviceLink->requestFrame(index);
}

void ViewerWindow::readFailed(const ReadFailure &f)
{
    QString text = f.live ? QStringLiteral("Live image: %1").arg(f.message)
                          : QStringLiteral("Frame %1: %2").arg(f.index).arg(f.message);
    // Incomplete reads also show the transfer counters of the failed image.
    if (f.kind == arvex::ErrorKind::Incomplete)
        text += QStringLiteral(" [%1]").arg(countersText(f.counters));
    log(text, true);
    // A failed memory read still calls frameArrived, as showFrame does for a memory frame that
    // arrives.
    if (!f.live)
        playback->frameArrived();
}

// Display is paced to the screen. When at least one refresh period has passed since the last frame
// shown, the newest frame is shown now; otherwise the timer waits out the rest. For example, with
// 16 ms and 10 ms elapsed, the timer is set to 6 ms. While the timer runs, further signals are
// ignored and showNewest takes whatever is newest when it fires.
void ViewerWindow::frameReady()
{
    if (renderTimer->isActive())
        return;
    const qint64 since = sinceRender.elapsed();
    if (since >= refreshMs)
        showNewest();
    else
        renderTimer->start(int(refreshMs - since));
}

void ViewerWindow::showNewest()
{
    // take can come back empty, and then nothing is shown.
    if (FramePtr frame = deviceLink->frames().take())
        showFrame(std::move(frame));
}

// The previous frame goes back to the slot for reuse before it is replaced. shownCount feeds the
// shown rate and frameShown, which a screenshot run counts.
void ViewerWindow::showFrame(FramePtr frame)
{
    sinceRender.restart();
    if (current)
        deviceLink->frames().recycle(std::move(current));
    current = std::move(frame);
    if (current->origin == FrameOrigin::Memory)
        playback->frameArrived();
    render();
    ++shownCount;
    save->setFrameShown(true);
    emit frameShown(shownCount);
}

void ViewerWindow::render()
{
    if (!current)
        return;
    const bool applies = usesLevels(*current);
    const uint32_t maxValue = current->sampleMax();
    // Live, the histogram and the automatic levels follow at their own
    // pace: counting every sample of every frame shown would cost the GUI
    // thread more than converting it.
    const bool histogramDue = current->origin != FrameOrigin::Live || histogramRedo ||
                              !sinceHistogram.isValid() || sinceHistogram.elapsed() >= kHistogramMs ||
                              histogram.maxValue() != maxValue;
    // Memory frames always recompute the histogram. Live frames do so at most every 66 ms unless
    // the levels changed or the sample maximum changed, so at 60 frames per second about every
    // fourth live frame recomputes.
    if (histogramDue) {
        histogram = histogramOf(*current);
        sinceHistogram.start();
        histogramRedo = false;
        // Frames that use no levels are shown over their full range from 0 to the sample maximum.
        shownLevels = applies ? levelsFor(levels->mode(), histogram, levels->manualLevels())
                              : fullRangeLevels(maxValue);
        levels->showFrame(histogram, shownLevels, applies);
    }
    const Levels shown = shownLevels;
    // The lookup table is rebuilt only when the levels or the sample maximum change, or when no
    // table exists yet.
    if (shown != tableLevels || maxValue != tableMax || table.empty()) {
        table = levelsTable(shown, maxValue);
        tableLevels = shown;
        tableMax = maxValue;
    }
    // Zoomed out, only the pixels the view shows are converted.
    const QSize source(int(current->info.width), int(current->info.height));
    // What setImage returns is kept as spareImage and handed to displayImage on the next render.
    spareImage = view->setImage(
        displayImage(*current, table, std::move(spareImage), view->drawnSize(source)), source);
    // An x below 0 means the pointer is off the image; otherwise the readout is refreshed with the
    // new frame's values.
    if (hoverPixel.x() >= 0)
        hover(hoverPixel);
}

void ViewerWindow::hover(const QPoint &pixel)
{
    hoverPixel = pixel;
    pixelLabel->setText(current && pixel.x() >= 0 ? pixelText(*current, pixel.x(), pixel.y()) : QString());
}

QString ViewerWindow::figuresText() const { return figuresLabel->text(); }

// The rates are sampled every kFiguresMs from the slot's running totals. The shown rate passes 0
// bytes because only the received rate reports bytes.
void ViewerWindow::updateFigures()
{
    const auto now = RateMeter::Clock::now();
    const FrameSlot::Counts counts = deviceLink->frames().counts();
    receivedRate.sample(now, counts.published, counts.bytes);
    shownRate.sample(now, shownCount, 0);
    StatusFigures f;
    f.receivedFps = receivedRate.framesPerSecond();
    f.shownFps = shownRate.framesPerSecond();
    f.bytesPerSecond = receivedRate.bytesPerSecond();
    f.dropped = counts.dropped;
    if (current) {
        f.haveFrame = true;
        f.counters = current->info.counters;
        f.width = current->info.width;
        f.height = current->info.height;
        f.bits = current->info.bits;
    }
    figuresLabel->setText(statusText(f));
}

// Live goes off first. The playback and save ranges stay empty until grabStopped reports the new
// count.
void ViewerWindow::grabRequested(uint32_t frames, uint32_t trigger)
{
    if (playback->live()) {
        playback->setLive(false);
        deviceLink->setLive(false);
    }
    playbackReady(0);
    log(QStringLiteral("Starting a grab of %1 frames, trigger position %2").arg(frames).arg(trigger));
    deviceLink->startGrab(frames, trigger);
}

// The grab flags and the poll timer are cleared, then playback and save get the recorded count;
// the first frame is asked for only when there is one.
void ViewerWindow::grabStopped(uint32_t frames)
{
    grabbing = false;
    stopGrabPending = false;
    grabTimer->stop();
    record->showGrabStopped(frames);
    log(QStringLiteral("%1 frames in camera memory").arg(frames));
    playbackReady(frames);
    if (frames > 0)
        playback->setIndex(0);
}

void ViewerWindow::playbackReady(uint32_t frames)
{
    playback->setFrameCount(frames);
    save->setFrameCount(frames);
}

void ViewerWindow::saveFrameClicked()
{
    if (!current)
        return;
    // The suggested name comes from the frame's origin and its index padded to six digits: memory
    // frame 42 gives frame_000042.png, and live frame 42 gives live_000042.png.
    const QString name = QStringLiteral("%1_%2.png")
                             .arg(current->origin == FrameOrigin::Memory ? QStringLiteral("frame")
                                                                         : QStringLiteral("live"))
                             .arg(current->index, 6, 10, QLatin1Char('0'));
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the frame as PNG"), name,
                                                      QStringLiteral("PNG images (*.png)"));
    if (!path.isEmpty())
        saveShownFrame(path);
}

void ViewerWindow::saveShownFrame(const QString &path)
{
    if (!current) {
        log(QStringLiteral("No frame to save."), true);
        return;
    }
    deviceLink->saveFrame(current, path);
}

// Polls and any sequence save stop, live goes off, and what this window opened is closed.
// Resetting openDevice keeps the destructor from closing it again.
void ViewerWindow::closeEvent(QCloseEvent *event)
{
    grabTimer->stop();
    diskTimer->stop();
    deviceLink->cancelSequence();
    deviceLink->setLive(false);
    // Leave the server as it was found: what this window opened, it closes.
    if (openDevice) {
        deviceLink->closeDevice();
        openDevice.reset();
    }
    event->accept();
}
