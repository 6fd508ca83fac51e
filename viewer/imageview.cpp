// Painting, zoom and pan of the image area.
#include "imageview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

ImageView::ImageView(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(160, 120);
    setCursor(Qt::CrossCursor);
}

void ImageView::setImage(const QImage &image)
{
    const bool newSize = image.size() != shown.size();
    shown = image;
    if (newSize) {
        if (fit || shown.isNull())
            applyFit();
        else
            origin = QPointF((width() - shown.width() * scale) / 2, (height() - shown.height() * scale) / 2);
    }
    update();
    if (lastMouse.x() >= 0)
        reportHover(lastMouse);
}

void ImageView::clear()
{
    shown = QImage();
    update();
    emit hovered(QPoint(-1, -1));
}

void ImageView::applyFit()
{
    fit = true;
    if (shown.isNull()) {
        setScale(1);
        return;
    }
    const double s = std::min(double(width()) / shown.width(), double(height()) / shown.height());
    setScale(std::clamp(s, kMinZoom, kMaxZoom));
    origin = QPointF((width() - shown.width() * scale) / 2, (height() - shown.height() * scale) / 2);
}

void ImageView::setScale(double value)
{
    if (value == scale)
        return;
    scale = value;
    emit zoomChanged(scale);
}

void ImageView::zoomToFit()
{
    applyFit();
    update();
}

void ImageView::zoomOneToOne()
{
    fit = false;
    const QPointF centre(width() / 2.0, height() / 2.0);
    zoomBy(1.0 / scale, centre);
}

void ImageView::zoomBy(double factor, QPointF anchor)
{
    const double next = std::clamp(scale * factor, kMinZoom, kMaxZoom);
    // The image point under the anchor stays under it.
    origin = anchor - (anchor - origin) * (next / scale);
    fit = false;
    setScale(next);
    update();
    if (lastMouse.x() >= 0)
        reportHover(lastMouse);
}

QPoint ImageView::imagePixel(QPointF at) const
{
    const QPointF p = (at - origin) / scale;
    return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
}

void ImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x14, 0x13, 0x13));
    if (shown.isNull())
        return;
    const QRectF target(origin, QSizeF(shown.width() * scale, shown.height() * scale));
    painter.drawImage(target, shown);
    painter.setPen(QColor(0x3A, 0x39, 0x39));
    painter.drawRect(target.adjusted(-1, -1, 0, 0));
}

void ImageView::resizeEvent(QResizeEvent *)
{
    if (fit)
        applyFit();
}

void ImageView::wheelEvent(QWheelEvent *event)
{
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        zoomBy(std::pow(1.25, steps), event->position());
    event->accept();
}

void ImageView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        dragging = true;
        dragFrom = event->localPos();
        setCursor(Qt::ClosedHandCursor);
    }
}

void ImageView::mouseMoveEvent(QMouseEvent *event)
{
    lastMouse = event->localPos();
    if (dragging) {
        origin += event->localPos() - dragFrom;
        dragFrom = event->localPos();
        fit = false;
        update();
    }
    reportHover(lastMouse);
}

void ImageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        dragging = false;
        setCursor(Qt::CrossCursor);
    }
}

void ImageView::leaveEvent(QEvent *)
{
    lastMouse = QPointF(-1, -1);
    emit hovered(QPoint(-1, -1));
}

void ImageView::reportHover(QPointF at)
{
    const QPoint p = imagePixel(at);
    const bool inside = !shown.isNull() && p.x() >= 0 && p.y() >= 0 && p.x() < shown.width() &&
                        p.y() < shown.height();
    emit hovered(inside ? p : QPoint(-1, -1));
}
