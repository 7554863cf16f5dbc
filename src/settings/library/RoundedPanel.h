#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class QPainter;

// A container drawn as a rounded rectangle: a fill and an optional outline inside its edge, both
// read from the theme on every paint. Its children are laid out by whatever layout it is given.
class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    explicit RoundedPanel(QWidget* parent = nullptr);

    void setFill(std::function<QColor()> fill);
    void setCornerRadius(std::function<qreal()> radius);
    void setStroke(std::function<QColor()> color, qreal width);

    QColor fillColor() const;
    qreal cornerRadius() const;

    // Fills a rounded rectangle and strokes its outline just inside the edge (no outline when the
    // width is 0).
    static void paintShape(QPainter& painter, const QRectF& box, qreal radius, const QColor& fill,
                           const QColor& stroke = QColor(), qreal strokeWidth = 0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QColor()> m_fill;
    std::function<qreal()> m_radius;
    std::function<QColor()> m_stroke;
    qreal m_strokeWidth = 0;
};
