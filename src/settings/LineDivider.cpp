#include "settings/LineDivider.h"

#include "settings/SettingsTheme.h"
#include "theme/ThemeManager.h"

#include <QPainter>

LineDivider::LineDivider(qreal opacity, Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), m_orientation(orientation) {
    color = [opacity] { return SettingsTheme::foreground(opacity); };
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&ThemeManager::shared(), &ThemeManager::changed, this, qOverload<>(&QWidget::update));
}

void LineDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), color());
}
