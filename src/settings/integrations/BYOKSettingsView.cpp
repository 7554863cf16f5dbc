#include "settings/integrations/BYOKSettingsView.h"

BYOKSettingsView::BYOKSettingsView(WebSocketManager* wsManager, QWidget* parent) : QWidget(parent) {
    Q_UNUSED(wsManager);
}
