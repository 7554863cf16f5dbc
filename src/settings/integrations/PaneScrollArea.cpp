#include "settings/integrations/PaneScrollArea.h"

#include "theme/ThemeManager.h"
#include "theme/ThinScrollBar.h"

PaneScrollArea::PaneScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    connect(&ThemeManager::shared(), &ThemeManager::changed, this, &PaneScrollArea::applyTheme);
    applyTheme();
}

void PaneScrollArea::applyTheme() {
    ThinScrollBar::apply(this);
}
