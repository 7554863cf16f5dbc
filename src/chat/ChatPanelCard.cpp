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
    painter.setBrush(Qt::NoBrush);
    // The faint outline is made for areas floating over the desktop. On an opaque panel of the
    // same colour it would be all that parts them: there they get the window's edge instead.
    const bool floating = WindowBackground::isSeeThrough(this);
    const qreal width = floating ? outlineWidth : 1.0;
    painter.setPen(QPen(floating ? outlineColor() : WindowBackground::edgeColor(theme), width));
    const qreal inset = width / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
}
