#include "settings/library/ThemedScrollArea.h"

#include "settings/library/LibraryLook.h"
#include "theme/ThemeManager.h"
#include "theme/ThinScrollBar.h"

ThemedScrollArea::ThemedScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setBackgroundRole(QPalette::NoRole);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    applyTheme();
    connect(&ThemeManager::shared(), &ThemeManager::changed, this, &ThemedScrollArea::applyTheme);
}

void ThemedScrollArea::applyTheme() {
    ThinScrollBar::apply(this);
}
