#pragma once

#include <QWidget>

class WebSocketManager;

// The memories settings pane.
class MemoriesSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit MemoriesSettingsView(WebSocketManager* wsManager, QWidget* parent = nullptr);
};
