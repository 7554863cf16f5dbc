#include "theme/BusyIndicator.h"

#include "theme/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QtMath>

BusyIndicator::Spin::Spin(QWidget* widget) : QVariantAnimation(widget), m_widget(widget) {
    setStartValue(0.0);
    setEndValue(360.0);
    setDuration(900);
    setLoopCount(-1);
    connect(this, &QVariantAnimation::valueChanged, widget, qOverload<>(&QWidget::update));
    widget->installEventFilter(this);
}

void BusyIndicator::Spin::setOn(bool on) {
    m_on = on;
    follow();
}

void BusyIndicator::Spin::follow() {
    const bool run = m_on && m_widget->isVisible();
    if (run && state() != Running)
        start();
    else if (!run && state() != Stopped)
        stop();
}

bool BusyIndicator::Spin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_widget && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        follow();
    return QVariantAnimation::eventFilter(watched, event);
}

BusyIndicator::BusyIndicator(int diameter, QWidget* parent)
    : QWidget(parent), m_diameter(diameter), m_spin(this) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spin.setOn(true);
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
    painter.setPen(QPen(Theme::faded(color, 0.25), pen));
    painter.drawEllipse(ring);
    painter.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(ring, qRound(-angle * 16), 100 * 16);
    painter.restore();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), m_color ? m_color() : Theme::foreground(0.6), m_spin.angle());
}
