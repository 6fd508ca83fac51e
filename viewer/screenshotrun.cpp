// The screenshot run of the command line.
#include "screenshotrun.h"

#include "viewerwindow.h"

#include <QDir>
#include <QPixmap>

// The constructor ties the window's frame count and the link's failure signals to this run, then
// starts the single-shot limit at once. A limit of 10 seconds therefore fires 10000 ms after
// construction unless the shot or a failure stops it first.
ScreenshotRun::ScreenshotRun(ViewerWindow &w, const QString &path, int frames, int limitSeconds,
                             QObject *parent)
    : QObject(parent), window(w), file(path), afterFrames(frames), seconds(limitSeconds)
{
    connect(&window, &ViewerWindow::frameShown, this, &ScreenshotRun::frameShown);
    connect(&window.link(), &DeviceLink::failed, this, [this](Request request, const QString &reason) {
        // Without a connection or an open device no frame can come.
        if (request == Request::Connect || request == Request::Open)
            giveUp(QStringLiteral("%1: %2").arg(requestName(request), reason));
    });
    connect(&window.link(), &DeviceLink::liveEnded, this,
            [this](const QString &reason) { giveUp(QStringLiteral("live view stopped: %1").arg(reason)); });
    // Only failed memory reads end the run. A failed live read does not, because the live view
    // ends through liveEnded instead.
    connect(&window.link(), &DeviceLink::readFailed, this, [this](const ReadFailure &f) {
        if (!f.live)
            giveUp(QStringLiteral("frame %1: %2").arg(f.index).arg(f.message));
    });
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, this, [this] {
        giveUp(QStringLiteral("%1 of %2 frames shown in %3 s")
                   .arg(window.framesShown())
                   .arg(afterFrames)
                   .arg(seconds));
    });
    limit.start(seconds * 1000);
}

void ScreenshotRun::frameShown(quint64 count)
{
    // done makes the shot happen once; frames shown after it, or after giving up, are ignored.
    // Take 30 frames as an example: counts 1 to 29 return here.
    if (done || count < quint64(afterFrames))
        return;
    done = true;
    limit.stop();
    // After this frame has been painted.
    QTimer::singleShot(0, this, [this] {
        const QPixmap shot = window.grab();
        if (shot.isNull() || !shot.save(file, "PNG")) {
            emit finished(1, QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(file)));
            return;
        }
        emit finished(0, QStringLiteral("%1 (%2 x %3) after %4 frames")
                             .arg(QDir::toNativeSeparators(file))
                             .arg(shot.width())
                             .arg(shot.height())
                             .arg(window.framesShown()));
    });
}

// Once done is set this returns at once, so a failure that arrives after the shot or after an
// earlier failure emits no second finished.
void ScreenshotRun::giveUp(const QString &reason)
{
    if (done)
        return;
    done = true;
    limit.stop();
    emit finished(1, QStringLiteral("no screenshot: %1").arg(reason));
}
