// The histogram of the frame shown and the display levels: automatic from
// the histogram, the full range, or black and white points of the user's
// (typed, or dragged on the histogram).
#ifndef ARVEX_VIEWER_LEVELSPANEL_H
#define ARVEX_VIEWER_LEVELSPANEL_H

#include "levels.h"

#include <QWidget>

class HistogramView;
class QComboBox;
class QLabel;
class QSpinBox;

class LevelsPanel : public QWidget
{
    Q_OBJECT

public:
    explicit LevelsPanel(QWidget *parent = nullptr);

    LevelsMode mode() const;
    Levels manualLevels() const;
    void setMode(LevelsMode mode);
    void setManualLevels(Levels levels);
    // The frame's histogram and the levels it is shown with; `applies`
    // false for 8-bit samples, shown as they are.
    void showFrame(const Histogram &histogram, Levels levels, bool applies);
    void clear();

signals:
    void levelsChanged();

private:
    HistogramView *histogram;
    QComboBox *modeCombo;
    QSpinBox *blackSpin;
    QSpinBox *whiteSpin;
    QLabel *noteLabel;
};

#endif
