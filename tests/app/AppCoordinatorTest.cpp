#include "app/AppCoordinator.h"

#include "app/PrivateFolderNotice.h"
#include "platform/linux/PrivateTempDir.h"

#include "account/AuthManager.h"
#include "capture/FinderIntegration.h"
#include "capture/HotkeyManager.h"
#include "chat/CommandApprovalView.h"
#include "chat/HistoryPanelView.h"
#include "chat/QuickActionButton.h"
#include "chat/QuickActionsMenuView.h"
#include "models/SettingsStore.h"
#include "platform/Clock.h"
#include "platform/ScreenPoints.h"
#include "platform/SecretStore.h"
#include "server/ServerReadiness.h"

#include "TestAccount.h"
#include "account/LogCapture.h"
#include "capture/FakeCapturePlatform.h"
#include "peers/fake_backend/FakeBackendProcess.h"
#include "server/FakeLocalServer.h"
#include "server/ModelDriver.h"
#include "support/SharedTemporaryFolder.h"

#include <QImage>
#include <QJsonArray>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString describe(const std::optional<DetectedContent>& content) {
    if (!content)
        return QStringLiteral("none");
    QStringList parts{QString::number(int(content->type))};
    if (content->text)
        parts.append(QStringLiteral("text=") + *content->text);
    if (content->files)
        for (const FileAttachmentRequest& file : *content->files)
            parts.append(file.path + QLatin1Char(' ') + file.mimeType);
    return parts.join(QLatin1Char('|'));
}

QString at(QPointF point) {
    return QStringLiteral("(%1,%2)").arg(point.x()).arg(point.y());
}

QuickAction action(const QString& id, std::optional<QString> prompt = std::nullopt) {
    QuickAction action;
    action.id = id;
    action.title = id;
    action.prompt = std::move(prompt);
    return action;
}
} // namespace

class AppCoordinatorTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<FakeDesktop> m_desktop;
    std::unique_ptr<HotkeyManager> m_hotkeys;
    std::unique_ptr<InMemorySecretStore> m_store;
    std::unique_ptr<AuthManager> m_auth;
    std::unique_ptr<FakeLocalServer> m_server;
    // The clock of the coordinator's own waits: the steady one unless a test sets one it moves.
    std::unique_ptr<Clock> m_clock;
    std::unique_ptr<AppCoordinator> m_coordinator;
    // The window hooks the coordinator called, in order.
    QStringList m_calls;
    bool m_chatVisible = false;
    bool m_chatFrontmost = false;
    bool m_historyVisible = false;
    bool m_hasPermission = true;
    // Whether start() launches the stand-in server program; tests that bring their own server
    // leave it out.
    bool m_launchServer = true;
    // Whether the connection is left to ask the coordinator's account itself.
    bool m_connectionAsksTheAccount = false;
    // Whether screenshots go to the test's folder, or to the private folder as in the application.
    bool m_ownScreenshotFolder = true;
    std::unique_ptr<FakeBackendProcess> m_backend;

    AppCoordinator::Environment environment() {
        AppCoordinator::Environment environment;
        environment.capture = m_desktop->platform();
        environment.hotkeyManager = m_hotkeys.get();
        environment.auth = m_auth.get();
        environment.launcher.resourceDir = m_dir.filePath(m_launchServer ? "resources" : "none");
        environment.launcher.port = freePort();
        environment.launcher.readinessTimeoutMs = 5000;
        environment.launcher.probeIntervalMs = 20;
        environment.launcher.interruptWaitMs = 500;
        environment.launcher.terminateWaitMs = 500;
        environment.connection.retryIntervalMs = 100;
        if (!m_connectionAsksTheAccount) {
            environment.connection.isAccountReady = [] { return true; };
            environment.connection.currentUserId = [] { return std::optional<QString>("USER-1"); };
        }
        environment.permissionCheck = [this] {
            return CaptureAvailability{m_hasPermission,
                                       m_hasPermission ? QString() : QStringLiteral("no X11")};
        };
        if (m_ownScreenshotFolder)
            environment.screenshotFolder = m_dir.filePath("screenshots");
        environment.shortcutDebounceMs = 100;
        environment.promptDelayMs = 20;
        environment.clock = m_clock.get();
        return environment;
    }

    // Builds the coordinator with an account whose state is restored (signed in or not).
    void build(bool signedIn = true) {
        buildWithWindows(signedIn);
        AppCoordinator::Windows& windows = m_coordinator->windows;
        windows.showQuickActionsMenu = [this](QPointF p) { m_calls.append("menu " + at(p)); };
        windows.hideQuickActionsMenu = [this] { m_calls.append("hide menu"); };
        windows.isChatVisible = [this] { return m_chatVisible; };
        windows.isChatFrontmost = [this] { return m_chatFrontmost; };
        windows.showChat = [this](const std::optional<DetectedContent>& content, QPointF p) {
            m_calls.append("chat " + describe(content) + " " + at(p));
        };
        windows.hideChat = [this] { m_calls.append("hide chat"); };
        windows.showChatForHistory = [this](QPointF p) { m_calls.append("history chat " + at(p)); };
        windows.isHistoryVisible = [this] { return m_historyVisible; };
        windows.showHistory = [this] { m_calls.append("history"); };
        windows.hideHistory = [this] { m_calls.append("hide history"); };
        windows.showIsland = [this](const QString& title, const QString& detail) {
            m_calls.append("island " + title + "|" + detail);
        };
        windows.hideIsland = [this] { m_calls.append("hide island"); };
        windows.openApprovalDialog = [this](const QString& id, const QString& command,
                                            const QString&, const QString& risk) {
            m_calls.append("approval " + id + " " + command + " " + risk);
        };
        windows.closeApprovalDialog = [this] { m_calls.append("close approval"); };
        windows.showOnboarding = [this] { m_calls.append("onboarding"); };
        windows.closeOnboarding = [this] { m_calls.append("close onboarding"); };
    }

    // Builds the coordinator with its own windows; only the settings window is noted.
    void buildWithWindows(bool signedIn = true) {
        if (signedIn)
            TestAccount::storeSession(*m_store);
        m_auth =
            std::make_unique<AuthManager>(m_backend->config(), *m_store, ServerReadiness::shared());
        // The onboarding window follows the account that the application shares.
        AuthManager::setShared(m_auth.get());
        m_coordinator = std::make_unique<AppCoordinator>(environment());
        m_coordinator->openSettingsWindow = [this](WebSocketManager&) {
            m_calls.append("settings");
        };
        QTRY_VERIFY(m_auth->isReady());
    }

    // Starts as the application does once the account is ready; with a session, the services
    // run and the hot keys are held.
    void start() {
        m_coordinator->start();
        QTRY_VERIFY(m_coordinator->isMonitoring());
    }

    // Signs in as the Account pane and the onboarding window do: the e-mail link, followed.
    bool signInThroughTheBackend() { return TestAccount::signInByLink(*m_auth, *m_backend); }
    bool signOut() { return TestAccount::signOut(*m_auth); }

    int grabs() const { return int(m_desktop->hotkeys->grabs.size()); }

    // A fake local server that the coordinator's connection reaches.
    bool connectToServer() {
        m_server = std::make_unique<FakeLocalServer>();
        if (!m_server->start())
            return false;
        ServerReadiness::shared().setServerPort(m_server->port());
        m_coordinator->wsManager().connect();
        return QTest::qWaitFor([this] { return m_coordinator->wsManager().isConnected(); },
                               Patience::processMs);
    }

    // A drag over text in another application, reported by the selection monitor.
    void selectText(const QString& text, QPointF from, QPointF to) {
        m_desktop->text->selection = text;
        m_desktop->input->mouse(GlobalMouseEvent::Kind::leftDown, from);
        m_desktop->now += 400;
        m_desktop->input->mouse(GlobalMouseEvent::Kind::leftUp, to);
    }

    QList<QJsonObject> chatFrames() {
        return m_server ? m_server->objects("chat") : QList<QJsonObject>{};
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_backend = std::make_unique<FakeBackendProcess>();
        QVERIFY(m_backend->isRunning());
        SettingsStore::useFile(m_dir.filePath("settings.ini"));
        QDir().mkpath(m_dir.filePath("resources"));
        QVERIFY(
            QFile::copy(FakeLocalServer::programPath(), m_dir.filePath("resources/tovix-server")));
    }

    void init() {
        m_calls.clear();
        m_chatVisible = m_chatFrontmost = m_historyVisible = false;
        m_hasPermission = true;
        m_launchServer = true;
        m_connectionAsksTheAccount = false;
        m_ownScreenshotFolder = true;
        m_desktop = std::make_unique<FakeDesktop>();
        m_desktop->apps->set(QStringLiteral("gedit"));
        m_hotkeys = std::make_unique<HotkeyManager>(m_desktop->platform());
        m_store = std::make_unique<InMemorySecretStore>();
        for (const QString& key :
             {QStringLiteral("isOnboardingCompleted"), QStringLiteral("shortcut_qa_code"),
              QStringLiteral("shortcut_qa_mods"), QStringLiteral("ai_zero_data_retention")})
            SettingsStore::shared().remove(key);
    }

    void cleanup() {
        if (m_coordinator)
            m_coordinator->stop();
        m_coordinator.reset();
        m_clock.reset();
        m_server.reset();
        AuthManager::setShared(nullptr);
        m_auth.reset();
        m_hotkeys.reset();
        ServerReadiness::shared().clearServerReady();
    }

    // ---- construction, start-up and shutdown ---------------------------------------------------

    void registersTheThreeHotKeysFromTheStoredShortcuts() {
        build();
        // Held from the start of the services on, not before.
        QCOMPARE(grabs(), 0);
        start();
        const auto& grabs = m_desktop->hotkeys->grabs;
        QCOMPARE(grabs.size(), 3);
        // Key code n is key symbol 0x1000 + n here; Alt+Space, Shift+Alt+Space, Alt+H by default.
        QCOMPARE(grabs.value(HotkeyManager::hotkeyId(HotkeyManager::Action::quickActions)).keysym,
                 0x1000u + 49);
        QCOMPARE(grabs.value(HotkeyManager::hotkeyId(HotkeyManager::Action::floatingChat)).keysym,
                 0x1000u + 49);
        QCOMPARE(grabs.value(HotkeyManager::hotkeyId(HotkeyManager::Action::history)).keysym,
                 0x1000u + 4);
    }

    void aBurstOfSettingsChangesReregistersOnceWithTheLastValue() {
        m_clock.reset(Clock::manual());
        build();
        start();
        LogCapture log;
        const int callsBefore = m_desktop->hotkeys->grabCalls;
        SettingsStore::shared().setInt("shortcut_qa_code", 0);
        m_clock->advance(50);
        SettingsStore::shared().setInt("shortcut_qa_code", 12);
        m_clock->advance(50);
        SettingsStore::shared().setBool("browser_headless", true);
        // The wait counts from the last change.
        m_clock->advance(99);
        QCOMPARE(log.count("🔄 Shortcut settings changed - updating hotkeys"), 0);
        m_clock->advance(1);
        QCOMPARE(log.count("🔄 Shortcut settings changed - updating hotkeys"), 1);
        m_clock->advance(1000);
        QCOMPARE(log.count("🔄 Shortcut settings changed - updating hotkeys"), 1);
        // Only the changed shortcut is grabbed again.
        QCOMPARE(m_desktop->hotkeys->grabCalls, callsBefore + 1);
        QCOMPARE(m_desktop->hotkeys->grabs
                     .value(HotkeyManager::hotkeyId(HotkeyManager::Action::quickActions))
                     .keysym,
                 0x1000u + 12);
        SettingsStore::shared().remove("browser_headless");
    }

    void signedInStartsTheServicesAndConnectsOnceTheServerAnswers() {
        build();
        LogCapture log;
        m_coordinator->start();
        QTRY_VERIFY(m_coordinator->isMonitoring());
        QVERIFY(m_coordinator->selectionMonitor().isMonitoring());
        QTRY_VERIFY_WITH_TIMEOUT(m_coordinator->wsManager().isConnected(), Patience::processMs);
        QVERIFY(m_coordinator->serverLauncher().isRunning());
        const QStringList lines = log.lines();
        QVERIFY(lines.indexOf("✅ User is already authenticated, starting app silently") <
                lines.indexOf("🚀 App coordinator started"));
        QVERIFY(lines.contains("✅ User is already authenticated, starting app silently"));
        QVERIFY(SettingsStore::shared().value(SettingsKeys::isOnboardingCompleted));
        QVERIFY(!m_calls.contains("onboarding"));

        m_coordinator->stop();
        const QStringList stopped = log.lines();
        const qsizetype monitor = stopped.indexOf("🛑 Selection monitor stopped");
        const qsizetype socket = stopped.indexOf("🔌 WebSocket disconnected");
        const qsizetype server = stopped.indexOf("🛑 Server stopped");
        const qsizetype coordinator = stopped.indexOf("🛑 App coordinator stopped");
        QVERIFY(monitor >= 0 && monitor < socket && socket < server && server < coordinator);
        QVERIFY(!m_coordinator->isMonitoring());
        QVERIFY(!m_coordinator->serverLauncher().isRunning());
        QVERIFY(m_calls.contains("hide menu"));
    }

    void signedOutShowsOnlyTheOnboarding() {
        build(false);
        LogCapture log;
        m_coordinator->start();
        QTRY_VERIFY(m_calls.contains("onboarding"));
        QVERIFY(log.contains("👋 User not authenticated, showing onboarding/login"));
        QVERIFY(!m_coordinator->isMonitoring());
        QVERIFY(!m_coordinator->selectionMonitor().isMonitoring());
        QVERIFY(!m_coordinator->serverLauncher().isRunning());
        QCOMPARE(grabs(), 0);
    }

    void finishedOnboardingStartsTheServicesBeforeTheSettingsWindow() {
        build(false);
        m_coordinator->start();
        QTRY_VERIFY(m_calls.contains("onboarding"));
        m_coordinator->onboardingCompleted();
        QVERIFY(SettingsStore::shared().value(SettingsKeys::isOnboardingCompleted));
        QVERIFY(m_coordinator->isMonitoring());
        QVERIFY(!m_calls.contains("settings"));
        QTRY_VERIFY(m_calls.contains("settings"));
        QVERIFY(m_calls.indexOf("close onboarding") < m_calls.indexOf("settings"));
    }

    // A session that begins after the start, in whichever window (the onboarding window, or the
    // Account pane once the onboarding window was closed, or the keyring answering late), starts
    // the services once and takes the onboarding window away.
    void aSessionThatBeginsLaterStartsTheServicesOnce_data() {
        QTest::addColumn<bool>("onboardingOpen");
        QTest::newRow("onboarding window open") << true;
        QTest::newRow("onboarding window closed") << false;
    }
    void aSessionThatBeginsLaterStartsTheServicesOnce() {
        QFETCH(bool, onboardingOpen);
        buildWithWindows(false);
        OnboardingWindowController& onboarding = m_coordinator->onboardingWindow();
        onboarding.setCompletionDelay(50);
        LogCapture log;
        m_coordinator->start();
        QTRY_VERIFY(onboarding.isVisible());
        if (!onboardingOpen)
            onboarding.closeOnboarding();
        QVERIFY(!m_coordinator->isMonitoring());
        QCOMPARE(grabs(), 0);

        QVERIFY(signInThroughTheBackend());
        QTRY_VERIFY(m_coordinator->isMonitoring());
        QVERIFY(m_coordinator->selectionMonitor().isMonitoring());
        QCOMPARE(grabs(), 3);
        QVERIFY(SettingsStore::shared().value(SettingsKeys::isOnboardingCompleted));
        QTRY_VERIFY(!onboarding.window());
        QVERIFY(!onboarding.isVisible());
        // The onboarding window ends as it always does, with the settings window.
        // The onboarding window's end, the last thing that starts the services, has come by now.
        if (onboardingOpen)
            QTRY_VERIFY(m_calls.contains("settings"));
        QCOMPARE(log.count("🚀 App coordinator started"), 1);
    }

    // Without a signed-in user a grabbed key would be swallowed in every application: the grabs
    // are held only while a user is signed in and the services run.
    void theHotKeysAreHeldOnlyWhileSignedIn() {
        m_clock.reset(Clock::manual());
        build();
        start();
        QCOMPARE(grabs(), 3);
        QVERIFY(signOut());
        QCOMPARE(grabs(), 0);
        // A settings change meanwhile grabs nothing.
        LogCapture log;
        SettingsStore::shared().setInt("shortcut_qa_code", 12);
        m_clock->advance(1000);
        QCOMPARE(grabs(), 0);
        QVERIFY(!log.contains("🔄 Shortcut settings changed - updating hotkeys"));
        // Nor does a shortcut recorded in the Shortcuts pane, which registers it at once.
        m_coordinator->hotkeyManager().registerHotkey(HotkeyManager::Action::history, 4, 2048);
        QCOMPARE(grabs(), 0);
        // The next sign-in grabs them again, with the changed shortcut.
        QVERIFY(signInThroughTheBackend());
        QCOMPARE(m_desktop->hotkeys->grabs
                     .value(HotkeyManager::hotkeyId(HotkeyManager::Action::quickActions))
                     .keysym,
                 0x1000u + 12);
        QCOMPARE(grabs(), 3);
        QCOMPARE(log.count("🚀 App coordinator started"), 0);
    }

    void withoutThePermissionNothingStarts() {
        m_hasPermission = false;
        build();
        LogCapture log;
        m_coordinator->start();
        QTRY_VERIFY(log.contains("⚠️ Need accessibility permission first"));
        QVERIFY(m_coordinator->permissionsManager().isPolling());
        QVERIFY(!m_coordinator->isMonitoring());
        QVERIFY(!m_coordinator->selectionMonitor().isMonitoring());
        QVERIFY(!m_coordinator->serverLauncher().isRunning());
        // A later grant is recorded but starts nothing in this run.
        m_coordinator->permissionsManager().pollIntervalMs = 10;
        m_hasPermission = true;
        m_coordinator->permissionsManager().startPolling();
        QTRY_VERIFY(m_coordinator->permissionsManager().hasAccessibilityPermission());
        QVERIFY(!m_coordinator->isMonitoring());
        QCOMPARE(grabs(), 0);
    }

    void theCheckRunsOnceAlsoWhenTheAccountWasReadyFirst() {
        build();
        QVERIFY(m_auth->isReady());
        LogCapture log;
        m_coordinator->start();
        m_coordinator->start();
        // Runs after whatever the two starts left for the event loop.
        bool after = false;
        QTimer::singleShot(0, this, [&after] { after = true; });
        QTRY_VERIFY(after);
        QVERIFY(m_coordinator->isMonitoring());
        QCOMPARE(log.count("✅ User is already authenticated, starting app silently"), 1);
    }

    // ---- quick actions --------------------------------------------------------------------------

    void aPromptActionOpensTheChatAndSendsTheSelection() {
        build();
        QVERIFY(connectToServer());
        m_coordinator->selectionMonitor().startMonitoring();
        selectText("abc", {100, 500}, {200, 500});
        QTRY_COMPARE(m_calls, QStringList{"menu (200,500)"});
        QuickAction explain = action("explain", QStringLiteral("Explain"));
        explain.integrations = QStringList{"gmail"};
        m_coordinator->handleQuickAction(explain);
        QCOMPARE(m_calls.mid(1), (QStringList{"chat 0|text=abc (200,500)", "hide menu"}));
        QVERIFY(!m_coordinator->selectionMonitor().hasActiveSelection());
        QTRY_COMPARE(chatFrames().size(), 1);
        const QJsonObject chat = chatFrames().first();
        QCOMPARE(chat.value("text").toString(), QStringLiteral("\"User Context:\"\nabc"));
        QCOMPARE(chat.value("systemPrompt").toString(),
                 QStringLiteral("\"User Message:\"\nExplain"));
        QCOMPARE(chat.value("integrations").toArray(), QJsonArray{"gmail"});
        QCOMPARE(chat.value("zeroDataRetention").toBool(), true);
        QCOMPARE(chat.value("userId").toString(), QStringLiteral("USER-1"));
        QVERIFY(!chat.contains("files"));
        QVERIFY(!chat.contains("conversationId"));
    }

    // Left to itself, the connection names the user signed in to the coordinator's account.
    void theConnectionAsksTheCoordinatorsAccount() {
        m_connectionAsksTheAccount = true;
        build();
        QVERIFY(!m_auth->userIdText().isEmpty());
        QVERIFY(connectToServer());
        m_coordinator->wsManager().beginChatRequest(QStringLiteral("hello"));
        QTRY_COMPARE(chatFrames().size(), 1);
        QCOMPARE(chatFrames().first().value("userId").toString(), m_auth->userIdText());
    }

    void chatMoreAndPromptlessActionsSendNothing_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("call");
        QTest::newRow("chat") << "chat"
                              << "chat 0|text=abc (200,500)";
        QTest::newRow("custom without prompt") << "custom-1"
                                               << "chat 0|text=abc (200,500)";
        QTest::newRow("more") << "more"
                              << "";
    }
    void chatMoreAndPromptlessActionsSendNothing() {
        QFETCH(QString, id);
        QFETCH(QString, call);
        m_clock.reset(Clock::manual());
        build();
        QVERIFY(connectToServer());
        m_coordinator->selectionMonitor().startMonitoring();
        LogCapture log;
        selectText("abc", {100, 500}, {200, 500});
        QTRY_VERIFY(m_coordinator->selectionMonitor().hasActiveSelection());
        m_calls.clear();
        m_coordinator->handleQuickAction(action(id));
        QStringList expected{"hide menu"};
        if (!call.isEmpty())
            expected.prepend(call);
        QCOMPARE(m_calls, expected);
        QCOMPARE(log.contains("📋 More actions requested"), id == "more");
        QVERIFY(!m_coordinator->selectionMonitor().hasActiveSelection());
        // Past the wait before a prompt goes out, and what was written then has reached the
        // server.
        m_clock->advance(1000);
        QVERIFY(allWritten(m_coordinator->wsManager()));
        QVERIFY(chatFrames().isEmpty());
    }

    void theAltTapOffersTheFileManagerSelection() {
        build();
        QVERIFY(connectToServer());
        LogCapture log;
        m_desktop->apps->set(QStringLiteral("Thunar"));
        m_desktop->files->paths = QStringList{"/home/u/a.PDF", "/home/u/notes", "/home/u/dir/"};
        m_desktop->mouse = {640, 300};
        m_coordinator->handleOptionKeyTap();
        QCOMPARE(m_calls, QStringList{"menu (640,300)"});
        QVERIFY(log.contains("📁 Hotkey triggered Quick Actions for Finder files"));
        QCOMPARE(describe(m_coordinator->pendingHotkeyContent().content()),
                 QStringLiteral("1|/home/u/a.PDF application/pdf|/home/u/notes "
                                "application/octet-stream|/home/u/dir application/octet-stream"));
        m_coordinator->handleQuickAction(action("summarise", QStringLiteral("Summarise")));
        QVERIFY(m_calls.at(1).startsWith("chat 1|/home/u/a.PDF"));
        QVERIFY(m_calls.at(1).endsWith("(640,300)"));
        QVERIFY(!m_coordinator->pendingHotkeyContent().isOffered());
        QTRY_COMPARE(chatFrames().size(), 1);
        const QJsonObject chat = chatFrames().first();
        QCOMPARE(chat.value("text").toString(),
                 QStringLiteral("[Working with selected Finder files]"));
        QCOMPARE(chat.value("files").toArray().size(), 3);
        QCOMPARE(chat.value("files").toArray().first().toObject().value("mimeType").toString(),
                 QStringLiteral("application/pdf"));
    }

    void anAltTapWithNothingSelectedOffersThePlaceholder() {
        build();
        m_desktop->apps->set(QStringLiteral("Thunar"));
        m_desktop->files->paths = std::nullopt;
        m_coordinator->handleOptionKeyTap();
        QCOMPARE(m_calls.size(), 1);
        QCOMPARE(describe(m_coordinator->pendingHotkeyContent().content()),
                 QStringLiteral("1|text=[Finder files - paste or describe your files]"));
    }

    // The twice-a-second poll reads the file manager too; a tap while its reading is under way
    // still gets the files, from a file manager that takes its time to answer.
    void anAltTapDuringThePollsReadingStillGetsTheFiles() {
        build();
        m_desktop->apps->set(QStringLiteral("Thunar"));
        m_desktop->files->paths = QStringList{"/home/u/a.pdf"};
        m_desktop->files->delayMs = 100;
        SelectionMonitor& monitor = m_coordinator->selectionMonitor();
        monitor.finderPollIntervalMs = 20;
        monitor.startMonitoring();
        QTRY_VERIFY(m_desktop->files->reading);
        m_coordinator->handleOptionKeyTap();
        QTRY_VERIFY(m_coordinator->pendingHotkeyContent().isOffered());
        QCOMPARE(describe(m_coordinator->pendingHotkeyContent().content()),
                 QStringLiteral("1|/home/u/a.pdf application/pdf"));
    }

    // The Alt tap's files belong to its menu: once that menu is gone, or the menu opens for a new
    // selection, a chosen action works on the new selection, never on the stale files.
    void anAltTapOfferDoesNotOutliveItsMenu_data() {
        QTest::addColumn<bool>("menuHidesFirst");
        QTest::newRow("menu hid by itself") << true;
        QTest::newRow("a new selection reopened the menu") << false;
    }
    void anAltTapOfferDoesNotOutliveItsMenu() {
        QFETCH(bool, menuHidesFirst);
        build();
        QVERIFY(connectToServer());
        m_coordinator->selectionMonitor().startMonitoring();
        m_desktop->apps->set(QStringLiteral("Thunar"));
        m_desktop->files->paths = QStringList{"/home/u/a.pdf"};
        m_coordinator->handleOptionKeyTap();
        QVERIFY(m_coordinator->pendingHotkeyContent().isOffered());
        if (menuHidesFirst)
            m_coordinator->quickActionsMenuHidden();
        m_desktop->apps->set(QStringLiteral("gedit"));
        selectText("later text", {100, 200}, {300, 200});
        QTRY_VERIFY(m_coordinator->selectionMonitor().hasActiveSelection());
        QVERIFY(!m_coordinator->pendingHotkeyContent().isOffered());
        m_coordinator->handleQuickAction(action("explain", QStringLiteral("Explain")));
        QTRY_COMPARE(chatFrames().size(), 1);
        QCOMPARE(chatFrames().first().value("text").toString(),
                 QStringLiteral("\"User Context:\"\nlater text"));
        QVERIFY(!chatFrames().first().contains("files"));
    }

    // With nothing selected the hot key's menu sends a full stop; the chat opens beside that
    // menu, not where an earlier selection that is gone by now was.
    void theQuickActionsHotKeyWithoutSelectionSendsAFullStop() {
        m_launchServer = false;
        build();
        QVERIFY(connectToServer());
        start();
        selectText("old", {10, 700}, {90, 700});
        QTRY_VERIFY(m_coordinator->selectionMonitor().hasActiveSelection());
        m_coordinator->selectionMonitor().clearSelection();
        m_desktop->text->selection.reset();
        m_calls.clear();
        m_desktop->mouse = {5, 6};
        m_desktop->hotkeys->press(HotkeyManager::hotkeyId(HotkeyManager::Action::quickActions));
        QTRY_COMPARE(m_calls, QStringList{"menu (5,6)"});
        m_coordinator->handleQuickAction(action("explain", QStringLiteral("Explain")));
        QCOMPARE(m_calls.at(1), QStringLiteral("chat none (5,6)"));
        QTRY_COMPARE(chatFrames().size(), 1);
        QCOMPARE(chatFrames().first().value("text").toString(), QStringLiteral("."));
    }

    // A word selected without a drag (a double click, the keyboard) is read when the hot key
    // opens the menu, and a chosen action sends it; a selection already shown is kept as it is,
    // and the chat opens beside the menu.
    void theQuickActionsHotKeyReadsTheSelectionNotMadeByADrag() {
        m_launchServer = false;
        build();
        QVERIFY(connectToServer());
        start();
        m_desktop->text->selection = QStringLiteral("word");
        m_desktop->mouse = {5, 6};
        const int readsBefore = m_desktop->text->selectionReads;
        m_desktop->hotkeys->press(HotkeyManager::hotkeyId(HotkeyManager::Action::quickActions));
        QTRY_COMPARE(m_calls, (QStringList{"menu (5,6)", "menu (5,6)"}));
        QCOMPARE(m_desktop->text->selectionReads, readsBefore + 1);
        m_coordinator->handleQuickAction(action("explain", QStringLiteral("Explain")));
        QCOMPARE(m_calls.at(2), QStringLiteral("chat 0|text=word (5,6)"));
        QTRY_COMPARE(chatFrames().size(), 1);
        QCOMPARE(chatFrames().last().value("text").toString(),
                 QStringLiteral("\"User Context:\"\nword"));

        selectText("dragged", {10, 700}, {90, 700});
        QTRY_VERIFY(m_coordinator->selectionMonitor().hasActiveSelection());
        m_desktop->text->selection = QStringLiteral("something else");
        const int readsAfterDrag = m_desktop->text->selectionReads;
        m_calls.clear();
        m_desktop->mouse = {7, 8};
        m_desktop->hotkeys->press(HotkeyManager::hotkeyId(HotkeyManager::Action::quickActions));
        QTRY_COMPARE(m_calls, QStringList{"menu (7,8)"});
        QCOMPARE(m_desktop->text->selectionReads, readsAfterDrag);
        m_coordinator->handleQuickAction(action("explain", QStringLiteral("Explain")));
        QCOMPARE(m_calls.at(1), QStringLiteral("chat 0|text=dragged (7,8)"));
        QTRY_COMPARE(chatFrames().size(), 2);
        QCOMPARE(chatFrames().last().value("text").toString(),
                 QStringLiteral("\"User Context:\"\ndragged"));
    }

    void theChatAndHistoryHotKeysToggle() {
        m_launchServer = false;
        build();
        start();
        m_desktop->mouse = {7, 8};
        const quint32 chat = HotkeyManager::hotkeyId(HotkeyManager::Action::floatingChat);
        const quint32 history = HotkeyManager::hotkeyId(HotkeyManager::Action::history);
        m_desktop->hotkeys->press(chat);
        QTRY_COMPARE(m_calls, QStringList{"chat none (7,8)"});
        m_chatVisible = true;
        m_desktop->hotkeys->press(chat);
        QTRY_COMPARE(m_calls.size(), 2);
        m_desktop->hotkeys->press(history);
        QTRY_COMPARE(m_calls.size(), 3);
        m_historyVisible = true;
        m_desktop->hotkeys->press(history);
        QTRY_COMPARE(m_calls,
                     (QStringList{"chat none (7,8)", "hide chat", "history", "hide history"}));
    }

    void aPromptWhileDisconnectedReportsIt() {
        build();
        QString reported;
        m_coordinator->wsManager().onError = [&](const QString& error) { reported = error; };
        m_coordinator->handleQuickAction(action("explain", QStringLiteral("Explain")));
        QCOMPARE(m_calls.first(), QStringLiteral("chat none (0,0)"));
        QTRY_COMPARE(reported, QStringLiteral("Not connected to server"));
        QCOMPARE(m_coordinator->wsManager().lastError(), std::optional<QString>(reported));
    }

    void theTripleClickOpensTheMenuAtTheClick() {
        build();
        m_coordinator->selectionMonitor().startMonitoring();
        LogCapture log;
        for (int i = 0; i < 3; ++i) {
            m_desktop->input->mouse(GlobalMouseEvent::Kind::leftDown, {50, 60});
            m_desktop->input->mouse(GlobalMouseEvent::Kind::leftUp, {50, 60});
            m_desktop->now += 100;
        }
        QTRY_COMPARE(m_calls, QStringList{"menu (50,60)"});
        QVERIFY(log.contains(
            "🖱️🖱️🖱️ Triple-click trigger - showing Quick Actions menu"));
    }

    // The line a triple click selected is what a chosen action sends, beside the click; an
    // earlier drag's point is not where the chat opens.
    void aTripleClickedLineIsWhatAnActionSends() {
        build();
        QVERIFY(connectToServer());
        m_coordinator->selectionMonitor().startMonitoring();
        selectText("earlier", {10, 700}, {90, 700});
        QTRY_VERIFY(m_coordinator->selectionMonitor().hasActiveSelection());
        m_coordinator->selectionMonitor().clearSelection();
        m_desktop->now += 1000;
        m_desktop->text->selection = QStringLiteral("the whole line\n");
        m_calls.clear();
        for (int i = 0; i < 3; ++i) {
            m_desktop->input->mouse(GlobalMouseEvent::Kind::leftDown, {50, 60});
            m_desktop->input->mouse(GlobalMouseEvent::Kind::leftUp, {50, 60});
            m_desktop->now += 100;
        }
        QTRY_VERIFY(m_coordinator->selectionMonitor().hasActiveSelection());
        QCOMPARE(m_calls, (QStringList{"menu (50,60)", "menu (50,60)"}));
        m_coordinator->handleQuickAction(action("explain", QStringLiteral("Explain")));
        QCOMPARE(m_calls.at(2), QStringLiteral("chat 0|text=the whole line\n (50,60)"));
        QTRY_COMPARE(chatFrames().size(), 1);
        QCOMPARE(chatFrames().first().value("text").toString(),
                 QStringLiteral("\"User Context:\"\nthe whole line\n"));
    }

    void aCapturedScreenshotOpensTheChatWithItsFile() {
        build();
        LogCapture log;
        m_desktop->mouse = {30, 40};
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        m_coordinator->handleScreenshotCaptured(image);
        QCOMPARE(m_calls.size(), 1);
        const QRegularExpression pattern(QStringLiteral(
            "^chat 3\\|(.*/screenshot-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\dZ\\.png) "
            "image/png \\(30,40\\)$"));
        const QRegularExpressionMatch match = pattern.match(m_calls.first());
        QVERIFY2(match.hasMatch(), qPrintable(m_calls.first()));
        const QString path = match.captured(1);
        QVERIFY(path.startsWith(m_dir.filePath("screenshots")));
        QCOMPARE(QImage(path).size(), QSize(40, 30));
        QVERIFY(log.contains("📸 Screenshot saved to: " + path));

        m_calls.clear();
        m_coordinator->handleScreenshotCaptured(std::nullopt);
        QVERIFY(m_calls.isEmpty());
    }

    // Where another user made the usual private folder first, a screenshot goes to the one
    // fallback that every user of the private folder takes (PrivateTempDirUsersTest); where there
    // is no private folder at all, the log and the screen say it was not saved.
    void aScreenshotTakesThePrivateFolderEveryoneTakes_data() {
        QTest::addColumn<bool>("anyFolder");
        QTest::newRow("fallback") << true;
        QTest::newRow("none at all") << false;
    }
    void aScreenshotTakesThePrivateFolderEveryoneTakes() {
        QFETCH(bool, anyFolder);
        if (anyFolder && !SharedTemporaryFolder::canPlantAnotherUsers())
            QSKIP("making a folder of another user needs root");
        // Its file is made in the real temporary folder.
        LogCapture log;
        SharedTemporaryFolder tmp(anyFolder ? SharedTemporaryFolder::Usual::anotherUsers
                                            : SharedTemporaryFolder::Usual::nothingCanBeMade);
        QVERIFY(tmp.isMade());
        m_ownScreenshotFolder = false;
        build();
        PrivateFolderNotice notice;
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        m_coordinator->handleScreenshotCaptured(image);

        if (anyFolder) {
            QCOMPARE(m_calls.size(), 1);
            const QString fallback = PrivateTempDir::path(QString());
            QCOMPARE(QFileInfo(fallback).absolutePath(), tmp.path());
            QVERIFY(fallback != tmp.usualFolder());
            const QRegularExpression pattern(QStringLiteral("^chat 3\\|(.*\\.png) image/png "));
            const QString path = pattern.match(m_calls.first()).captured(1);
            QCOMPARE(QFileInfo(path).absolutePath(),
                     fallback + QStringLiteral("/tovix-screenshots"));
            QCOMPARE(QImage(path).size(), QSize(4, 4));
            QVERIFY(!notice.box());
        } else {
            QVERIFY(m_calls.isEmpty());
            QVERIFY(log.anyStartsWith(
                QStringLiteral("❌ The screenshot was not saved: no private folder (")));
            QTRY_VERIFY(notice.box() && notice.box()->isVisible());
            QVERIFY(
                notice.box()->text().startsWith(QStringLiteral("The screenshot was not saved")));
        }
    }

    // Screenshots taken within one second each keep their own file, and a file that is there
    // already is never replaced: an attachment that points to a screenshot still shows it.
    void screenshotsNeverOverwriteEachOther() {
        const QString folder = m_dir.filePath("burst");
        QVERIFY(QDir().mkpath(folder));
        const QDateTime now(QDate(2026, 12, 13), QTime(20, 35, 55, 123), Qt::UTC);
        const QString first = folder + "/screenshot-2026-12-13T20-35-55Z.png";
        QFile taken(folder + "/screenshot-2026-12-13T20-35-55Z-2.png");
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.write("someone else's");
        taken.close();

        QStringList paths;
        for (const Qt::GlobalColor colour : {Qt::red, Qt::green, Qt::blue}) {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(colour);
            const std::optional<DetectedContent> content =
                AppCoordinator::saveScreenshot(image, folder, now);
            QVERIFY(content && content->files && content->files->size() == 1);
            paths.append(content->files->first().path);
        }
        QCOMPARE(paths, (QStringList{first, folder + "/screenshot-2026-12-13T20-35-55Z-3.png",
                                     folder + "/screenshot-2026-12-13T20-35-55Z-4.png"}));
        QCOMPARE(QImage(paths.at(0)).pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(QImage(paths.at(1)).pixelColor(0, 0), QColor(Qt::green));
        QCOMPARE(QImage(paths.at(2)).pixelColor(0, 0), QColor(Qt::blue));
        QVERIFY(taken.open(QIODevice::ReadOnly));
        QCOMPARE(taken.readAll(), QByteArray("someone else's"));
    }

    void aScreenshotThatCannotBeSavedShowsNothing() {
        LogCapture log;
        QVERIFY(!AppCoordinator::saveScreenshot(QImage(), m_dir.path()));
        QVERIFY(log.contains("❌ Failed to convert screenshot to PNG"));
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QFile blocker(m_dir.filePath("blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!AppCoordinator::saveScreenshot(image, blocker.fileName()));
        QVERIFY(log.anyStartsWith("❌ Failed to save screenshot: "));
    }

    void theFloatingChatIsWired() {
        m_launchServer = false;
        build();
        // A coordinator whose chat hooks reach the real chat controller.
        AppCoordinator coordinator(environment());
        coordinator.start();
        QTRY_VERIFY(coordinator.isMonitoring());
        FloatingWindowController& chat = coordinator.floatingWindow();
        QCOMPARE(chat.wsManager.data(), &coordinator.wsManager());
        m_desktop->mouse = {400, 500};
        coordinator.handleQuickAction(action("chat"));
        QVERIFY(chat.isVisible());
        QCOMPARE(chat.detectedContent(), std::nullopt);
        m_desktop->hotkeys->press(HotkeyManager::hotkeyId(HotkeyManager::Action::floatingChat));
        QTRY_VERIFY(!chat.isVisible());
        m_desktop->hotkeys->press(HotkeyManager::hotkeyId(HotkeyManager::Action::floatingChat));
        QTRY_VERIFY(chat.isVisible());
        // The chat's new-chat button clears the conversation.
        coordinator.wsManager().setCurrentConversationId(QStringLiteral("c1"));
        QVERIFY(chat.onNewChat);
        chat.onNewChat();
        QCOMPARE(coordinator.wsManager().currentConversationId(), std::nullopt);
        QVERIFY(chat.onToggleHistory && chat.onHistoryRefresh);
        chat.hide();
    }

    // ---- island, history and approval -----------------------------------------------------------

    void theIslandFollowsActivityAndTheChatWindow() {
        build();
        WebSocketManager& ws = m_coordinator->wsManager();
        // The activity of an answer on its way.
        QVERIFY(connectToServer());
        ws.beginChatRequest(QStringLiteral("hello"));
        QTRY_COMPARE(chatFrames().size(), 1);
        ws.handleMessage(
            R"({"type":"activity","activityStatus":"Opening page","toolName":"browser_navigate"})");
        QCOMPARE(m_calls, QStringList{"island Browser Navigate|Opening page"});
        m_chatFrontmost = true;
        m_coordinator->chatFrontmostChanged(true);
        ws.handleMessage(R"({"type":"activity","activityStatus":"Reading","toolName":""})");
        QCOMPARE(m_calls.last(), QStringLiteral("hide island"));
        m_chatFrontmost = false;
        m_coordinator->chatFrontmostChanged(false);
        QCOMPARE(m_calls.last(), QStringLiteral("island Tovix Agent|Reading"));
        ws.handleMessage(R"({"type":"done","conversationId":"c1"})");
        QCOMPARE(m_calls.last(), QStringLiteral("hide island"));
        m_coordinator->chatFrontmostChanged(false);
        QCOMPARE(m_calls.last(), QStringLiteral("hide island"));
    }

    void errorsAndExhaustedCreditsEndTheActivity_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("error") << QByteArray(R"({"type":"error","error":"boom"})");
        QTest::newRow("credits") << QByteArray(R"({"type":"credits_exhausted","message":"out"})");
    }
    void errorsAndExhaustedCreditsEndTheActivity() {
        QFETCH(QByteArray, frame);
        build();
        m_coordinator->wsManager().handleMessage(R"({"type":"activity","activityStatus":"x"})");
        m_coordinator->wsManager().handleMessage(frame);
        QCOMPARE(m_calls.last(), QStringLiteral("hide island"));
        QVERIFY(!m_coordinator->islandState().isActivityActive());
    }

    void historyChoicesReachTheServerAndTheChat() {
        build();
        QVERIFY(connectToServer());
        WebSocketManager& ws = m_coordinator->wsManager();
        m_desktop->mouse = {11, 12};
        m_coordinator->refreshHistory();
        m_coordinator->selectConversation(Conversation{"conv-7", QStringLiteral("Title"), 1, 2});
        QCOMPARE(ws.currentConversationId(), std::optional<QString>("conv-7"));
        QCOMPARE(m_calls, QStringList{"history chat (11,12)"});
        QTRY_COMPARE(m_server->objects("get_conversation").size(), 1);
        QCOMPARE(m_server->objects("get_conversation").first(),
                 (QJsonObject{{"type", "get_conversation"}, {"conversationId", "conv-7"}}));
        QCOMPARE(m_server->objects("list_conversations").last(),
                 (QJsonObject{{"type", "list_conversations"}, {"limit", 50}, {"offset", 0}}));

        ws.setCurrentResponse(QStringLiteral("partial"));
        const qsizetype frames = m_server->frames().size();
        m_coordinator->newChat();
        QCOMPARE(ws.currentConversationId(), std::nullopt);
        QCOMPARE(ws.currentResponse(), QString());
        m_coordinator->startNewConversation();
        QCOMPARE(m_calls.last(), QStringLiteral("history chat (11,12)"));
        QVERIFY(allWritten(ws));
        // Nothing but the echo that showed all had been written.
        QCOMPARE(m_server->frames().size(), frames + 1);
        QCOMPARE(m_server->types().last(), QStringLiteral("echo"));
    }

    void historyChoicesWhileDisconnectedStillOpenTheChat() {
        build();
        m_coordinator->refreshHistory();
        m_coordinator->selectConversation(Conversation{"conv-8", std::nullopt, 1, 2});
        QCOMPARE(m_coordinator->wsManager().currentConversationId(),
                 std::optional<QString>("conv-8"));
        QCOMPARE(m_calls.size(), 1);
        QVERIFY(m_calls.first().startsWith("history chat"));
    }

    void everyApprovalRequestIsAnsweredOnce() {
        build();
        QVERIFY(connectToServer());
        WebSocketManager& ws = m_coordinator->wsManager();
        ws.handleMessage(
            R"({"type":"command_approval_request","id":"r1","command":"ls","description":"list","riskLevel":"low"})");
        QVERIFY(m_calls.isEmpty()); // opens on the next turn
        QTRY_COMPARE(m_calls, QStringList{"approval r1 ls low"});
        // A newer request replaces the dialog; the replaced one is denied, not left waiting.
        ws.handleMessage(
            R"({"type":"command_approval_request","id":"r2","command":"rm x","description":"remove"})");
        QTRY_COMPARE(m_calls, (QStringList{"approval r1 ls low", "close approval",
                                           "approval r2 rm x normal"}));
        m_coordinator->respondToCommandApproval("r2", true);
        QCOMPARE(m_calls.last(), QStringLiteral("close approval"));
        // A late countdown or close after the answer sends nothing more.
        m_coordinator->respondToCommandApproval("r2", false);
        m_coordinator->commandApprovalDialogClosed("r2");
        // A dialog closed with its close button answers denied.
        ws.handleMessage(R"({"type":"command_approval_request","id":"r3","command":"pwd"})");
        QTRY_COMPARE(m_calls.last(), QStringLiteral("approval r3 pwd normal"));
        m_coordinator->commandApprovalDialogClosed("r3");
        QTRY_COMPARE(m_server->objects("command_approval_response").size(), 3);
        const QList<QJsonObject> answers = m_server->objects("command_approval_response");
        QCOMPARE(answers.at(0), (QJsonObject{{"type", "command_approval_response"},
                                             {"requestId", "r1"},
                                             {"approved", false}}));
        QCOMPARE(answers.at(1).value("requestId").toString(), QStringLiteral("r2"));
        QCOMPARE(answers.at(1).value("approved").toBool(), true);
        QCOMPARE(answers.at(2).value("requestId").toString(), QStringLiteral("r3"));
        QCOMPARE(answers.at(2).value("approved").toBool(), false);
    }

    void anApprovalWhileDisconnectedClosesTheDialogAndSendsNothing() {
        build();
        m_coordinator->showCommandApproval("r1", "ls", "list", "low");
        m_coordinator->respondToCommandApproval("r1", true);
        QCOMPARE(m_calls, (QStringList{"approval r1 ls low", "close approval"}));
        QCOMPARE(m_coordinator->commandApprovals().openRequest(), std::nullopt);
    }

    // ---- the coordinator's own windows ---------------------------------------------------------

    void theMenuOpensBesideTheSelectionAndItsActionStreamsIntoTheChat() {
        buildWithWindows();
        QVERIFY(connectToServer());
        WebSocketManager& ws = m_coordinator->wsManager();
        ws.handleMessage(
            R"({"type":"quick_actions_list","actions":[{"id":"explain","name":"Explain","prompt":"Explain"}]})");
        QuickActionsMenuController& menu = m_coordinator->quickActionsMenu();
        QTRY_COMPARE(menu.allActions().size(), 4);
        m_coordinator->selectionMonitor().startMonitoring();
        selectText("abc", {100, 500}, {200, 500});
        QTRY_VERIFY(menu.isVisible());
        QVERIFY(menu.menuWindow()->isVisible());
        // Right of and below the point (y-up), that is 10 px right and 10 px down on the screen.
        const int screenHeight = qRound(ScreenPoints::primaryScreenHeight());
        QCOMPARE(menu.menuWindow()->geometry().topLeft(), QPoint(210, screenHeight - 500 + 10));

        QuickActionButton* explain = nullptr;
        for (QuickActionButton* button : menu.menuView()->buttons())
            if (button->action().id == "explain")
                explain = button;
        QVERIFY(explain);
        explain->click();
        QVERIFY(!menu.isVisible());
        QVERIFY(!m_coordinator->selectionMonitor().hasActiveSelection());
        FloatingWindowController& chat = m_coordinator->floatingWindow();
        QVERIFY(chat.isVisible());
        QCOMPARE(describe(chat.detectedContent()), QStringLiteral("0|text=abc"));
        QTRY_COMPARE(chatFrames().size(), 1);
        QCOMPARE(chatFrames().first().value("systemPrompt").toString(),
                 QStringLiteral("\"User Message:\"\nExplain"));
    }

    // The real menu hiding by itself takes the Alt tap's files with it.
    void anAltTapOfferGoesWithTheMenuThatHidByItself() {
        buildWithWindows();
        QuickActionsMenuController& menu = m_coordinator->quickActionsMenu();
        menu.autoHideIntervalMs = 20;
        m_desktop->apps->set(QStringLiteral("Thunar"));
        m_desktop->files->paths = QStringList{"/home/u/a.pdf"};
        m_coordinator->handleOptionKeyTap();
        QVERIFY(menu.isVisible());
        QVERIFY(m_coordinator->pendingHotkeyContent().isOffered());
        QTRY_VERIFY(!menu.isVisible());
        QVERIFY(!m_coordinator->pendingHotkeyContent().isOffered());
    }

    void theHistoryPanelFollowsItsHotKeyAndOpensTheChosenConversation() {
        m_launchServer = false;
        buildWithWindows();
        QVERIFY(connectToServer());
        start();
        HistoryWindowController& history = m_coordinator->historyWindow();
        history.fadeDurationMs = 1;
        QCOMPARE(history.wsManager.data(), &m_coordinator->wsManager());
        const quint32 hotKey = HotkeyManager::hotkeyId(HotkeyManager::Action::history);
        m_desktop->hotkeys->press(hotKey);
        QTRY_VERIFY(history.isVisible());
        QVERIFY(history.historyWindow()->isVisible());
        m_desktop->hotkeys->press(hotKey);
        QTRY_VERIFY(!history.isVisible());
        QTRY_VERIFY(!history.historyWindow()->isVisible());

        // The chat's history button opens it; a conversation picked there opens in a fresh chat.
        m_coordinator->floatingWindow().onToggleHistory();
        QTRY_VERIFY(history.isVisible());
        m_desktop->mouse = {300, 400};
        history.panelView()->onSelectConversation(
            Conversation{"conv-9", QStringLiteral("T"), 1, 2});
        QVERIFY(!history.isVisible());
        QVERIFY(m_coordinator->floatingWindow().isVisible());
        QCOMPARE(m_coordinator->wsManager().currentConversationId(),
                 std::optional<QString>("conv-9"));
        // The coordinator asks for it, and so may the fresh chat; never for another one.
        QTRY_VERIFY(!m_server->objects("get_conversation").isEmpty());
        for (const QJsonObject& request : m_server->objects("get_conversation"))
            QCOMPARE(request.value("conversationId").toString(), QStringLiteral("conv-9"));
    }

    void theIslandShowsTheToolWhileTheChatIsAway() {
        buildWithWindows();
        ActivityIslandWindowController& island = m_coordinator->activityIsland();
        island.fadeDurationMs = 1;
        WebSocketManager& ws = m_coordinator->wsManager();
        // The activity of an answer on its way.
        QVERIFY(connectToServer());
        ws.beginChatRequest(QStringLiteral("hello"));
        QTRY_COMPARE(chatFrames().size(), 1);
        ws.handleMessage(
            R"({"type":"activity","activityStatus":"Opening page","toolName":"browser_navigate"})");
        QVERIFY(island.isVisible());
        QVERIFY(island.islandWindow()->isVisible());
        QCOMPARE(island.viewModel().title(), QStringLiteral("Browser Navigate"));
        QCOMPARE(island.viewModel().detail(), QStringLiteral("Opening page"));
        ws.handleMessage(R"({"type":"done","conversationId":"c1"})");
        QTRY_VERIFY(!island.isVisible());
        QVERIFY(!island.islandWindow()->isVisible());
    }

    // However a dialog ends, its request is answered exactly once, and the dialog goes.
    void theApprovalDialogAnswersOnceHoweverItEnds_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("approved");
        QTest::newRow("approve button") << "approve" << true;
        QTest::newRow("deny button") << "deny" << false;
        QTest::newRow("close button") << "close" << false;
        QTest::newRow("countdown ran out") << "countdown" << false;
        QTest::newRow("replaced by a newer request") << "replaced" << false;
    }
    void theApprovalDialogAnswersOnceHoweverItEnds() {
        QFETCH(QString, ending);
        QFETCH(bool, approved);
        buildWithWindows();
        QVERIFY(connectToServer());
        WebSocketManager& ws = m_coordinator->wsManager();
        ws.handleMessage(
            R"({"type":"command_approval_request","id":"r1","command":"ls -la","description":"list","riskLevel":"normal"})");
        QTRY_VERIFY(m_coordinator->approvalWindow());
        QPointer<CommandApprovalWindow> window = m_coordinator->approvalWindow();
        QVERIFY(window->isVisible());
        auto* view = window->findChild<CommandApprovalView*>();
        QVERIFY(view);
        QCOMPARE(view->requestId(), QStringLiteral("r1"));
        QCOMPARE(view->command(), QStringLiteral("ls -la"));
        QCOMPARE(view->timeRemaining(), 60);

        if (ending == "approve")
            view->approveButton()->click();
        else if (ending == "deny")
            view->denyButton()->click();
        else if (ending == "close")
            window->close();
        else if (ending == "countdown") {
            view->tickIntervalMs = 1;
            view->startCountdown();
        } else
            ws.handleMessage(R"({"type":"command_approval_request","id":"r2","command":"pwd"})");

        QTRY_VERIFY(!window);
        QTRY_COMPARE(m_server->objects("command_approval_response").size(), 1);
        QCOMPARE(m_server->objects("command_approval_response").first(),
                 (QJsonObject{{"type", "command_approval_response"},
                              {"requestId", "r1"},
                              {"approved", approved}}));
        if (ending == "replaced") {
            QTRY_VERIFY(m_coordinator->approvalWindow());
            QCOMPARE(
                m_coordinator->approvalWindow()->findChild<CommandApprovalView*>()->requestId(),
                QStringLiteral("r2"));
        } else {
            QCOMPARE(m_coordinator->approvalWindow(), nullptr);
        }
        QVERIFY(allWritten(m_coordinator->wsManager()));
        QCOMPARE(m_server->objects("command_approval_response").size(), 1);
    }

    void theOnboardingWindowShowsUntilSignInCompletes() {
        buildWithWindows(false);
        OnboardingWindowController& onboarding = m_coordinator->onboardingWindow();
        m_coordinator->start();
        QTRY_VERIFY(onboarding.isVisible());
        QVERIFY(onboarding.window() && onboarding.window()->isVisible());
        QVERIFY(onboarding.onComplete);
        onboarding.onComplete();
        QVERIFY(!onboarding.window());
        QVERIFY(!onboarding.isVisible());
        QVERIFY(m_coordinator->isMonitoring());
        QTRY_VERIFY(m_calls.contains("settings"));
    }
};

QTEST_MAIN(AppCoordinatorTest)
#include "AppCoordinatorTest.moc"
