#pragma once

#include <QWidget>

class WebSocketManager;

// The own-API-keys section of the General settings pane.
class BYOKSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit BYOKSettingsView(WebSocketManager* wsManager, QWidget* parent = nullptr);
};
