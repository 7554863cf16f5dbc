#include "settings/integrations/ToggleSwitch.h"

#include "settings/integrations/PaneColors.h"
#include "theme/ThemeManager.h"

#include <QPainter>
#include <QPainterPath>

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
    m_knob.setDuration(150);
    m_knob.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_knob, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_position = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        m_knob.stop();
        if (!isVisible()) {
            m_position = on ? 1 : 0;
            update();
            return;
        }
        m_knob.setStartValue(m_position);
        m_knob.setEndValue(on ? 1.0 : 0.0);
        m_knob.start();
    });
    connect(&ThemeManager::shared(), &ThemeManager::changed, this, qOverload<>(&QWidget::update));
}

QSize ToggleSwitch::sizeHint() const {
    return QSize(36, 20);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.5);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    const QColor off = PaneColors::foreground(PaneColors::isDarkBackground() ? 0.22 : 0.16);
    const QColor on = PaneColors::accent();
    QColor fill;
    fill.setRgbF(off.redF() + (on.redF() - off.redF()) * float(m_position),
                 off.greenF() + (on.greenF() - off.greenF()) * float(m_position),
                 off.blueF() + (on.blueF() - off.blueF()) * float(m_position),
                 off.alphaF() + (on.alphaF() - off.alphaF()) * float(m_position));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);

    const qreal knob = track.height() - 4;
    const qreal x = track.left() + 2 + (track.width() - 4 - knob) * m_position;
    const QRectF knobRect(x, track.top() + 2, knob, knob);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(knobRect.translated(0, 0.5));
    p.setBrush(Qt::white);
    p.drawEllipse(knobRect);
}
