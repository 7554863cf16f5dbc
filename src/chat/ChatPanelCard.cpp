#include "chat/ChatPanelCard.h"

#include "theme/ThemeManager.h"
#include "theme/WindowBackground.h"

#include <QPainter>
#include <QVBoxLayout>

ChatPanelCard::ChatPanelCard(bool outlined, QWidget* parent)
    : QWidget(parent), m_outlined(outlined), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

QColor ChatPanelCard::outlineColor() {
    QColor white(Qt::white);
    white.setAlphaF(0.12f);
    return white;
}

void ChatPanelCard::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::shared();
    const qreal radius = theme.borderRadius();
    QPainter painter(this);
    WindowBackground::paint(painter, this, QRectF(rect()), radius, theme);
    if (!m_outlined)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(outlineColor(), outlineWidth));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = outlineWidth / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
}
