// Recording on the camera: a memory grab of N frames with a trigger
// position, and write-to-disk start and stop, each with its progress.
#ifndef ARVEX_VIEWER_RECORDPANEL_H
#define ARVEX_VIEWER_RECORDPANEL_H

#include "linkvalues.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

class RecordPanel : public QWidget
{
    Q_OBJECT

public:
    explicit RecordPanel(QWidget *parent = nullptr);

    void setCameraOpen(bool open);
    void showGrabStarted(uint32_t frames);
    void showGrabState(const GrabState &state);
    void showGrabStopped(uint32_t framesRecorded);
    void showGrabFailed();
    void showDiskStarted(const QString &folder);
    void showDiskState(const arvex::DiskProgress &progress);
    void showDiskStopped(const arvex::DiskProgress &progress);
    void showDiskFailed();

signals:
    void grabRequested(uint32_t frames, uint32_t triggerPosition);
    void grabStopRequested();
    void diskStartRequested(const QString &folder, const QString &volumes);
    void diskStopRequested();

private:
    void updateButtons();

    QSpinBox *framesSpin;
    QSpinBox *triggerSpin;
    QPushButton *grabButton;
    QPushButton *grabStopButton;
    QProgressBar *grabProgress;
    QLabel *grabLabel;
    QLineEdit *folderEdit;
    QLineEdit *volumesEdit;
    QPushButton *diskStartButton;
    QPushButton *diskStopButton;
    QLabel *diskLabel;
    bool cameraOpen = false;
    bool grabbing = false;
    bool recording = false;
};

// "120 frames, 1 volume, 300 MiB, recording" (the simulated camera's words).
QString diskProgressText(const arvex::DiskProgress &progress);

#endif
