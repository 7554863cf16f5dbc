#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

// A switch-style toggle tinted with the theme's accent colour: a rounded track with a round
// knob that slides to the trailing end when on.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    // Sets the state without an animation and without the toggled signal's side effects on
    // the knob (it jumps).
    void setCheckedImmediately(bool checked);

    QSize sizeHint() const override { return QSize(38, 22); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;
    void changeEvent(QEvent* event) override;

private:
    QVariantAnimation m_knob;
    qreal m_position = 0; // 0 off, 1 on
};
