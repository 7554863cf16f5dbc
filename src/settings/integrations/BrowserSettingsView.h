#pragma once

#include <QWidget>

class WebSocketManager;

// The browser-automation settings pane.
class BrowserSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit BrowserSettingsView(WebSocketManager* wsManager, QWidget* parent = nullptr);
};
