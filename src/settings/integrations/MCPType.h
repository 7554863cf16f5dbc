#pragma once

#include <QList>
#include <QString>

#include <optional>

// The two lists of the integrations pane: hosted integrations ("Built-in") and the user's own MCP
// servers ("Custom"). The raw value is also the segment title.
enum class MCPType { builtin, custom };

QString toString(MCPType type);
std::optional<MCPType> mcpTypeFromString(const QString& text);
// In segment order: Built-in, Custom.
QList<MCPType> allMCPTypes();
