#pragma once

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QScrollBar>

// Scrolls `area` from the top to the end a screen at a time, as a reader would, letting the
// event loop handle each step: a view that makes its parts as they come near makes every part
// once.
inline void readThrough(QAbstractScrollArea* area) {
    QScrollBar* bar = area->verticalScrollBar();
    for (int value = 0;; value += bar->pageStep()) {
        bar->setValue(value);
        QCoreApplication::processEvents();
        if (value >= bar->maximum())
            break;
    }
}
