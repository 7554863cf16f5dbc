#include "settings/integrations/SettingsItem.h"

QString SettingsItem::id() const {
    if (const MCPServer* s = server())
        return QStringLiteral("custom-") + s->id;
    return QStringLiteral("preset-") + integration()->id;
}

QString SettingsItem::name() const {
    if (const MCPServer* s = server())
        return s->name;
    return integration()->name;
}

QString SettingsItem::subtitle() const {
    if (const ComposioIntegration* i = integration())
        return i->description;
    const MCPServer& s = *server();
    if (s.transport == QLatin1String("stdio"))
        return s.command.value_or(QStringLiteral("STDIO server"));
    return s.url.value_or(QStringLiteral("Remote server"));
}
