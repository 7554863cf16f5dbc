#pragma once

#include "settings/integrations/SettingsItem.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class BadgeLabel;
class BusyIndicator;
class ServerRowIcon;
class ThemedButton;
class ThemedLabel;
class WebSocketManager;

// One row of the integrations pane: icon, name (with a custom server's status badge), subtitle,
// and the controls that connect, disconnect or delete. A hosted integration's controls always
// show; a custom server's appear while the pointer is over the row. Every control sends its
// request through the link, only while it is connected; the row changes when the link's lists do.
class UnifiedServerRow : public QWidget {
    Q_OBJECT
public:
    UnifiedServerRow(const SettingsItem& item, WebSocketManager* wsManager,
                     QWidget* parent = nullptr);

    const SettingsItem& item() const { return m_item; }
    void setItem(const SettingsItem& item);

    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);

    // "N tools" for a connected server, "Error" for a failed one, none otherwise.
    static std::optional<QString> statusBadge(const MCPServer& server);

    void connectServer();
    void disconnectServer();
    void deleteServer();
    void connectIntegration();
    void disconnectIntegration();

    // The controls, for tests and pictures.
    ThemedButton* integrationConnectButton() const { return m_connect; }
    ThemedButton* integrationDisconnectButton() const { return m_disconnect; }
    BadgeLabel* connectedPill() const { return m_connectedPill; }
    ThemedButton* serverToggleButton() const { return m_serverToggle; }
    ThemedButton* deleteButton() const { return m_delete; }
    QWidget* serverControls() const { return m_serverControls; }
    BadgeLabel* badge() const { return m_badge; }
    ServerRowIcon* icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refresh();

    SettingsItem m_item;
    QPointer<WebSocketManager> m_ws;
    bool m_hovered = false;

    ServerRowIcon* m_icon;
    ThemedLabel* m_name;
    BadgeLabel* m_badge;
    ThemedLabel* m_subtitle;
    QWidget* m_integrationControls;
    BadgeLabel* m_connectedPill;
    ThemedButton* m_disconnect;
    ThemedButton* m_connect;
    QWidget* m_serverControls;
    ThemedButton* m_serverToggle;
    ThemedButton* m_delete;
};
