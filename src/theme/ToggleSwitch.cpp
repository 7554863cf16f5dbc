#include "theme/ToggleSwitch.h"

#include "theme/Theme.h"

#include <QEvent>
#include <QPainter>

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
    m_knob.setDuration(140);
    m_knob.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_knob, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_position = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_knob.state() == QAbstractAnimation::Running || isVisible()) {
            m_knob.stop();
            m_knob.setStartValue(m_position);
            m_knob.setEndValue(on ? 1.0 : 0.0);
            m_knob.start();
        } else {
            m_position = on ? 1 : 0;
        }
    });
}

void ToggleSwitch::setCheckedImmediately(bool checked) {
    const QSignalBlocker block(this);
    setChecked(checked);
    m_knob.stop();
    m_position = checked ? 1 : 0;
    update();
}

void ToggleSwitch::nextCheckState() {
    setChecked(!isChecked());
}

void ToggleSwitch::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.5);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;

    // Off: a faint track of the text colour; on: the accent colour, blended in as the knob moves.
    const QColor off = Theme::foreground(0.18);
    const QColor on = Theme::accent();
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::mixed(off, on, m_position));
    p.drawRoundedRect(track, radius, radius);
    if (hasFocus()) {
        p.setPen(QPen(Theme::accent(0.6), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius + 0.5,
                          radius + 0.5);
    }

    const qreal inset = 2;
    const qreal knob = track.height() - 2 * inset;
    const qreal x = track.left() + inset + (track.width() - 2 * inset - knob) * m_position;
    const QRectF knobRect(x, track.top() + inset, knob, knob);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(knobRect.translated(0, 0.75));
    // White on the faint track; on the accent, whatever reads there.
    p.setBrush(Theme::mixed(Qt::white, Theme::onAccent(), m_position));
    p.drawEllipse(knobRect);
}
