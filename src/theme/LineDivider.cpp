#include "theme/LineDivider.h"

#include "theme/Theme.h"

#include <QPainter>

LineDivider::LineDivider(qreal opacity, Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), m_opacity(opacity) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LineDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::foreground(m_opacity));
}
