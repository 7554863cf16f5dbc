#include "theme/RoundedCard.h"

#include <QPainter>

RoundedCard::Look RoundedCard::sectionLook() {
    return {.fill = Theme::background(0.3),
            .outline = Theme::foreground(0.1),
            .outlineWidth = 0.5,
            .radius = Theme::radius()};
}

RoundedCard::Look RoundedCard::groupLook() {
    return {.fill = Theme::foreground(0.02),
            .outline = Theme::hairline(0.5),
            .outlineWidth = 0.5,
            .radius = Theme::controlRadius()};
}

RoundedCard::Look RoundedCard::noticeLook(Theme::Signal signal) {
    return {.fill = Theme::signalText(signal, 0.1), .radius = Theme::radius() * 0.5};
}

RoundedCard::RoundedCard(std::function<Look()> look, QWidget* parent)
    : QWidget(parent), m_look(std::move(look)) {}

void RoundedCard::paint(QPainter& painter, const QRectF& box, const Look& look) {
    const bool outlined =
        look.outline.isValid() && look.outline.alpha() > 0 && look.outlineWidth > 0;
    if (!outlined && look.fill.alpha() == 0)
        return;
    const qreal inset = outlined ? look.outlineWidth / 2 : 0;
    const QRectF bounds = box.adjusted(inset, inset, -inset, -inset);
    const qreal radius =
        qBound<qreal>(0, look.radius - inset, qMin(bounds.width(), bounds.height()) / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(look.fill);
    painter.setPen(outlined ? QPen(look.outline, look.outlineWidth) : QPen(Qt::NoPen));
    painter.drawRoundedRect(bounds, radius, radius);
    painter.restore();
}

void RoundedCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), m_look());
}
