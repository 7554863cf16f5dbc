#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <functional>

class QPainter;

// The small indeterminate spinner of the settings: a turning arc in a colour read from the
// theme. It turns only while shown.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    BusyIndicator(int side, std::function<QColor()> color, QWidget* parent = nullptr);

    // Draws the spinner at `angle` degrees into rect; shared with the buttons that show one.
    static void paint(QPainter& painter, const QRectF& rect, const QColor& color, qreal angle);
    // Degrees the spinner has turned by now, so that every spinner turns in step.
    static qreal currentAngle();
    static constexpr int frameIntervalMs = 50;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_side;
    std::function<QColor()> m_color;
    QTimer m_frames;
};
