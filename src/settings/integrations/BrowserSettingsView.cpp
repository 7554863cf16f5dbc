#include "settings/integrations/BrowserSettingsView.h"

BrowserSettingsView::BrowserSettingsView(WebSocketManager* wsManager, QWidget* parent) : QWidget(parent) {
    Q_UNUSED(wsManager);
}
