// The bar under the image: live on and off, the frame slider with play and
// pause for a memory recording or a raw file, and the zoom buttons.
#ifndef ARVEX_VIEWER_PLAYBACKBAR_H
#define ARVEX_VIEWER_PLAYBACKBAR_H

#include <QWidget>

#include <cstdint>

class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;

class PlaybackBar : public QWidget
{
    Q_OBJECT

public:
    explicit PlaybackBar(QWidget *parent = nullptr);

    void setLiveAvailable(bool available);
    void setLive(bool on);  // without emitting
    bool live() const;
    // Frames to play (0: none; the slider is off).
    void setFrameCount(uint32_t frames);
    uint32_t frameCount() const { return frames; }
    void setIndex(uint32_t index);  // moves the slider, emits frameChosen
    uint32_t index() const;
    // The frame asked for arrived (or failed): play may move on.
    void frameArrived();
    void setPlaying(bool on);
    void showZoom(double zoom);

signals:
    void liveToggled(bool on);
    void frameChosen(uint32_t index);
    void fitRequested();
    void oneToOneRequested();

private:
    void step();
    void showIndex();

    QPushButton *liveButton;
    QPushButton *playButton;
    QSlider *slider;
    QLabel *indexLabel;
    QSpinBox *rateSpin;
    QPushButton *fitButton;
    QPushButton *oneButton;
    QLabel *zoomLabel;
    QTimer *playTimer;
    uint32_t frames = 0;
    bool waiting = false;  // a frame was asked for and has not arrived
};

#endif
