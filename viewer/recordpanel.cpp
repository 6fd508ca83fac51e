// The recording panel's widgets and progress.
#include "recordpanel.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

QString diskProgressText(const arvex::DiskProgress &p)
{
    // States 0 to 3 get a name, and any other state prints its number. For example, state 2 with
    // 120 frames, 2 volumes and 512 MiB reads "120 frames, 2 volumes, 512 MiB, write error"; one
    // volume drops the plural s.
    static const char *const states[] = {"recording", "stopped", "write error", "volume nearly full"};
    const QString state = p.state() < 4 ? QLatin1String(states[p.state()])
                                        : QStringLiteral("state %1").arg(p.state());
    return QStringLiteral("%1 frames, %2 volume%3, %4 MiB, %5")
        .arg(p.frames())
        .arg(p.volumes())
        .arg(p.volumes() == 1 ? "" : "s")
        .arg(p.mebibytes())
        .arg(state);
}

RecordPanel::RecordPanel(QWidget *parent) : QWidget(parent)
{
    framesSpin = new QSpinBox;
    framesSpin->setObjectName(QStringLiteral("grabFramesSpin"));
    // The minimum of 1 means a grab always asks for at least one frame.
    framesSpin->setRange(1, 1000000);
    framesSpin->setValue(100);
    triggerSpin = new QSpinBox;
    triggerSpin->setObjectName(QStringLiteral("triggerSpin"));
    triggerSpin->setRange(0, 1000000);
    triggerSpin->setToolTip(QStringLiteral("The trigger position handed to the camera with the grab"));
    grabButton = new QPushButton(QStringLiteral("Grab"));
    grabButton->setObjectName(QStringLiteral("grabButton"));
    grabStopButton = new QPushButton(QStringLiteral("Stop"));
    grabStopButton->setObjectName(QStringLiteral("grabStopButton"));
    grabProgress = new QProgressBar;
    grabProgress->setObjectName(QStringLiteral("grabProgress"));
    // A 0..1 range at 0 shows an empty bar; a 0..0 range would make QProgressBar a busy indicator.
    grabProgress->setRange(0, 1);
    grabProgress->setValue(0);
    grabLabel = new QLabel(QStringLiteral("Grab N frames into camera memory, then play them back."));
    grabLabel->setObjectName(QStringLiteral("grabLabel"));
    grabLabel->setWordWrap(true);

    auto *grabBox = new QGroupBox(QStringLiteral("Memory recording"));
    auto *grabForm = new QFormLayout;
    grabForm->addRow(QStringLiteral("Frames"), framesSpin);
    grabForm->addRow(QStringLiteral("Trigger position"), triggerSpin);
    auto *grabButtons = new QHBoxLayout;
    grabButtons->addWidget(grabProgress, 1);
    grabButtons->addWidget(grabButton);
    grabButtons->addWidget(grabStopButton);
    auto *grabLayout = new QVBoxLayout(grabBox);
    grabLayout->addLayout(grabForm);
    grabLayout->addLayout(grabButtons);
    grabLayout->addWidget(grabLabel);

    folderEdit = new QLineEdit(QStringLiteral("Rec\\Take1"));
    folderEdit->setObjectName(QStringLiteral("diskFolderEdit"));
    folderEdit->setToolTip(QStringLiteral("Relative to each recording volume of the server; "
                                          "the file is FOLDER.00.raw"));
    volumesEdit = new QLineEdit(QStringLiteral("D"));
    volumesEdit->setObjectName(QStringLiteral("diskVolumesEdit"));
    volumesEdit->setToolTip(QStringLiteral("Volume letters, one per slot (\"DE\"); empty: the server's first"));
    // Up to four volume letters.
    volumesEdit->setMaxLength(4);
    diskStartButton = new QPushButton(QStringLiteral("Start"));
    diskStartButton->setObjectName(QStringLiteral("diskStartButton"));
    diskStopButton = new QPushButton(QStringLiteral("Stop"));
    diskStopButton->setObjectName(QStringLiteral("diskStopButton"));
    diskLabel = new QLabel(QStringLiteral("Record to the server's disks; the recording then "
                                          "appears among the raw files."));
    diskLabel->setObjectName(QStringLiteral("diskLabel"));
    diskLabel->setWordWrap(true);

    auto *diskBox = new QGroupBox(QStringLiteral("Write to disk"));
    auto *diskForm = new QFormLayout;
    diskForm->addRow(QStringLiteral("Folder"), folderEdit);
    diskForm->addRow(QStringLiteral("Volumes"), volumesEdit);
    auto *diskButtons = new QHBoxLayout;
    diskButtons->addStretch(1);
    diskButtons->addWidget(diskStartButton);
    diskButtons->addWidget(diskStopButton);
    auto *diskLayout = new QVBoxLayout(diskBox);
    diskLayout->addLayout(diskForm);
    diskLayout->addLayout(diskButtons);
    diskLayout->addWidget(diskLabel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(grabBox);
    layout->addWidget(diskBox);
    layout->addStretch(1);

    // The frame count and trigger position are read at the click. The panel marks itself grabbing
    // only when showGrabStarted is called.
    connect(grabButton, &QPushButton::clicked, this, [this] {
        emit grabRequested(uint32_t(framesSpin->value()), uint32_t(triggerSpin->value()));
    });
    connect(grabStopButton, &QPushButton::clicked, this, &RecordPanel::grabStopRequested);
    connect(diskStartButton, &QPushButton::clicked, this, [this] {
        // Both fields are trimmed and the volumes uppercased, so " de " goes out as "DE". An empty
        // field is sent empty.
        emit diskStartRequested(folderEdit->text().trimmed(), volumesEdit->text().trimmed().toUpper());
    });
    connect(diskStopButton, &QPushButton::clicked, this, &RecordPanel::diskStopRequested);
    // The camera starts closed, so all four buttons start disabled.
    updateButtons();
}

void RecordPanel::updateButtons()
{
    // A grab and a disk recording exclude each other. Either start needs an open camera with
    // neither job running, and each stop is enabled only while its own job runs.
    grabButton->setEnabled(cameraOpen && !grabbing && !recording);
    grabStopButton->setEnabled(cameraOpen && grabbing);
    diskStartButton->setEnabled(cameraOpen && !grabbing && !recording);
    diskStopButton->setEnabled(cameraOpen && recording);
}

void RecordPanel::setCameraOpen(bool open)
{
    cameraOpen = open;
    // Closing the camera clears both running flags, so nothing stays marked as running.
    if (!open) {
        grabbing = false;
        recording = false;
    }
    updateButtons();
}

void RecordPanel::showGrabStarted(uint32_t frames)
{
    grabbing = true;
    // The progress range is the frame count asked for, and showGrabState moves the bar within it.
    grabProgress->setRange(0, int(frames));
    grabProgress->setValue(0);
    grabLabel->setText(QStringLiteral("Recording %1 frames...").arg(frames));
    updateButtons();
}

void RecordPanel::showGrabState(const GrabState &g)
{
    // QProgressBar ignores values outside its range, so framesRecorded is clamped to the maximum
    // and an overrun still shows a full bar.
    grabProgress->setValue(int(std::min<uint32_t>(g.framesRecorded, uint32_t(grabProgress->maximum()))));
    grabLabel->setText(QStringLiteral("%1 frames recorded; trigger position %2, trigger frame %3 at %4 ms")
                           .arg(g.framesRecorded)
                           .arg(g.triggerPosition)
                           .arg(g.triggerFrame)
                           .arg(g.triggerTimeMs));
}

void RecordPanel::showGrabStopped(uint32_t frames)
{
    grabbing = false;
    // The bar is shown full on stop, whatever the last reported count was.
    grabProgress->setValue(grabProgress->maximum());
    grabLabel->setText(QStringLiteral("%1 frames in camera memory: play them back below the image.").arg(frames));
    updateButtons();
}

void RecordPanel::showGrabFailed()
{
    grabbing = false;
    // A failure empties the bar, and the label keeps its last text.
    grabProgress->setValue(0);
    updateButtons();
}

void RecordPanel::showDiskStarted(const QString &folder)
{
    recording = true;
    diskLabel->setText(QStringLiteral("Recording to %1 ...").arg(folder));
    updateButtons();
}

void RecordPanel::showDiskState(const arvex::DiskProgress &progress)
{
    diskLabel->setText(diskProgressText(progress));
    // Any state other than 0 ("recording") means the recording has ended, so the buttons are freed
    // without waiting for showDiskStopped.
    if (progress.state() != 0) {
        recording = false;
        updateButtons();
    }
}

void RecordPanel::showDiskStopped(const arvex::DiskProgress &progress)
{
    recording = false;
    // The final progress is shown with a "Stopped:" prefix, in the same wording as during
    // recording.
    diskLabel->setText(QStringLiteral("Stopped: %1").arg(diskProgressText(progress)));
    updateButtons();
}

void RecordPanel::showDiskFailed()
{
    // The disk label keeps its last text; only the flag and buttons change.
    recording = false;
    updateButtons();
}
