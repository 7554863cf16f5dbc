#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

// A switch-style toggle: a capsule filled with the accent colour while on and a faint grey while
// off, with a white knob that slides between the ends.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation m_knob;
    qreal m_position = 0; // 0 off … 1 on
};
