#pragma once

#include "server/WireRecords.h"

// One entry of the integrations pane's list: a custom MCP server or a hosted integration. Their
// identities are kept apart ("custom-<id>", "preset-<id>") so that equal ids of the two kinds
// stay two rows.
class SettingsItem {
public:
    static SettingsItem custom(const MCPServer& server) {
        SettingsItem item;
        item.m_custom = true;
        item.m_server = server;
        return item;
    }
    static SettingsItem preset(const ComposioIntegration& integration) {
        SettingsItem item;
        item.m_integration = integration;
        return item;
    }

    bool isCustom() const { return m_custom; }
    // Present for the matching kind only.
    const MCPServer* server() const { return m_custom ? &m_server : nullptr; }
    const ComposioIntegration* integration() const { return m_custom ? nullptr : &m_integration; }

    QString id() const;
    QString name() const;
    // The integration's description; a stdio server's command ("STDIO server" without one);
    // any other server's address ("Remote server" without one).
    QString subtitle() const;

private:
    SettingsItem() = default;

    bool m_custom = false;
    MCPServer m_server;
    ComposioIntegration m_integration;
};
