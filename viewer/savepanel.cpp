// The save panel's widgets.
#include "savepanel.h"

#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

// The constructor builds the widgets into a frame box, a sequence box and one shared message
// label, then calls setFrameCount(0) so the spin ranges and every enabled state start from the
// case of nothing to save.
SavePanel::SavePanel(QWidget *parent) : QWidget(parent)
{
    saveFrameButton = new QPushButton(QStringLiteral("Save frame as PNG..."));
    saveFrameButton->setObjectName(QStringLiteral("saveFrameButton"));
    saveFrameButton->setToolTip(QStringLiteral("The frame shown, with every bit: 16-bit PNG for 9 to 16 bits"));
    fromSpin = new QSpinBox;
    fromSpin->setObjectName(QStringLiteral("sequenceFromSpin"));
    toSpin = new QSpinBox;
    toSpin->setObjectName(QStringLiteral("sequenceToSpin"));
    folderEdit = new QLineEdit(QDir::homePath());
    folderEdit->setObjectName(QStringLiteral("sequenceFolderEdit"));
    browseButton = new QPushButton(QStringLiteral("Browse..."));
    prefixEdit = new QLineEdit(QStringLiteral("frame"));
    prefixEdit->setObjectName(QStringLiteral("sequencePrefixEdit"));
    sequenceButton = new QPushButton(QStringLiteral("Save sequence"));
    sequenceButton->setObjectName(QStringLiteral("sequenceButton"));
    cancelButton = new QPushButton(QStringLiteral("Cancel"));
    cancelButton->setObjectName(QStringLiteral("sequenceCancelButton"));
    progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("sequenceProgress"));
    // A range of 0 to 1 at value 0 shows an empty bar, where a range of 0 to 0 would make the bar
    // show a busy indicator instead.
    progress->setRange(0, 1);
    progress->setValue(0);
    label = new QLabel;
    label->setObjectName(QStringLiteral("saveLabel"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *frameBox = new QGroupBox(QStringLiteral("Frame"));
    auto *frameLayout = new QVBoxLayout(frameBox);
    frameLayout->addWidget(saveFrameButton);

    auto *sequenceBox = new QGroupBox(QStringLiteral("PNG sequence of recorded frames"));
    auto *form = new QFormLayout;
    auto *range = new QHBoxLayout;
    range->addWidget(fromSpin, 1);
    range->addWidget(new QLabel(QStringLiteral("to")));
    range->addWidget(toSpin, 1);
    form->addRow(QStringLiteral("Frames"), range);
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(folderEdit, 1);
    folderRow->addWidget(browseButton);
    form->addRow(QStringLiteral("Folder"), folderRow);
    form->addRow(QStringLiteral("Name"), prefixEdit);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(progress, 1);
    buttons->addWidget(sequenceButton);
    buttons->addWidget(cancelButton);
    auto *sequenceLayout = new QVBoxLayout(sequenceBox);
    sequenceLayout->addLayout(form);
    sequenceLayout->addLayout(buttons);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(frameBox);
    layout->addWidget(sequenceBox);
    layout->addWidget(label);
    layout->addStretch(1);

    connect(saveFrameButton, &QPushButton::clicked, this, &SavePanel::saveFrameRequested);
    // Cancelling the dialog returns an empty string, which leaves the folder already typed
    // untouched.
    connect(browseButton, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Folder for the PNG files"),
                                                              folderEdit->text());
        if (!dir.isEmpty())
            folderEdit->setText(dir);
    });
    // The name must not hold a slash because it goes into each file name inside the folder, and
    // the folder must already exist because nothing here creates it. Bad input only sets the label
    // and emits nothing.
    connect(sequenceButton, &QPushButton::clicked, this, [this] {
        const QString prefix = prefixEdit->text().trimmed();
        const QString folder = folderEdit->text().trimmed();
        if (prefix.isEmpty() || prefix.contains(QLatin1Char('/')) || folder.isEmpty() ||
            !QDir(folder).exists()) {
            label->setText(QStringLiteral("Name an existing folder and a file name without \"/\"."));
            return;
        }
        if (toSpin->value() < fromSpin->value()) {
            label->setText(QStringLiteral("The range ends before it starts."));
            return;
        }
        // running is set before updateButtons, so Save, both spins and Cancel switch over at once
        // and stay that way until showFinished clears the flag.
        running = true;
        // The bar counts files, both ends included: frames 3 to 7 give a range of 0 to 5.
        progress->setRange(0, toSpin->value() - fromSpin->value() + 1);
        progress->setValue(0);
        label->setText(QStringLiteral("Saving..."));
        updateButtons();
        emit sequenceRequested(uint32_t(fromSpin->value()), uint32_t(toSpin->value()), folder, prefix);
    });
    connect(cancelButton, &QPushButton::clicked, this, &SavePanel::cancelRequested);
    setFrameCount(0);
}

// Save frame depends only on whether a frame is shown. The sequence controls need at least one
// frame and no run under way. Cancel is enabled only while a run is on.
void SavePanel::updateButtons()
{
    saveFrameButton->setEnabled(frameShown);
    sequenceButton->setEnabled(frames > 0 && !running);
    fromSpin->setEnabled(frames > 0 && !running);
    toSpin->setEnabled(frames > 0 && !running);
    cancelButton->setEnabled(running);
}

void SavePanel::setFrameShown(bool shown)
{
    frameShown = shown;
    updateButtons();
}

void SavePanel::setFrameCount(uint32_t count)
{
    frames = count;
    // The spins hold frame indices from 0 to count minus 1. For example, 100 frames give 0 to 99
    // with "to" moved to 99. With no frames both spins are held at 0 and disabled, since frames is
    // 0.
    const int last = count ? int(count - 1) : 0;
    fromSpin->setRange(0, last);
    toSpin->setRange(0, last);
    toSpin->setValue(last);
    updateButtons();
}

// The range is set again from each report's total, so the bar follows the worker's own count
// rather than the range set when Save was clicked.
void SavePanel::showProgress(uint32_t done, uint32_t total)
{
    progress->setRange(0, int(total));
    progress->setValue(int(done));
    label->setText(QStringLiteral("%1 of %2 files written").arg(done).arg(total));
}

// The run ends whatever the outcome. An incomplete run empties the bar and shows the text as
// given; a complete run leaves the bar full and puts "Saved" before the text.
void SavePanel::showFinished(bool complete, const QString &text)
{
    running = false;
    if (!complete)
        progress->setValue(0);
    label->setText(complete ? QStringLiteral("Saved %1").arg(text) : text);
    updateButtons();
}

// Only the label changes here; running and the buttons stay as they were.
void SavePanel::showSaved(const QString &path)
{
    label->setText(QStringLiteral("Saved %1").arg(QDir::toNativeSeparators(path)));
}
