#pragma once

#include <QWidget>

class WebSocketManager;

// The local AI runtimes section of the General settings pane.
class LocalAISettingsView : public QWidget {
    Q_OBJECT
public:
    explicit LocalAISettingsView(WebSocketManager* wsManager, QWidget* parent = nullptr);
};
