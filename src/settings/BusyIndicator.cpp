#include "settings/BusyIndicator.h"

#include "theme/Theme.h"

#include <QPainter>
#include <QtMath>

BusyIndicator::BusyIndicator(int diameter, QWidget* parent)
    : QWidget(parent), m_diameter(diameter) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spin.setStartValue(0.0);
    m_spin.setEndValue(360.0);
    m_spin.setDuration(900);
    m_spin.setLoopCount(-1);
    connect(&m_spin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void BusyIndicator::setDiameter(int diameter) {
    m_diameter = diameter;
    setFixedSize(diameter, diameter);
    update();
}

void BusyIndicator::setColor(std::function<QColor()> color) {
    m_color = std::move(color);
    update();
}

void BusyIndicator::paint(QPainter& painter, const QRectF& rect, const QColor& color, qreal angle) {
    const qreal side = qMin(rect.width(), rect.height());
    const qreal pen = qMax<qreal>(1.5, side / 8);
    const QRectF ring(rect.center().x() - side / 2 + pen / 2,
                      rect.center().y() - side / 2 + pen / 2, side - pen, side - pen);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    QColor track = color;
    track.setAlphaF(float(color.alphaF() * 0.25));
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(ring);
    painter.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(ring, qRound(-angle * 16), 100 * 16);
    painter.restore();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), m_color ? m_color() : Theme::foreground(0.6),
          m_spin.currentValue().toReal());
}

void BusyIndicator::showEvent(QShowEvent* event) {
    m_spin.start();
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    m_spin.stop();
    QWidget::hideEvent(event);
}
