#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

// A small indeterminate progress indicator: a spinning arc, drawn in a colour the owner chooses.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(int diameter = 16, QWidget* parent = nullptr);

    // Asked on every frame; the faded foreground when unset.
    std::function<QColor()> color;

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
    QVariantAnimation m_spin;
};
