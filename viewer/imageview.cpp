// Painting, zoom and pan of the image area.
#include "imageview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

ImageView::ImageView(QWidget *parent) : QWidget(parent)
{
    // Tracking is needed so the hovered pixel is reported while no button is held.
    setMouseTracking(true);
    // paintEvent fills the whole rectangle, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(160, 120);
    setCursor(Qt::CrossCursor);
}

QImage ImageView::setImage(QImage image, QSize sourceSize)
{
    if (!sourceSize.isValid())
        sourceSize = image.size();
    const bool newSize = sourceSize != source;
    source = sourceSize;
    // The swap hands back the previous image, which the caller can pass to displayImage as reuse.
    std::swap(shown, image);
    if (newSize) {
        if (fit || shown.isNull())
            applyFit();
        else
            origin = QPointF(std::round((width() - source.width() * scale) / 2),
                             std::round((height() - source.height() * scale) / 2));
    }
    update();
    // A negative x marks the cursor as outside the view; otherwise the pixel under it may now
    // differ, so it is reported again.
    if (lastMouse.x() >= 0)
        reportHover(lastMouse);
    return image;
}

void ImageView::clear()
{
    shown = QImage();
    source = QSize();
    update();
    emit hovered(QPoint(-1, -1));
}

double ImageView::fitScale(QSize size) const
{
    if (size.isEmpty())
        return 1;
    // An 800x600 view and a 4000x3000 image give min(0.2, 0.2) = 0.2, which is then clamped to
    // 1/32..64.
    return std::clamp(std::min(double(width()) / size.width(), double(height()) / size.height()), kMinZoom,
                      kMaxZoom);
}

QSize ImageView::drawnSize(QSize sourceSize) const
{
    const double s = fit ? fitScale(sourceSize) : scale;
    // At a zoom of 1 or more the source size is returned and the painter enlarges. At 0.2, a
    // 4000x3000 source gives 800x600.
    if (s >= 1 || sourceSize.isEmpty())
        return sourceSize;
    return QSize(std::max(1, int(std::lround(sourceSize.width() * s))),
                 std::max(1, int(std::lround(sourceSize.height() * s))));
}

void ImageView::applyFit()
{
    fit = true;
    if (source.isEmpty()) {
        // With no source, the scale resets to 1 and the origin is left as it was.
        setScale(1);
        return;
    }
    setScale(fitScale(source));
    // Whole pixels: an image made at the drawn size is then a plain copy.
    origin = QPointF(std::round((width() - source.width() * scale) / 2),
                     std::round((height() - source.height() * scale) / 2));
}

void ImageView::setScale(double value)
{
    // Comparing exactly means zoomChanged fires only on a real change.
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
    // The factor 1/scale brings the zoom to exactly 1, anchored at the widget's centre.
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
    // floor rather than truncation makes points left of or above the image negative: -0.5 becomes
    // -1, not 0.
    return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
}

void ImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x14, 0x13, 0x13));
    if (shown.isNull())
        return;
    const QRectF target(origin, QSizeF(source.width() * scale, source.height() * scale));
    // When shown already has the target's size and the origin is on whole pixels, the image is
    // copied unscaled; otherwise the painter scales it.
    if (shown.size() == target.size().toSize() && origin == QPointF(origin.toPoint()))
        painter.drawImage(origin.toPoint(), shown);
    else
        painter.drawImage(target, shown);
    painter.setPen(QColor(0x3A, 0x39, 0x39));
    // The border is drawn just outside the image.
    painter.drawRect(target.adjusted(-1, -1, 0, 0));
}

void ImageView::resizeEvent(QResizeEvent *)
{
    if (fit)
        applyFit();
}

void ImageView::wheelEvent(QWheelEvent *event)
{
    // One wheel notch is 120 units and zooms by 1.25. Reverse notches divide, and touchpads can
    // give fractions.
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
        // Any pan leaves fit mode, so a later resize no longer refits.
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
    // The sentinel stops setImage and zoomBy from reporting a pixel while the cursor is away.
    lastMouse = QPointF(-1, -1);
    emit hovered(QPoint(-1, -1));
}

void ImageView::reportHover(QPointF at)
{
    const QPoint p = imagePixel(at);
    // The bounds are those of the source, since shown may be a reduced copy.
    const bool inside = !shown.isNull() && p.x() >= 0 && p.y() >= 0 && p.x() < source.width() &&
                        p.y() < source.height();
    emit hovered(inside ? p : QPoint(-1, -1));
}
