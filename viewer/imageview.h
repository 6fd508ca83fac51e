// The image area: zoom to fit, 1:1 or by the mouse wheel around the cursor,
// pan by dragging, and the image pixel under the cursor.
#ifndef ARVEX_VIEWER_IMAGEVIEW_H
#define ARVEX_VIEWER_IMAGEVIEW_H

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QWidget>

class ImageView : public QWidget
{
    Q_OBJECT

public:
    explicit ImageView(QWidget *parent = nullptr);

    // `image` stands for a picture of `sourceSize` (invalid: its own size),
    // drawn at the view's zoom; an image already at that drawn size
    // (drawnSize) is blitted as it is. Keeps zoom and position while the
    // source size stays; a new size is fitted when the view fits. Returns
    // the image shown before, for reuse.
    QImage setImage(QImage image, QSize sourceSize = QSize());
    const QImage &image() const { return shown; }
    QSize sourceSize() const { return source; }
    // The size a picture of `sourceSize` is drawn at now: smaller than the
    // source when zoomed out, else the source's (enlarging is the painter's).
    QSize drawnSize(QSize sourceSize) const;
    void clear();

    void zoomToFit();
    void zoomOneToOne();
    // `factor` around `anchor` (widget coordinates).
    void zoomBy(double factor, QPointF anchor);
    double zoom() const { return scale; }
    bool fitting() const { return fit; }
    // The image pixel under a widget point (may lie outside the image).
    QPoint imagePixel(QPointF widgetPoint) const;

    static constexpr double kMinZoom = 1.0 / 32;
    static constexpr double kMaxZoom = 64;

signals:
    void hovered(const QPoint &pixel);  // image coordinates; (-1, -1) off the image
    void zoomChanged(double zoom);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void applyFit();
    double fitScale(QSize size) const;
    void setScale(double value);
    void reportHover(QPointF at);

    QImage shown;
    QSize source;
    double scale = 1;
    QPointF origin;  // widget position of the image's top-left corner
    bool fit = true;
    bool dragging = false;
    QPointF dragFrom;
    QPointF lastMouse{-1, -1};
};

#endif
