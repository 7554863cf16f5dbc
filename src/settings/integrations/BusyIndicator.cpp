#include "settings/integrations/BusyIndicator.h"

#include <QDateTime>
#include <QPainter>

BusyIndicator::BusyIndicator(int side, std::function<QColor()> color, QWidget* parent)
    : QWidget(parent), m_side(side), m_color(std::move(color)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(side, side);
    m_frames.setInterval(frameIntervalMs);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

QSize BusyIndicator::sizeHint() const {
    return QSize(m_side, m_side);
}

qreal BusyIndicator::currentAngle() {
    // One turn a second.
    return qreal(QDateTime::currentMSecsSinceEpoch() % 1000) * 0.36;
}

void BusyIndicator::paint(QPainter& painter, const QRectF& rect, const QColor& color, qreal angle) {
    const qreal side = qMin(rect.width(), rect.height());
    const qreal width = qMax<qreal>(1.5, side / 8);
    const QRectF box(rect.center().x() - side / 2 + width / 2,
                     rect.center().y() - side / 2 + width / 2, side - width, side - width);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor track = color;
    track.setAlphaF(track.alphaF() * 0.2f);
    painter.setPen(QPen(track, width));
    painter.drawEllipse(box);
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree, counter-clockwise from three o'clock.
    painter.drawArc(box, int(-angle * 16), 100 * 16);
    painter.restore();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), m_color ? m_color() : palette().color(QPalette::WindowText),
          currentAngle());
}

void BusyIndicator::showEvent(QShowEvent* event) {
    m_frames.start();
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    m_frames.stop();
    QWidget::hideEvent(event);
}
