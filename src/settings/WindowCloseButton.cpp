#include "settings/WindowCloseButton.h"

#include "settings/SettingsTheme.h"
#include "theme/SymbolIcon.h"

#include <QPainter>

WindowCloseButton::WindowCloseButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QStringLiteral("Close"));
    setAccessibleName(QStringLiteral("Close"));
}

void WindowCloseButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? SettingsTheme::red().darker(115) : SettingsTheme::red());
    p.drawEllipse(QRectF(rect()));
    if (m_hovered) {
        const QRectF cross = QRectF(rect()).adjusted(3, 3, -3, -3);
        SymbolIcon::paint(p, cross, QStringLiteral("xmark"), QColor(0, 0, 0, 128));
    }
}

void WindowCloseButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void WindowCloseButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
