#include "settings/integrations/MCPType.h"

QString toString(MCPType type) {
    return type == MCPType::builtin ? QStringLiteral("Built-in") : QStringLiteral("Custom");
}

std::optional<MCPType> mcpTypeFromString(const QString& text) {
    for (MCPType type : allMCPTypes()) {
        if (toString(type) == text)
            return type;
    }
    return std::nullopt;
}

QList<MCPType> allMCPTypes() {
    return {MCPType::builtin, MCPType::custom};
}
