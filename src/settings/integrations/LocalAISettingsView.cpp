#include "settings/integrations/LocalAISettingsView.h"

LocalAISettingsView::LocalAISettingsView(WebSocketManager* wsManager, QWidget* parent) : QWidget(parent) {
    Q_UNUSED(wsManager);
}
