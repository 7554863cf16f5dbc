#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

// The small indeterminate progress indicator of the settings, the panels and the busy buttons: a
// spinning arc, drawn in a colour the owner chooses. It only runs while shown, on Qt's animation
// clock.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    // The arc's turn, once every 900 ms, repainting its widget on every frame. It runs while it is
    // on and the widget is shown; widgets that draw the arc themselves hold one.
    class Spin : public QVariantAnimation {
    public:
        explicit Spin(QWidget* widget);
        void setOn(bool on);
        qreal angle() const { return currentValue().toReal(); }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        void follow();

        QWidget* m_widget;
        bool m_on = false;
    };

    explicit BusyIndicator(int diameter = 16, QWidget* parent = nullptr);

    void setDiameter(int diameter);
    // Asked on every frame; the faded foreground when unset.
    void setColor(std::function<QColor()> color);

    bool isSpinning() const { return m_spin.state() == QAbstractAnimation::Running; }

    // Draws one frame of the arc, turned by `angle` degrees, centred in rect.
    static void paint(QPainter& painter, const QRectF& rect, const QColor& color, qreal angle);

    QSize sizeHint() const override { return QSize(m_diameter, m_diameter); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_diameter;
    std::function<QColor()> m_color;
    Spin m_spin;
};
