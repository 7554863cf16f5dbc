#include "settings/library/QuickActionsSettingsView.h"

QuickActionsSettingsView::QuickActionsSettingsView(WebSocketManager* wsManager, QWidget* parent) : QWidget(parent) {
    Q_UNUSED(wsManager);
}
