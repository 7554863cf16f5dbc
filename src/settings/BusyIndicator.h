#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

// The small indeterminate progress indicator of the settings and the panels: a spinning arc,
// drawn in a colour the owner chooses. It only runs while shown.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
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
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    std::function<QColor()> m_color;
    QVariantAnimation m_spin;
};
