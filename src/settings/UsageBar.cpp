#include "settings/UsageBar.h"

#include "settings/CreditsUsage.h"
#include "theme/Theme.h"

#include <QPainter>

UsageBar::UsageBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void UsageBar::setFraction(double fraction) {
    m_fraction = qBound(0.0, fraction, 1.0);
    update();
}

qreal UsageBar::fillWidth() const {
    return CreditsUsage::fullBarWidth * m_fraction;
}

QColor UsageBar::fillColor() const {
    return m_fraction > CreditsUsage::warningFraction ? Theme::red() : Theme::accent();
}

void UsageBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::foreground(0.1));
    p.drawRoundedRect(QRectF(rect()), 2, 2);
    const qreal fill = qMin<qreal>(fillWidth(), width());
    if (fill > 0) {
        p.setBrush(fillColor());
        p.drawRoundedRect(QRectF(0, 0, fill, height()), 2, 2);
    }
}
