// --screenshot FILE --after-frames N: grabs the window to a PNG once N
// frames have been shown, or gives up with the reason when the frames do
// not come (a failed connect or open, the live view ending, the time limit).
#ifndef ARVEX_VIEWER_SCREENSHOTRUN_H
#define ARVEX_VIEWER_SCREENSHOTRUN_H

#include "linkvalues.h"

#include <QObject>
#include <QString>
#include <QTimer>

class ViewerWindow;

class ScreenshotRun : public QObject
{
    Q_OBJECT

public:
    ScreenshotRun(ViewerWindow &window, const QString &file, int afterFrames, int seconds,
                  QObject *parent = nullptr);

signals:
    // 0 with the file written, 1 with the reason.
    void finished(int status, const QString &text);

private:
    void frameShown(quint64 count);
    void giveUp(const QString &reason);

    ViewerWindow &window;
    QString file;
    int afterFrames;
    int seconds;
    QTimer limit;
    bool done = false;
};

#endif
