#include "settings/library/MemoriesSettingsView.h"

MemoriesSettingsView::MemoriesSettingsView(WebSocketManager* wsManager, QWidget* parent) : QWidget(parent) {
    Q_UNUSED(wsManager);
}
