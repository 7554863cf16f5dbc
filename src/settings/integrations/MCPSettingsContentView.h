#pragma once

#include <QWidget>

class WebSocketManager;

// The MCP servers and app integrations settings pane.
class MCPSettingsContentView : public QWidget {
    Q_OBJECT
public:
    explicit MCPSettingsContentView(WebSocketManager* wsManager, QWidget* parent = nullptr);
};
