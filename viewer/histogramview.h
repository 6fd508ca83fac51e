// The histogram beside the image: counts on a logarithmic scale, the black
// and white points as markers that can be dragged.
#ifndef ARVEX_VIEWER_HISTOGRAMVIEW_H
#define ARVEX_VIEWER_HISTOGRAMVIEW_H

#include "levels.h"

#include <QWidget>

#include <vector>

class HistogramView : public QWidget
{
    Q_OBJECT

public:
    explicit HistogramView(QWidget *parent = nullptr);

    // `markers`: whether the levels apply (deep samples) and are drawn.
    void setHistogram(const Histogram &histogram, Levels levels, bool markers);
    void clear();
    QSize sizeHint() const override { return {300, 120}; }

    // Bins kept for drawing: the histogram summed down to at most this many.
    static constexpr size_t kBins = 1024;

signals:
    void levelsDragged(Levels levels);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRectF plotArea() const;
    double xOf(uint32_t value) const;
    uint32_t valueAt(double x) const;

    std::vector<uint64_t> bins;
    uint32_t maxValue = 0;
    Levels levels;
    bool markers = false;
    enum class Drag { None, Black, White } drag = Drag::None;
};

#endif
