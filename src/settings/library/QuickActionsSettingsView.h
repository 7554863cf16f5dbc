#pragma once

#include <QWidget>

class WebSocketManager;

// The custom quick-actions settings pane.
class QuickActionsSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit QuickActionsSettingsView(WebSocketManager* wsManager, QWidget* parent = nullptr);
};
