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

bool ScrollArea::eventFilter(QObject* watched, QEvent* event) {
    // QScrollArea::setWidget makes the content fill itself with the desktop palette's window
    // colour, which differs from the window's own background under any preset but System. The
    // content is shown before it is first drawn, whoever handed it over.
    if (watched == widget() && event->type() == QEvent::Show)
        widget()->setAutoFillBackground(false);
    return QScrollArea::eventFilter(watched, event);
}
