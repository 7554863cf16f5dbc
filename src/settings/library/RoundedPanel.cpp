#include "settings/library/RoundedPanel.h"

#include "theme/ThemeManager.h"

#include <QPainter>
#include <QPainterPath>

RoundedPanel::RoundedPanel(QWidget* parent) : QWidget(parent) {
    connect(&ThemeManager::shared(), &ThemeManager::changed, this, qOverload<>(&QWidget::update));
}

void RoundedPanel::setFill(std::function<QColor()> fill) {
    m_fill = std::move(fill);
    update();
}

void RoundedPanel::setCornerRadius(std::function<qreal()> radius) {
    m_radius = std::move(radius);
    update();
}

void RoundedPanel::setStroke(std::function<QColor()> color, qreal width) {
    m_stroke = std::move(color);
    m_strokeWidth = width;
    update();
}

QColor RoundedPanel::fillColor() const {
    return m_fill ? m_fill() : QColor(Qt::transparent);
}

qreal RoundedPanel::cornerRadius() const {
    return m_radius ? qMax<qreal>(0, m_radius()) : 0;
}

void RoundedPanel::paintShape(QPainter& painter, const QRectF& box, qreal radius,
                              const QColor& fill, const QColor& stroke, qreal strokeWidth) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(box, radius, radius);
        painter.fillPath(path, fill);
    }
    if (strokeWidth > 0 && stroke.isValid()) {
        const qreal inset = strokeWidth / 2;
        painter.setPen(QPen(stroke, strokeWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius, radius);
    }
    painter.restore();
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintShape(p, QRectF(rect()), cornerRadius(), fillColor(), m_stroke ? m_stroke() : QColor(),
               m_strokeWidth);
}
