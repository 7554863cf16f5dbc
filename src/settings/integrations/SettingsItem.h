#pragma once

#include "server/WireRecords.h"

#include <variant>

// One entry of the integrations pane's list: a custom MCP server or a hosted integration. Their
// identities are kept apart ("custom-<id>", "preset-<id>") so that equal ids of the two kinds
// stay two rows.
class SettingsItem {
public:
    static SettingsItem custom(MCPServer server) { return SettingsItem(std::move(server)); }
    static SettingsItem preset(ComposioIntegration integration) {
        return SettingsItem(std::move(integration));
    }

    bool isCustom() const { return std::holds_alternative<MCPServer>(m_payload); }
    // Present for the matching kind only.
    const MCPServer* server() const { return std::get_if<MCPServer>(&m_payload); }
    const ComposioIntegration* integration() const {
        return std::get_if<ComposioIntegration>(&m_payload);
    }

    QString id() const;
    QString name() const;
    // The integration's description; a stdio server's command ("STDIO server" without one);
    // any other server's address ("Remote server" without one).
    QString subtitle() const;

private:
    explicit SettingsItem(std::variant<MCPServer, ComposioIntegration> payload)
        : m_payload(std::move(payload)) {}

    std::variant<MCPServer, ComposioIntegration> m_payload;
};
