#include "theme/ScrollArea.h"

#include "theme/ThinScrollBar.h"

#include <QEvent>

ScrollArea::ScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setBackgroundRole(QPalette::NoRole);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    ThinScrollBar::apply(this);
}

QVBoxLayout* ScrollArea::contentLayout() {
    // The column is made on first use: setWidget deletes the widget it replaces, so a column
    // made up front would be lost under an owner that brings its own content.
    if (!m_layout || widget() != m_layout->parentWidget()) {
        auto* column = new QWidget;
        column->setAutoFillBackground(false);
        m_layout = new QVBoxLayout(column);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
        setWidget(column);
    }
    return m_layout;
}

void ScrollArea::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange)
        ThinScrollBar::apply(this);
    QScrollArea::changeEvent(event);
}
