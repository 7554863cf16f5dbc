#include "settings/SettingsPanes.h"

#include "settings/AboutSettingsView.h"
#include "settings/AccountSettingsView.h"
#include "settings/AppearanceSettingsView.h"
#include "settings/GeneralSettingsView.h"
#include "settings/PrivacySettingsView.h"
#include "settings/ShortcutsSettingsView.h"
#include "settings/integrations/BrowserSettingsView.h"
#include "settings/integrations/MCPSettingsContentView.h"
#include "settings/library/MemoriesSettingsView.h"
#include "settings/library/QuickActionsSettingsView.h"

namespace {

template <typename Pane> QWidget* withConnection(WebSocketManager* wsManager) {
    return new Pane(wsManager);
}

template <typename Pane> QWidget* standalone(WebSocketManager*) {
    return new Pane();
}

} // namespace

const std::vector<SettingsPane>& SettingsPane::all() {
    static const std::vector<SettingsPane> panes{
        {QStringLiteral("general"), QStringLiteral("General"), withConnection<GeneralSettingsView>},
        {QStringLiteral("account"), QStringLiteral("Account"), standalone<AccountSettingsView>},
        {QStringLiteral("browser"), QStringLiteral("Browser"), withConnection<BrowserSettingsView>},
        {QStringLiteral("memories"), QStringLiteral("Memories"),
         withConnection<MemoriesSettingsView>},
        {QStringLiteral("quick_actions"), QStringLiteral("Quick Actions"),
         withConnection<QuickActionsSettingsView>},
        {QStringLiteral("mcp"), QStringLiteral("MCP Servers"),
         withConnection<MCPSettingsContentView>},
        {QStringLiteral("appearance"), QStringLiteral("Appearance"),
         standalone<AppearanceSettingsView>},
        {QStringLiteral("shortcuts"), QStringLiteral("Shortcuts"),
         standalone<ShortcutsSettingsView>},
        {QStringLiteral("privacy"), QStringLiteral("Privacy"), standalone<PrivacySettingsView>},
        {QStringLiteral("about"), QStringLiteral("About"), standalone<AboutSettingsView>},
    };
    return panes;
}

const SettingsPane* SettingsPane::find(const QString& id) {
    for (const SettingsPane& pane : all()) {
        if (pane.id == id)
            return &pane;
    }
    return nullptr;
}
