#include "settings/WindowCloseButton.h"

#include "theme/SymbolIcon.h"
#include "theme/Theme.h"

#include <QPainter>

WindowCloseButton::WindowCloseButton(QWidget* parent) : HoverButton(parent) {
    setFixedSize(sizeHint());
    setToolTip(QStringLiteral("Close"));
    setAccessibleName(QStringLiteral("Close"));
}

void WindowCloseButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? Theme::red().darker(115) : Theme::red());
    p.drawEllipse(QRectF(rect()));
    if (isHovered()) {
        const QRectF cross = QRectF(rect()).adjusted(3, 3, -3, -3);
        SymbolIcon::paint(p, cross, QStringLiteral("xmark"), QColor(0, 0, 0, 128));
    }
}
