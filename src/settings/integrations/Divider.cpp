#include "settings/integrations/Divider.h"

#include "settings/integrations/PaneColors.h"
#include "theme/ThemeManager.h"

#include <QPainter>

Divider::Divider(qreal opacity, QWidget* parent) : QWidget(parent), m_opacity(opacity) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&ThemeManager::shared(), &ThemeManager::changed, this, qOverload<>(&QWidget::update));
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), PaneColors::foreground(m_opacity));
}
