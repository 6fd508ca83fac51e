// The playback bar's widgets and the play timer, which moves on only when
// the frame asked for has arrived, so playing never queues reads.
#include "playbackbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

PlaybackBar::PlaybackBar(QWidget *parent) : QWidget(parent)
{
    liveButton = new QPushButton(QStringLiteral("Live"));
    liveButton->setObjectName(QStringLiteral("liveButton"));
    liveButton->setCheckable(true);
    liveButton->setToolTip(QStringLiteral("Read live images back to back"));
    playButton = new QPushButton(QStringLiteral("Play"));
    playButton->setObjectName(QStringLiteral("playButton"));
    playButton->setCheckable(true);
    slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("frameSlider"));
    // With tracking on, valueChanged fires at every position during a drag, and each position asks
    // for a frame.
    slider->setTracking(true);
    indexLabel = new QLabel;
    indexLabel->setObjectName(QStringLiteral("frameIndexLabel"));
    indexLabel->setMinimumWidth(120);
    rateSpin = new QSpinBox;
    rateSpin->setObjectName(QStringLiteral("playRateSpin"));
    rateSpin->setRange(1, 1000);
    rateSpin->setValue(25);
    rateSpin->setSuffix(QStringLiteral(" fps"));
    rateSpin->setToolTip(QStringLiteral("Playback rate, at most"));
    fitButton = new QPushButton(QStringLiteral("Fit"));
    fitButton->setObjectName(QStringLiteral("fitButton"));
    oneButton = new QPushButton(QStringLiteral("1:1"));
    oneButton->setObjectName(QStringLiteral("oneToOneButton"));
    zoomLabel = new QLabel;
    zoomLabel->setObjectName(QStringLiteral("zoomLabel"));
    zoomLabel->setMinimumWidth(60);
    playTimer = new QTimer(this);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(liveButton);
    layout->addWidget(playButton);
    layout->addWidget(slider, 1);
    layout->addWidget(indexLabel);
    layout->addWidget(rateSpin);
    layout->addSpacing(12);
    layout->addWidget(fitButton);
    layout->addWidget(oneButton);
    layout->addWidget(zoomLabel);

    connect(liveButton, &QPushButton::toggled, this, &PlaybackBar::liveToggled);
    connect(playButton, &QPushButton::toggled, this, &PlaybackBar::setPlaying);
    // Every slider move marks a frame as awaited. step() then holds playback until frameArrived()
    // clears the flag.
    connect(slider, &QSlider::valueChanged, this, [this](int v) {
        showIndex();
        waiting = true;
        emit frameChosen(uint32_t(v));
    });
    connect(rateSpin, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [this](int fps) { playTimer->setInterval(1000 / fps); });
    connect(playTimer, &QTimer::timeout, this, &PlaybackBar::step);
    connect(fitButton, &QPushButton::clicked, this, &PlaybackBar::fitRequested);
    connect(oneButton, &QPushButton::clicked, this, &PlaybackBar::oneToOneRequested);
    playTimer->setInterval(1000 / rateSpin->value());
    // The bar starts with live disabled and unchecked, no frames, the slider off and the label
    // reading "no recording".
    setLiveAvailable(false);
    setFrameCount(0);
}

void PlaybackBar::setLiveAvailable(bool available)
{
    liveButton->setEnabled(available);
    // Live is switched off through setLive, which does not emit liveToggled.
    if (!available)
        setLive(false);
}

void PlaybackBar::setLive(bool on)
{
    const QSignalBlocker block(liveButton);
    liveButton->setChecked(on);
}

bool PlaybackBar::live() const { return liveButton->isChecked(); }

void PlaybackBar::setFrameCount(uint32_t count)
{
    frames = count;
    setPlaying(false);
    {
        // Signals are blocked so that resetting the range and value does not ask for frame 0. A
        // count of 0 still needs a valid range, hence 0..0 with the slider disabled.
        const QSignalBlocker block(slider);
        slider->setRange(0, count ? int(count - 1) : 0);
        slider->setValue(0);
    }
    slider->setEnabled(count > 0);
    // Play and its rate need at least two frames.
    playButton->setEnabled(count > 1);
    rateSpin->setEnabled(count > 1);
    // A frame asked for under the old count is no longer awaited.
    waiting = false;
    showIndex();
}

void PlaybackBar::setIndex(uint32_t index)
{
    // QSlider emits nothing when the value does not change, so asking for the current frame again
    // emits frameChosen directly.
    if (slider->value() == int(index)) {
        waiting = true;
        emit frameChosen(index);  // the same frame again, on purpose
    } else {
        slider->setValue(int(index));
    }
}

uint32_t PlaybackBar::index() const { return uint32_t(slider->value()); }

void PlaybackBar::frameArrived() { waiting = false; }

void PlaybackBar::setPlaying(bool on)
{
    // A press is ignored with fewer than two frames, and the button is unchecked again.
    on = on && frames > 1;
    {
        // Blocked because toggled is connected to this method, and unchecking a refused press
        // would otherwise re-enter it.
        const QSignalBlocker block(playButton);
        playButton->setChecked(on);
        playButton->setText(on ? QStringLiteral("Pause") : QStringLiteral("Play"));
    }
    if (on)
        playTimer->start();
    else
        playTimer->stop();
}

void PlaybackBar::step()
{
    // Ticks that come while a frame is awaited are dropped, not queued, so play never runs faster
    // than frames arrive.
    if (waiting || frames < 2)
        return;
    // Playback wraps to the first frame: with 10 frames, index 9 steps to 0.
    setIndex((index() + 1) % frames);
}

void PlaybackBar::showIndex()
{
    indexLabel->setText(frames ? QStringLiteral("frame %1 of %2").arg(index()).arg(frames)
                               : QStringLiteral("no recording"));
}

void PlaybackBar::showZoom(double zoom)
{
    // Zooms below 10 % get one decimal: 0.05 shows "5.0 %" and 1.5 shows "150 %".
    zoomLabel->setText(QStringLiteral("%1 %").arg(zoom * 100, 0, 'f', zoom < 0.1 ? 1 : 0));
}
