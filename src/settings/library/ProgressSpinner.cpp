#include "settings/library/ProgressSpinner.h"

#include "settings/library/LibraryLook.h"

#include <QPainter>
#include <QtMath>

ProgressSpinner::ProgressSpinner(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(90);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokes;
        update();
    });
}

void ProgressSpinner::setDiameter(int diameter) {
    m_diameter = diameter;
    updateGeometry();
    update();
}

void ProgressSpinner::setColor(std::function<QColor()> color) {
    m_color = std::move(color);
    update();
}

QSize ProgressSpinner::sizeHint() const {
    return QSize(m_diameter, m_diameter);
}

void ProgressSpinner::showEvent(QShowEvent* event) {
    m_timer.start();
    QWidget::showEvent(event);
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
    m_timer.stop();
    QWidget::hideEvent(event);
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(qMin(width(), height()), m_diameter);
    const QColor base = m_color ? m_color() : LibraryLook::text();
    QPen pen(base, qMax<qreal>(1.5, side / 9.0), Qt::SolidLine, Qt::RoundCap);
    p.translate(QRectF(rect()).center());
    for (int i = 0; i < spokes; ++i) {
        // The spoke at m_step is brightest; the others fade behind it.
        const int age = (m_step - i + spokes) % spokes;
        QColor color = base;
        color.setAlphaF(base.alphaF() * (1.0 - 0.75 * age / (spokes - 1)));
        pen.setColor(color);
        p.setPen(pen);
        const qreal angle = 2 * M_PI * i / spokes - M_PI / 2;
        const QPointF direction(qCos(angle), qSin(angle));
        p.drawLine(direction * side * 0.24, direction * side * 0.45);
    }
}
