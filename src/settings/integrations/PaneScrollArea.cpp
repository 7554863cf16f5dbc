#include "settings/integrations/PaneScrollArea.h"

#include "chat/ChatPanelCard.h"
#include "theme/ThemeManager.h"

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
    // The same slim scroll bar as the chat's.
    ChatPanelCard::styleScrollBar(this);
}
