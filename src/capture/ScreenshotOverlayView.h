#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

// The full-screen overlay of a region capture: a crosshair over the screen as it is, the dragged
// rectangle with its size below it, Escape to cancel. Shows the screen as it was when the capture
// began, so it looks see-through without a compositor.
class ScreenshotOverlayView : public QWidget {
    Q_OBJECT
public:
    explicit ScreenshotOverlayView(const QImage& background, QWidget* parent = nullptr);

    // The finished rectangle in the view's coordinates.
    std::function<void(QRectF)> onRegionSelected;
    std::function<void()> onCancelled;

    // The rectangle two corners span, whichever way the drag went.
    static QRectF normalizedRect(QPointF a, QPointF b);
    // "640 × 480": each side truncated toward zero.
    static QString sizeLabel(QRectF rect);
    // Where the size label goes: just below the rectangle, flush with its right edge; absent when
    // it would not fit above the bottom of a view `viewHeight` high.
    static std::optional<QRectF> labelBox(QRectF rect, QSizeF textSize, qreal viewHeight);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_background;
    std::optional<QPointF> m_selectionStart;
    std::optional<QPointF> m_selectionEnd;
    bool m_isSelecting = false;
};
