#include "settings/integrations/BYOKSettingsView.h"
#include "settings/integrations/BrowserSettingsView.h"
#include "settings/integrations/InlineAddServerView.h"
#include "settings/integrations/LocalAISettingsView.h"
#include "settings/integrations/LocalProviderRow.h"
#include "settings/integrations/MCPSettingsContentView.h"
#include "settings/integrations/ProviderKeyRow.h"
#include "settings/integrations/SaveIndicator.h"
#include "settings/integrations/UnifiedServerRow.h"
#include "theme/PlainButton.h"

#include "models/SharedSettings.h"
#include "platform/SecretStore.h"
#include "server/FakeLocalServer.h"
#include "server/PublishedIntegrations.h"
#include "server/ServerReadiness.h"
#include "server/WebSocketManager.h"
#include "support/Gallery.h"
#include "support/SlowSecretStore.h"

#include "PaneHost.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

// Pictures of every integration pane in its main states, light and dark, under
// gallery/settings/integrations/. The panes are shown as the settings window shows them: at the
// content area's size, on the theme's window background.
namespace {

QByteArray frame(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject integration(const QString& id, const QString& name, const QString& description,
                        const QString& icon, bool connected = false) {
    QJsonObject object{{"id", id},
                       {"name", name},
                       {"description", description},
                       {"icon", icon},
                       {"connected", connected}};
    if (connected)
        object.insert("connectionId", "conn-" + id);
    return object;
}

QJsonObject server(const QString& id, const QString& name, const QJsonObject& extra) {
    QJsonObject object{{"id", id},        {"name", name},    {"transport", "stdio"},
                       {"enabled", true}, {"created_at", 1}, {"updated_at", 1}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// A store that refuses every write, as a locked keyring does.
class RefusingSecretStore : public InMemorySecretStore {
protected:
    void startWrite(const QString&, const std::optional<QString>&, quint64 ticket) override {
        writeFinished(ticket, QStringLiteral("The keyring is locked"));
    }
};

// A section of the General pane shown at the pane's width, as tall as it wants.
class SectionHost : public PaneHost {
public:
    explicit SectionHost(QWidget* section) : PaneHost(section) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        layout()->setSizeConstraint(QLayout::SetFixedSize);
        section->setFixedWidth(PaneHost::paneSize.width());
    }
};

} // namespace

class IntegrationsGalleryTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_settingsFile = 0;
    InMemorySecretStore m_secrets;

    bool save(QWidget* widget, const QString& path, Gallery::Appearance appearance) {
        // Let the layout settle: wrapped texts learn their width, then ask for their height.
        widget->show();
        Gallery::pause(60);
        QString why;
        const bool saved = Gallery::save(widget, QStringLiteral("settings/integrations/") + path,
                                         appearance, &why);
        if (!saved)
            qWarning("%s", qPrintable(why));
        return saved;
    }

private slots:
    void initTestCase() { SecretStore::setShared(&m_secrets); }
    void cleanupTestCase() { SecretStore::setShared(nullptr); }
    void init() {
        SettingsStore::useFile(m_dir.filePath(QStringLiteral("s%1.ini").arg(++m_settingsFile)));
        ThemeManager::shared().reloadFromDefaults();
    }

    void integrationsPane() {
        // Lists are given to the connections as answers to their own requests.
        FakeLocalServer peer;
        QVERIFY(peer.start());
        ServerReadiness::shared().setServerPort(peer.port());
        for (Gallery::Appearance appearance : Gallery::appearances()) {
            Gallery::apply(appearance);
            {
                WebSocketManager offline;
                auto* pane = new MCPSettingsContentView(&offline);
                PaneHost host(pane);
                host.show();
                QVERIFY(save(&host, "mcp-empty", appearance));
            }
            {
                WebSocketManager link;
                QVERIFY(publishIntegrations(
                    link, frame({{"type", "composio_integrations"},
                                 {"offset", 0},
                                 {"total", 42},
                                 {"hasMore", true},
                                 {"integrations",
                                  QJsonArray{
                                      integration("gmail", "Gmail", "Read, search and send e-mail",
                                                  "✉️", true),
                                      integration("github", "GitHub",
                                                  "Issues, pull requests and code", "🐙"),
                                      integration("slack", "Slack",
                                                  "Post and read channel messages", "💬"),
                                      integration("notion", "Notion", "Pages and databases", "N"),
                                  }}})));
                auto* pane = new MCPSettingsContentView(&link);
                PaneHost host(pane);
                host.show();
                QVERIFY(save(&host, "mcp-filled", appearance));

                link.handleMessage(frame(
                    {{"type", "mcp_servers_list"},
                     {"servers",
                      QJsonArray{
                          server("1", "filesystem",
                                 {{"command", "npx"},
                                  {"status", QJsonObject{{"id", "1"},
                                                         {"name", "filesystem"},
                                                         {"connected", true},
                                                         {"tools", QJsonArray{QJsonObject{
                                                                       {"name", "read"}}}}}}}),
                          server("2", "Linear",
                                 {{"transport", "http"}, {"url", "https://mcp.linear.app/sse"}}),
                          server("3", "postgres",
                                 {{"command", "uvx"},
                                  {"status", QJsonObject{{"id", "3"},
                                                         {"name", "postgres"},
                                                         {"connected", false},
                                                         {"error", "exited"}}}}),
                      }}}));
                pane->setSelectedType(MCPType::custom);
                pane->rows().first()->setHovered(true);
                QVERIFY(save(&host, "mcp-custom", appearance));

                pane->setAddingServer(true);
                InlineAddServerView* form = pane->addServerView();
                form->nameField()->setText("GitHub");
                form->commandField()->setText("npx");
                form->argumentsField()->setText("-y @modelcontextprotocol/server-github");
                QVERIFY(save(&host, "mcp-add-server", appearance));
                form->saveServer(); // not connected: the form stays and says so
                QVERIFY(save(&host, "mcp-add-server-offline", appearance));
            }
            {
                WebSocketManager link;
                QVERIFY(publishIntegrations(
                    link, frame({{"type", "composio_integrations"},
                                 {"error", "Composio API key is not configured"}})));
                auto* pane = new MCPSettingsContentView(&link);
                PaneHost host(pane);
                host.show();
                QVERIFY(save(&host, "mcp-error", appearance));
            }
        }
    }

    void browserPane() {
        QTemporaryDir home;
        const QString profile = home.filePath("config/chromium");
        QDir().mkpath(profile);
        QFile(profile + "/Local State").open(QIODevice::WriteOnly);
        const KnownApplications::Entry installed{
            .bundleId = QString(),
            .wmClasses = {},
            .name = QStringLiteral("Chromium"),
            .launchers = {QStringLiteral("/bin/true")},
            .programs = {home.filePath("never-runs")},
            .profileFolder = QStringLiteral("chromium"),
        };
        for (Gallery::Appearance appearance : Gallery::appearances()) {
            Gallery::apply(appearance);
            WebSocketManager offline;
            {
                auto* pane = new BrowserSettingsView(&offline);
                PaneHost host(pane);
                host.show();
                QVERIFY(save(&host, "browser-empty", appearance));
            }
            {
                browserHeadlessSetting = true;
                browserViewportWidthSetting = 1440;
                auto* pane = new BrowserSettingsView(&offline);
                pane->setBrowsers(ChromiumBrowsers({installed}, home.filePath("config")));
                pane->setDailyDriverTarget(home.filePath(
                    QStringLiteral("data-%1/BrowserDebug").arg(Gallery::name(appearance))));
                PaneHost host(pane);
                host.show();
                pane->setupDailyDriver();
                QTRY_VERIFY(!pane->isDetecting());
                pane->cdpField()->setText("ws://127.0.0.1:9222/devtools/browser/8f1c2e");
                QVERIFY(save(&host, "browser-filled", appearance));
                browserCdpUrlSetting = QString();
                browserHeadlessSetting = false;
                browserViewportWidthSetting = 1280;
            }
            {
                const KnownApplications::Entry missing{
                    .bundleId = QString(),
                    .wmClasses = {},
                    .name = QStringLiteral("Chromium"),
                    .launchers = {home.filePath("missing")},
                    .programs = {},
                    .profileFolder = QStringLiteral("chromium"),
                };
                auto* pane = new BrowserSettingsView(&offline);
                PaneHost host(pane);
                host.show();
                pane->setBrowsers(ChromiumBrowsers({missing}, home.filePath("config")));
                pane->setupDailyDriver();
                QTRY_VERIFY(!pane->isDetecting());
                // A browser that quits at once: the detection fails.
                pane->setBrowsers(ChromiumBrowsers({installed}, home.filePath("config")));
                pane->startDetection();
                QTRY_VERIFY(!pane->isDetecting());
                QVERIFY(save(&host, "browser-error", appearance));
            }
        }
    }

    void localAISection() {
        for (Gallery::Appearance appearance : Gallery::appearances()) {
            Gallery::apply(appearance);
            {
                auto* section = new LocalAISettingsView(nullptr);
                SectionHost host(section);
                host.show();
                QVERIFY(save(&host, "local-ai-collapsed", appearance));
                section->setExpanded(true);
                QVERIFY(save(&host, "local-ai-empty", appearance));
            }
            {
                auto* section = new LocalAISettingsView(nullptr);
                SectionHost host(section);
                host.show();
                section->setExpanded(true);
                section->setAddress(AIProvider::ollama, "http://localhost:11434");
                section->row(AIProvider::ollama)
                    ->setTestResult(ConnectionTestResult::success(
                        {"llama3.1:8b", "qwen3:4b", "mistral-nemo:12b"}));
                section->row(AIProvider::lmstudio)->setTestResult(ConnectionTestResult::testing());
                section->setAddress(AIProvider::lmstudio, "http://192.168.1.20:1234/v1");
                QVERIFY(save(&host, "local-ai-filled", appearance));
            }
            {
                auto* section = new LocalAISettingsView(nullptr);
                SectionHost host(section);
                host.show();
                section->setExpanded(true);
                section->row(AIProvider::ollama)
                    ->setTestResult(
                        ConnectionTestResult::error("Cannot connect - is Ollama running?"));
                section->setAddress(AIProvider::lmstudio, "http://localhost:1234");
                section->row(AIProvider::lmstudio)
                    ->setTestResult(ConnectionTestResult::error("Connected but no models found"));
                QVERIFY(save(&host, "local-ai-error", appearance));
            }
        }
    }

    void ownKeysSection() {
        for (Gallery::Appearance appearance : Gallery::appearances()) {
            Gallery::apply(appearance);
            {
                auto* section = new BYOKSettingsView(nullptr);
                SectionHost host(section);
                host.show();
                QVERIFY(save(&host, "own-keys-collapsed", appearance));
                section->setExpanded(true);
                QVERIFY(save(&host, "own-keys-empty", appearance));
            }
            {
                AIProvider(AIProvider::openai).saveKey("sk-proj-4f9a0c2e");
                AIProvider(AIProvider::anthropic).saveKey("sk-ant-api03-77");
                SettingsStore::shared().setValue(SettingsKeys::byokEnabled, true);
                auto* section = new BYOKSettingsView(nullptr);
                section->setSaveTimings(1, 60000);
                SectionHost host(section);
                host.show();
                section->setExpanded(true);
                section->row(AIProvider::anthropic)->setSecure(false);
                section->saveAPIKeys();
                QTRY_VERIFY(section->saveLine()->isShowingSuccess());
                QVERIFY(save(&host, "own-keys-filled", appearance));
                for (AIProvider p : AIProvider::keyBasedProviders())
                    p.saveKey(QString());
                SettingsStore::shared().remove("byok_enabled");
            }
            {
                RefusingSecretStore refusing;
                SecretStore::setShared(&refusing);
                auto* section = new BYOKSettingsView(nullptr);
                section->setSaveTimings(1, 60000);
                SectionHost host(section);
                host.show();
                section->setExpanded(true);
                section->setApiKey(AIProvider::google, "AIzaSy-example");
                section->saveAPIKeys();
                QTRY_VERIFY(!section->saveLine()->failure().isEmpty());
                QVERIFY(save(&host, "own-keys-error", appearance));
                SecretStore::setShared(&m_secrets);
            }
            {
                // The keyring would not give two of the keys.
                SlowSecretStore locked;
                locked.contents.insert(AIProvider(AIProvider::openai).apiKeyKey(), "sk-1");
                locked.contents.insert(AIProvider(AIProvider::anthropic).apiKeyKey(), "sk-2");
                locked.contents.insert(AIProvider(AIProvider::groq).apiKeyKey(), "gsk-3");
                locked.unreadable = {AIProvider(AIProvider::openai).apiKeyKey(),
                                     AIProvider(AIProvider::anthropic).apiKeyKey()};
                SecretStore::setShared(&locked);
                auto* section = new BYOKSettingsView(nullptr);
                SectionHost host(section);
                host.show();
                section->setExpanded(true);
                QTRY_VERIFY(!locked.isBusy());
                QVERIFY(section->row(AIProvider::openai)->isUnreadableShown());
                QVERIFY(save(&host, "own-keys-unreadable", appearance));
                SecretStore::setShared(&m_secrets);
            }
        }
    }
};

QTEST_MAIN(IntegrationsGalleryTest)
#include "IntegrationsGalleryTest.moc"
