#include "settings/integrations/MCPSettingsContentView.h"

MCPSettingsContentView::MCPSettingsContentView(WebSocketManager* wsManager, QWidget* parent) : QWidget(parent) {
    Q_UNUSED(wsManager);
}
