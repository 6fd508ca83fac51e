// Drawing the histogram and dragging its black and white markers.
#include "histogramview.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
const QColor kBackground(0x14, 0x13, 0x13);
const QColor kBars(0xFF, 0xAA, 0x34);
const QColor kOutside(0, 0, 0, 110);
const QColor kMarker(0xE0, 0xE0, 0xE0);
const QColor kText(0xC0, 0xC0, 0xC0);
}  // namespace

HistogramView::HistogramView(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(90);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void HistogramView::setHistogram(const Histogram &histogram, Levels l, bool showMarkers)
{
    maxValue = histogram.maxValue();
    levels = l;
    markers = showMarkers;
    const size_t count = histogram.counts.size();
    // group is ceil(count / kBins). 65536 values give a group of 64 and 1024 bins; 4096 values
    // give 4 and 1024; 256 values give 1 and 256.
    const size_t group = std::max<size_t>(1, (count + kBins - 1) / kBins);
    bins.assign((count + group - 1) / group, 0);
    for (size_t v = 0; v < count; ++v)
        bins[v / group] += histogram.counts[v];
    update();
}

void HistogramView::clear()
{
    bins.clear();
    // With markers off, presses are ignored until the next setHistogram; maxValue is kept.
    markers = false;
    update();
}

QRectF HistogramView::plotArea() const
{
    // The plot is inset 6 px at the sides and 4 px at the top, leaving 18 px below for the labels.
    return QRectF(6, 4, width() - 12, height() - 22);
}

double HistogramView::xOf(uint32_t value) const
{
    const QRectF a = plotArea();
    // With maxValue 0, every value maps to the left edge, which avoids dividing by zero.
    return a.left() + a.width() * (maxValue ? double(value) / maxValue : 0);
}

uint32_t HistogramView::valueAt(double x) const
{
    const QRectF a = plotArea();
    // Points left or right of the plot clamp to 0 or maxValue.
    const double f = std::clamp((x - a.left()) / a.width(), 0.0, 1.0);
    return uint32_t(std::lround(f * maxValue));
}

void HistogramView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    const QRectF a = plotArea();
    p.setPen(QColor(0x3A, 0x39, 0x39));
    p.drawRect(a.adjusted(-1, -1, 1, 1));
    if (bins.empty())
        return;
    const uint64_t top = *std::max_element(bins.begin(), bins.end());
    // log1p makes a count of 1 nonzero in height while an empty bin stays at zero; each column's
    // height is its log(1+count) over log(1+top).
    const double logTop = std::log1p(double(top));
    // One column per pixel: the largest bin under it, so a narrow peak
    // shows. Filled rectangles: far cheaper for the painter than lines.
    const QRect area = a.toRect();
    const int columns = std::max(1, area.width());
    for (int c = 0; c < columns; ++c) {
        // Column c covers bins from c*n/columns up to (c+1)*n/columns, and at least one bin. With
        // 1024 bins and 300 columns, column 0 covers bins 0 to 2. With fewer bins than columns,
        // neighbouring columns repeat a bin.
        const size_t first = size_t(c) * bins.size() / size_t(columns);
        const size_t last = std::max(first + 1, size_t(c + 1) * bins.size() / size_t(columns));
        uint64_t most = 0;
        for (size_t b = first; b < last && b < bins.size(); ++b)
            most = std::max(most, bins[b]);
        // logTop is 0 only when every bin is empty.
        if (most == 0 || logTop <= 0)
            continue;
        // Any nonzero bin is drawn at least 1 px tall.
        const int h = std::max(1, int(std::lround(area.height() * std::log1p(double(most)) / logTop)));
        p.fillRect(QRect(area.left() + c, area.bottom() + 1 - h, 1, h), kBars);
    }
    p.setPen(kText);
    QFont f = font();
    f.setPointSizeF(8);
    p.setFont(f);
    const QRectF labels(a.left(), a.bottom() + 2, a.width(), 16);
    p.drawText(labels, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("0"));
    p.drawText(labels, Qt::AlignRight | Qt::AlignVCenter, QString::number(maxValue));
    if (!markers)
        return;
    const double xb = xOf(levels.black);
    const double xw = xOf(levels.white);
    // The parts of the plot below black and above white are shaded.
    p.fillRect(QRectF(a.left(), a.top(), xb - a.left(), a.height()), kOutside);
    p.fillRect(QRectF(xw, a.top(), a.right() - xw, a.height()), kOutside);
    p.setPen(QPen(kMarker, 1, Qt::DashLine));
    p.drawLine(QPointF(xb, a.top()), QPointF(xb, a.bottom()));
    p.drawLine(QPointF(xw, a.top()), QPointF(xw, a.bottom()));
    p.setPen(kText);
    p.drawText(labels, Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("black %1  white %2").arg(levels.black).arg(levels.white));
}

void HistogramView::mousePressEvent(QMouseEvent *event)
{
    if (!markers || event->button() != Qt::LeftButton)
        return;
    const double x = event->localPos().x();
    // The press takes whichever marker is nearer, with a tie going to black. Calling
    // mouseMoveEvent then jumps that marker to the pressed point.
    drag = std::abs(x - xOf(levels.black)) <= std::abs(x - xOf(levels.white)) ? Drag::Black : Drag::White;
    mouseMoveEvent(event);
}

void HistogramView::mouseMoveEvent(QMouseEvent *event)
{
    if (drag == Drag::None)
        return;
    const uint32_t v = valueAt(event->localPos().x());
    Levels next = levels;
    if (drag == Drag::Black)
        next.black = std::min(v, levels.white > 0 ? levels.white - 1 : 0);
    else
        next.white = std::max(v, levels.black + 1);
    // Clamping also holds white at or below maxValue.
    next = clampedLevels(next, maxValue);
    // A move that lands on the same value emits nothing.
    if (next != levels) {
        levels = next;
        update();
        emit levelsDragged(levels);
    }
}

// Releasing any button ends the drag.
void HistogramView::mouseReleaseEvent(QMouseEvent *) { drag = Drag::None; }
