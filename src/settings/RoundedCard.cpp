#include "settings/RoundedCard.h"

#include "theme/ThemeManager.h"

#include <QPainter>

RoundedCard::RoundedCard(std::function<Look()> look, QWidget* parent)
    : QWidget(parent), m_look(std::move(look)) {
    connect(&ThemeManager::shared(), &ThemeManager::changed, this, qOverload<>(&QWidget::update));
}

void RoundedCard::setLook(std::function<Look()> look) {
    m_look = std::move(look);
    update();
}

void RoundedCard::paintEvent(QPaintEvent*) {
    const Look look = m_look();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool outlined =
        look.outline.isValid() && look.outline.alpha() > 0 && look.outlineWidth > 0;
    const qreal inset = outlined ? look.outlineWidth / 2 : 0;
    const QRectF bounds = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const qreal radius =
        qBound<qreal>(0, look.radius - inset, qMin(bounds.width(), bounds.height()) / 2);
    p.setBrush(look.fill);
    p.setPen(outlined ? QPen(look.outline, look.outlineWidth) : QPen(Qt::NoPen));
    p.drawRoundedRect(bounds, radius, radius);
}
