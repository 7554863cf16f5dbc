#pragma once

// Moves the pointer into or out of a widget, as far as the widget can tell.

#include <QApplication>
#include <QEnterEvent>
#include <QWidget>

inline void hover(QWidget* widget, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}
