#pragma once

#include <QSlider>

// A horizontal slider drawn in the theme: a thin track of the text colour, the part before the
// knob in the accent colour, and a white round knob.
class ThemedSlider : public QSlider {
    Q_OBJECT
public:
    explicit ThemedSlider(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static constexpr qreal knobDiameter = 16;
    int valueAt(qreal x) const;
    QRectF grooveRect() const;
};
