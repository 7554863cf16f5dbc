#pragma once

#include "settings/integrations/SettingsItem.h"
#include "theme/Hoverable.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class BadgeLabel;
class ServerRowIcon;
class PlainButton;
class QVBoxLayout;
class ThemedLabel;
class WebSocketManager;

// One row of the integrations pane: icon, name (with a custom server's status badge), subtitle,
// and the controls that connect, disconnect or delete. A hosted integration's controls always
// show; a custom server's appear while the pointer is over the row. Every control sends its
// request through the link, only while it is connected; the row changes when the link's lists do.
class UnifiedServerRow : public Hoverable<QWidget> {
    Q_OBJECT
public:
    UnifiedServerRow(const SettingsItem& item, WebSocketManager* wsManager,
                     QWidget* parent = nullptr);

    const SettingsItem& item() const { return m_item; }
    void setItem(const SettingsItem& item);

    // "N tools" for a connected server, "Error" for a failed one, none otherwise.
    static std::optional<QString> statusBadge(const MCPServer& server);

    void connectServer();
    void disconnectServer();
    void deleteServer();
    void connectIntegration();
    void disconnectIntegration();

    // The controls, for tests and pictures.
    PlainButton* integrationConnectButton() const { return m_connect; }
    PlainButton* integrationDisconnectButton() const { return m_disconnect; }
    BadgeLabel* connectedPill() const { return m_connectedPill; }
    PlainButton* serverToggleButton() const { return m_serverToggle; }
    PlainButton* deleteButton() const { return m_delete; }
    QWidget* serverControls() const { return m_serverControls; }
    BadgeLabel* badge() const { return m_badge; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged(bool hovered) override;

private:
    QVBoxLayout* buildTexts();
    QWidget* buildIntegrationControls();
    QWidget* buildServerControls();
    void refresh();

    SettingsItem m_item;
    QPointer<WebSocketManager> m_ws;

    ServerRowIcon* m_icon;
    ThemedLabel* m_name;
    BadgeLabel* m_badge;
    ThemedLabel* m_subtitle;
    QWidget* m_integrationControls;
    BadgeLabel* m_connectedPill;
    PlainButton* m_disconnect;
    PlainButton* m_connect;
    QWidget* m_serverControls;
    PlainButton* m_serverToggle;
    PlainButton* m_delete;
};
