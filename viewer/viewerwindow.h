// arvex-viewer's main window: the image with its histogram and levels, the
// panels to connect, change settings, record and save, the playback bar,
// the log, and the status line with the figures of the link.
#ifndef ARVEX_VIEWER_VIEWERWINDOW_H
#define ARVEX_VIEWER_VIEWERWINDOW_H

#include "devicelink.h"
#include "levels.h"
#include "ratemeter.h"
#include "viewoptions.h"

#include <QElapsedTimer>
#include <QMainWindow>

#include <optional>

class ConnectionPanel;
class ImageView;
class LevelsPanel;
class LogPanel;
class PlaybackBar;
class QLabel;
class QTabWidget;
class QTimer;
class RecordPanel;
class SavePanel;
class SettingsPanel;

class ViewerWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit ViewerWindow(QWidget *parent = nullptr);
    ~ViewerWindow() override;

    // What the command line asks for at start: connect, open, live.
    void start(const ViewerOptions &options);

    DeviceLink &link() { return *deviceLink; }
    FramePtr shownFrame() const { return current; }
    uint64_t framesShown() const { return shownCount; }
    QString figuresText() const;
    // The display's pace: at most one frame per this many milliseconds.
    int refreshInterval() const { return refreshMs; }
    bool deviceIsOpen() const { return bool(openDevice); }
    // The frame shown to a PNG file, as Save does after its dialog.
    void saveShownFrame(const QString &path);

signals:
    void frameShown(quint64 count);
    void logged(const QString &text, bool error);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    enum class Then { Nothing, Discover, Open };

    void buildWindow();
    void wirePanels();
    void wireLink();
    void log(const QString &text, bool error = false);

    void connectThen(Then then, std::optional<DeviceEntry> device = std::nullopt);
    void proceed(Then then, const std::optional<DeviceEntry> &device);
    void openRequested(const DeviceEntry &device);
    void opened(const DeviceEntry &device);
    void closed();
    void failed(Request request, const QString &reason);
    void liveToggled(bool on);
    void frameChosen(uint32_t index);
    void readFailed(const ReadFailure &failure);

    void frameReady();
    void showNewest();
    void showFrame(FramePtr frame);
    void render();
    void hover(const QPoint &pixel);
    void updateFigures();

    void grabRequested(uint32_t frames, uint32_t trigger);
    void grabStopped(uint32_t frames);
    void playbackReady(uint32_t frames);
    void saveFrameClicked();

    DeviceLink *deviceLink;
    ImageView *view;
    LevelsPanel *levels;
    PlaybackBar *playback;
    QTabWidget *tabs;
    ConnectionPanel *connection;
    SettingsPanel *settings;
    RecordPanel *record;
    SavePanel *save;
    LogPanel *logPanel;
    QLabel *messageLabel;
    QLabel *figuresLabel;
    QLabel *pixelLabel;
    QTimer *renderTimer;
    QTimer *figuresTimer;
    QTimer *grabTimer;
    QTimer *diskTimer;

    // The display's pace: at most one frame per refresh of the screen.
    QElapsedTimer sinceRender;
    int refreshMs = 16;

    FramePtr current;
    Histogram histogram;      // of a recent frame (live) or of the frame shown
    Levels shownLevels;
    QElapsedTimer sinceHistogram;
    bool histogramRedo = false;  // the levels changed: count again at once
    Levels tableLevels;
    uint32_t tableMax = 0;
    std::vector<uint8_t> table;
    QImage spareImage;  // the display image before the one shown, written into next
    bool rezoomQueued = false;
    uint64_t shownCount = 0;
    RateMeter receivedRate;
    RateMeter shownRate;
    QPoint hoverPixel{-1, -1};

    QString connectedAddress;  // empty until connected
    quint16 connectedPort = 0;
    QString connectingAddress;
    quint16 connectingPort = 0;
    Then afterConnect = Then::Nothing;
    std::optional<DeviceEntry> pendingDevice;
    std::optional<DeviceEntry> openDevice;
    bool liveAtOpen = false;

    bool grabbing = false;
    uint32_t grabFrames = 0;
    bool grabPollPending = false;
    bool stopGrabPending = false;
    bool diskRecording = false;
    bool diskPollPending = false;
};

#endif
