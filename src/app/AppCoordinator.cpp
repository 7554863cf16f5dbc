#include "app/AppCoordinator.h"

#include "account/AuthManager.h"
#include "app/AccountReadiness.h"
#include "app/QuickActionPrompt.h"
#include "app/QuickActionRoute.h"
#include "capture/FinderIntegration.h"
#include "capture/HotkeyManager.h"
#include "chat/CommandApprovalView.h"
#include "models/KeyShortcut.h"
#include "models/SettingsStore.h"
#include "platform/Log.h"
#include "platform/ScreenPoints.h"
#include "platform/linux/PrivateTempDir.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <utility>

namespace {
template <typename... Args, typename... Given>
void call(const std::function<void(Args...)>& hook, Given&&... arguments) {
    if (hook)
        hook(std::forward<Given>(arguments)...);
}

bool ask(const std::function<bool()>& hook) {
    return hook && hook();
}

// Writes `data` to a file of its own in `folder`: "<stem>.png", else "<stem>-2.png", "-3" ...;
// a file that exists already is never replaced, even one made by another process meanwhile.
// The file's path, or nothing with the reason in `error`.
std::optional<QString> writeNewFile(const QDir& folder, const QString& stem, const QByteArray& data,
                                    QString* error) {
    constexpr int maxAttempts = 100;
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        const QString name = attempt == 1 ? stem : stem + QStringLiteral("-%1").arg(attempt);
        QFile file(folder.filePath(name + QStringLiteral(".png")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.exists())
                continue;
            *error = file.errorString();
            return std::nullopt;
        }
        if (file.write(data) != data.size() || !file.flush()) {
            *error = file.errorString();
            file.remove();
            return std::nullopt;
        }
        return file.fileName();
    }
    *error = QStringLiteral("every name is taken");
    return std::nullopt;
}

// The connection asks the coordinator's account whether it is ready and who is signed in, unless
// the environment answers that itself.
WebSocketManager::Options withAccount(WebSocketManager::Options options, const AuthManager& auth) {
    if (!options.isAccountReady)
        options.isAccountReady = [&auth] { return auth.isReady(); };
    if (!options.currentUserId) {
        options.currentUserId = [&auth]() -> std::optional<QString> {
            const QString id = auth.userIdText();
            return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
        };
    }
    return options;
}
} // namespace

AppCoordinator::AppCoordinator(QObject* parent) : AppCoordinator(Environment{}, parent) {}

AppCoordinator::AppCoordinator(Environment environment, QObject* parent)
    : QObject(parent), m_environment(std::move(environment)),
      m_auth(m_environment.auth ? *m_environment.auth : AuthManager::shared()),
      m_selectionMonitor(m_environment.capture ? *m_environment.capture : CapturePlatform::x11()),
      m_serverLauncher(m_environment.launcher),
      m_wsManager(withAccount(m_environment.connection, m_auth)),
      m_permissionsManager(m_environment.permissionCheck),
      m_hotkeyManager(m_environment.hotkeyManager ? *m_environment.hotkeyManager
                                                  : HotkeyManager::shared()) {
    setupWindows();
    setupCallbacks();
    m_floatingWindow.wsManager = &m_wsManager;
    m_historyWindow.wsManager = &m_wsManager;
    m_quickActionsMenu.wsManager = &m_wsManager;
    m_quickActionsMenu.bindQuickActions();
    setupActivityIsland();
    m_floatingWindow.onToggleHistory = [this] { toggleHistory(); };
    m_floatingWindow.onHistoryRefresh = [this] { refreshHistory(); };
    m_floatingWindow.onNewChat = [this] { newChat(); };
    setupHistoryCallbacks();
    m_onboardingWindow.onComplete = [this] { onboardingCompleted(); };
    setupCommandApproval();
    observeShortcutChanges();
    observeSession();
    // Nobody can use a hot key yet; the Shortcuts pane's own registrations wait too.
    m_hotkeyManager.setHotkeysAllowed(false);
}

AppCoordinator::~AppCoordinator() {
    // The hot-key manager outlives us: released, and left as we found it.
    releaseHotkeys();
    m_hotkeyManager.setHotkeysAllowed(true);
    m_hotkeyManager.onQuickActionsTriggered = nullptr;
    m_hotkeyManager.onFloatingChatTriggered = nullptr;
    m_hotkeyManager.onHistoryTriggered = nullptr;
    m_hotkeyManager.onOptionKeyTapped = nullptr;
    m_serverLauncher.onServerReady = nullptr;
    delete m_approvalWindow.data();
}

// ---- wiring ------------------------------------------------------------------------------------

void AppCoordinator::setupWindows() {
    windows.showQuickActionsMenu = [this](QPointF point) { m_quickActionsMenu.show(point); };
    windows.hideQuickActionsMenu = [this] { m_quickActionsMenu.hide(); };
    windows.isChatVisible = [this] { return m_floatingWindow.isVisible(); };
    windows.isChatFrontmost = [this] { return m_floatingWindow.isFrontmost(); };
    windows.showChat = [this](const std::optional<DetectedContent>& content, QPointF point) {
        m_floatingWindow.show(content, point);
    };
    windows.hideChat = [this] { m_floatingWindow.hide(); };
    windows.showChatForHistory = [this](QPointF point) { m_floatingWindow.showForHistory(point); };
    windows.isHistoryVisible = [this] { return m_historyWindow.isVisible(); };
    windows.showHistory = [this] { m_historyWindow.show(); };
    windows.hideHistory = [this] { m_historyWindow.hide(); };
    windows.showIsland = [this](const QString& title, const QString& detail) {
        m_activityIsland.viewModel().setTitle(title);
        m_activityIsland.viewModel().setDetail(detail);
        m_activityIsland.show();
    };
    windows.hideIsland = [this] { m_activityIsland.hide(); };
    windows.openApprovalDialog = [this](const QString& requestId, const QString& command,
                                        const QString& description, const QString& riskLevel) {
        openApprovalDialog(requestId, command, description, riskLevel);
    };
    windows.closeApprovalDialog = [this] { closeApprovalDialog(); };
    windows.showOnboarding = [this] { showOnboarding(); };
    windows.closeOnboarding = [this] { closeOnboarding(); };

    // An Alt-tap offer belongs to the menu it opened and goes when that menu does.
    connect(&m_quickActionsMenu, &QuickActionsMenuController::isVisibleChanged, this,
            [this](bool visible) {
                if (!visible)
                    quickActionsMenuHidden();
            });
    connect(&m_floatingWindow, &FloatingWindowController::isFrontmostChanged, this,
            &AppCoordinator::chatFrontmostChanged);
}

void AppCoordinator::setupHistoryCallbacks() {
    m_historyWindow.onSelectConversation = [this](const Conversation& conversation) {
        selectConversation(conversation);
    };
    m_historyWindow.onNewConversation = [this] { startNewConversation(); };
}

void AppCoordinator::setupCallbacks() {
    m_selectionMonitor.onSelectionDetected = [this](const DetectedContent&, QPointF point) {
        // The content stays in the monitor, where a chosen action reads it.
        m_pendingHotkeyContent.withdraw();
        showQuickActionsMenu(point);
    };
    m_selectionMonitor.onSelectionCleared = [this] { call(windows.hideQuickActionsMenu); };
    m_quickActionsMenu.onActionSelected = [this](const QuickAction& action) {
        handleQuickAction(action);
    };
    m_hotkeyManager.onQuickActionsTriggered = [this] {
        m_pendingHotkeyContent.withdraw();
        const QPointF point = mouseLocation();
        showQuickActionsMenu(point);
        // A word picked by a double click or by the keyboard is read as after a drag; a selection
        // already shown stays what the menu offers.
        if (!m_selectionMonitor.hasActiveSelection())
            m_selectionMonitor.checkForSelection(point);
    };
    m_hotkeyManager.onFloatingChatTriggered = [this] { toggleChat(); };
    m_hotkeyManager.onHistoryTriggered = [this] { toggleHistory(); };
    m_hotkeyManager.onOptionKeyTapped = [this] { handleOptionKeyTap(); };
    m_selectionMonitor.onTripleClickDetected = [this](QPointF point) {
        Log::line(QStringLiteral(
            "🖱️🖱️🖱️ Triple-click trigger - showing Quick Actions menu"));
        m_pendingHotkeyContent.withdraw();
        showQuickActionsMenu(point);
    };
}

void AppCoordinator::setupActivityIsland() {
    m_islandState.onShow = [this](const QString& title, const QString& detail) {
        call(windows.showIsland, title, detail);
    };
    m_islandState.onHide = [this] { call(windows.hideIsland); };
    m_wsManager.activityListeners.add(
        [this](const QString& status, const std::optional<QString>& toolName) {
            m_islandState.activity(status, toolName, ask(windows.isChatFrontmost));
        });
    m_wsManager.completionListeners.add(
        [this](const QString&, const std::optional<QString>&, const std::optional<QString>&,
               std::optional<qint64>, std::optional<qint64>) { m_islandState.activityEnded(); });
    m_wsManager.errorListeners.add([this](const QString&) { m_islandState.activityEnded(); });
    m_wsManager.creditsListeners.add([this](const QString&) { m_islandState.activityEnded(); });
}

void AppCoordinator::setupCommandApproval() {
    m_commandApprovals.onAnswer = [this](const QString& requestId, bool approved) {
        if (!m_wsManager.isConnected())
            return;
        m_wsManager.send(CommandApprovalResponse{.requestId = requestId, .approved = approved},
                         CommandApprovalResponse::messageType);
    };
    m_wsManager.onCommandApprovalRequest = [this](const QString& requestId, const QString& command,
                                                  const QString& description,
                                                  const QString& riskLevel) {
        QTimer::singleShot(0, this, [this, requestId, command, description, riskLevel] {
            showCommandApproval(requestId, command, description, riskLevel);
        });
    };
}

void AppCoordinator::registerHotkeys() {
    const KeyShortcut quickActions = KeyShortcut::quickActions();
    const KeyShortcut floatingChat = KeyShortcut::floatingChat();
    const KeyShortcut history = KeyShortcut::history();
    m_hotkeyManager.registerHotkey(HotkeyManager::Action::quickActions, quickActions.keyCode,
                                   quickActions.modifiers);
    m_hotkeyManager.registerHotkey(HotkeyManager::Action::floatingChat, floatingChat.keyCode,
                                   floatingChat.modifiers);
    m_hotkeyManager.registerHotkey(HotkeyManager::Action::history, history.keyCode,
                                   history.modifiers);
}

void AppCoordinator::observeShortcutChanges() {
    // A burst of changes leads to one re-registration, after the last of them.
    m_shortcutDebounce.setClock(m_environment.clock);
    connect(&m_shortcutDebounce, &ClockTimer::timeout, this, [this] {
        // Keys that are not held are registered afresh when they are taken again.
        if (!m_holdsHotkeys)
            return;
        Log::line(QStringLiteral("🔄 Shortcut settings changed - updating hotkeys"));
        registerHotkeys();
    });
    connect(&SettingsStore::shared(), &SettingsStore::changed, &m_shortcutDebounce,
            [this] { m_shortcutDebounce.start(m_environment.shortcutDebounceMs); });
}

void AppCoordinator::observeSession() {
    connect(&m_auth, &AuthManager::sessionChanged, this, [this] {
        // Until the start-up check has run, the check decides what the session means.
        if (!m_accountChecked)
            return;
        const bool signedIn = m_auth.session().has_value();
        // A renewed session changes nothing here.
        if (std::exchange(m_signedIn, signedIn) == signedIn)
            return;
        if (signedIn)
            sessionBegan();
        else
            releaseHotkeys();
    });
}

void AppCoordinator::holdHotkeys() {
    // An X grab never passes its key on: held while nobody could use it, it would take the key
    // away from every other application.
    if (!m_isMonitoring || !m_auth.session())
        return;
    m_holdsHotkeys = true;
    m_hotkeyManager.setHotkeysAllowed(true);
    registerHotkeys();
}

void AppCoordinator::releaseHotkeys() {
    m_holdsHotkeys = false;
    m_hotkeyManager.setHotkeysAllowed(false);
}

// ---- start-up and shutdown ---------------------------------------------------------------------

void AppCoordinator::start() {
    if (std::exchange(m_startRequested, true))
        return;
    whenAccountFirstReady(m_auth, this, [this] { checkAuthenticationAndStart(); });
}

void AppCoordinator::checkAuthenticationAndStart() {
    m_accountChecked = true;
    m_signedIn = m_auth.session().has_value();
    SettingsStore& settings = SettingsStore::shared();
    const bool onboardingCompleted = settings.value(SettingsKeys::isOnboardingCompleted);
    if (!m_signedIn) {
        Log::line(QStringLiteral("👋 User not authenticated, showing onboarding/login"));
        call(windows.showOnboarding);
        return;
    }
    Log::line(QStringLiteral("✅ User is already authenticated, starting app silently"));
    if (!onboardingCompleted)
        settings.setValue(SettingsKeys::isOnboardingCompleted, true);
    startServices();
}

void AppCoordinator::sessionBegan() {
    // A session that begins after the start (the Account pane, the onboarding window, a keyring
    // that answered late) starts what a session found at the start would have. An onboarding
    // window that is still open ends by itself, as after any sign-in there.
    SettingsStore::shared().setValue(SettingsKeys::isOnboardingCompleted, true);
    if (!m_servicesRequested)
        Log::line(QStringLiteral("✅ User signed in, starting app"));
    startServices();
}

void AppCoordinator::startServices() {
    // Once per run: a later sign-in, or the end of the onboarding after the session began
    // elsewhere, finds them started (or the permission asked for) already.
    if (std::exchange(m_servicesRequested, true)) {
        holdHotkeys();
        return;
    }
    m_permissionsManager.checkAccessibility();
    if (!m_permissionsManager.hasAccessibilityPermission()) {
        // X11 has no permission prompt: the tray menu's entry tells why capture cannot run.
        Log::line(QStringLiteral("⚠️ Need accessibility permission first"));
        m_permissionsManager.startPolling();
        return;
    }
    m_selectionMonitor.startMonitoring();
    m_serverLauncher.onServerReady = [this] { m_wsManager.connect(); };
    m_serverLauncher.start();
    setMonitoring(true);
    holdHotkeys();
    Log::line(QStringLiteral("🚀 App coordinator started"));
}

void AppCoordinator::onboardingCompleted() {
    SettingsStore::shared().setValue(SettingsKeys::isOnboardingCompleted, true);
    call(windows.closeOnboarding);
    // The settings window opens after the services have started.
    QTimer::singleShot(0, this, [this] {
        if (openSettingsWindow)
            openSettingsWindow(m_wsManager);
    });
    startServices();
}

void AppCoordinator::stop() {
    m_selectionMonitor.stopMonitoring();
    m_wsManager.disconnect();
    m_serverLauncher.stop();
    call(windows.hideQuickActionsMenu);
    releaseHotkeys();
    setMonitoring(false);
    Log::line(QStringLiteral("🛑 App coordinator stopped"));
}

void AppCoordinator::setMonitoring(bool monitoring) {
    if (m_isMonitoring == monitoring)
        return;
    m_isMonitoring = monitoring;
    emit isMonitoringChanged(monitoring);
}

void AppCoordinator::showOnboarding() {
    if (!m_onboardingWindow.window())
        m_onboardingWindow.showOnboarding();
    if (KeyableWindow* window = m_onboardingWindow.window())
        window->makeKeyAndOrderFront();
    m_onboardingWindow.setVisible(true);
}

void AppCoordinator::closeOnboarding() {
    m_onboardingWindow.closeOnboarding();
}

// ---- quick actions -----------------------------------------------------------------------------

QPointF AppCoordinator::mouseLocation() const {
    const std::optional<CapturePlatform>& capture = m_environment.capture;
    if (capture && capture->mouseLocation)
        return capture->mouseLocation();
    return ScreenPoints::mouseLocation();
}

void AppCoordinator::showQuickActionsMenu(QPointF point) {
    m_menuPoint = point;
    call(windows.showQuickActionsMenu, point);
}

void AppCoordinator::quickActionsMenuHidden() {
    m_pendingHotkeyContent.withdraw();
    m_menuPoint.reset();
}

void AppCoordinator::toggleChat() {
    if (ask(windows.isChatVisible))
        call(windows.hideChat);
    else
        call(windows.showChat, std::optional<DetectedContent>(), mouseLocation());
}

void AppCoordinator::handleOptionKeyTap() {
    const QPointF location = mouseLocation();
    // The file manager answers later; the monitor that owns the reader outlives its answer.
    m_selectionMonitor.finderIntegration().getSelectedFiles([this, location](QList<QUrl> urls) {
        m_pendingHotkeyContent.offer(finderSelectionContent(urls), location);
        showQuickActionsMenu(location);
        Log::line(QStringLiteral("📁 Hotkey triggered Quick Actions for Finder files"));
    });
}

DetectedContent AppCoordinator::finderSelectionContent(const QList<QUrl>& urls) {
    if (urls.isEmpty())
        return DetectedContent{DetectedContent::ContentType::files, finderFallbackText, {}};
    return DetectedContent{DetectedContent::ContentType::files, std::nullopt,
                           FinderIntegration::attachmentsFor(urls)};
}

void AppCoordinator::handleQuickAction(const QuickAction& action) {
    const PendingHotkeyContent::Choice choice = m_pendingHotkeyContent.choose(
        m_selectionMonitor.detectedContent(), m_selectionMonitor.selectionLocation());
    // The chat opens beside the menu the action was chosen from, never at the point of an earlier
    // selection that is gone by now.
    const QPointF point = m_menuPoint.value_or(choice.point);
    switch (routeFor(action)) {
    case QuickActionRoute::openChat:
        call(windows.showChat, choice.content, point);
        break;
    case QuickActionRoute::screenshot:
        m_screenshotCapture.onScreenshotCaptured = [this](std::optional<QImage> image) {
            handleScreenshotCaptured(image);
        };
        m_screenshotCapture.startCapture();
        break;
    case QuickActionRoute::more:
        Log::line(QStringLiteral("📋 More actions requested"));
        break;
    case QuickActionRoute::sendPrompt: {
        call(windows.showChat, choice.content, point);
        // The chat window comes up and installs its callbacks before the answer streams.
        const std::optional<DetectedContent> content = choice.content;
        ClockTimer::singleShot(
            m_environment.clock, m_environment.promptDelayMs, this, [this, content, action] {
                sendQuickActionPrompt(content, action, action.prompt.value_or(QString()));
            });
        break;
    }
    }
    m_selectionMonitor.clearSelection();
    m_pendingHotkeyContent.withdraw();
    m_menuPoint.reset();
}

void AppCoordinator::sendQuickActionPrompt(const std::optional<DetectedContent>& content,
                                           const QuickAction& action, const QString& prompt) {
    const QuickActionPrompt request = QuickActionPrompt::compose(content, prompt);
    const bool zeroDataRetention = SettingsStore::shared().value(SettingsKeys::aiZeroDataRetention);
    m_wsManager.beginChatRequest(request.text, request.files, m_wsManager.currentConversationId(),
                                 action.integrations, request.systemPrompt, false, std::nullopt,
                                 zeroDataRetention);
}

void AppCoordinator::handleScreenshotCaptured(const std::optional<QImage>& image) {
    if (!image)
        return;
    const QString folder = m_environment.screenshotFolder.isEmpty()
                               ? PrivateTempDir::path(QStringLiteral("tovix-screenshots"))
                               : m_environment.screenshotFolder;
    if (folder.isEmpty()) {
        PrivateTempDir::reportUnavailable(QStringLiteral("The screenshot was not saved"));
        return;
    }
    if (const std::optional<DetectedContent> content = saveScreenshot(*image, folder))
        call(windows.showChat, content, mouseLocation());
}

std::optional<DetectedContent>
AppCoordinator::saveScreenshot(const QImage& image, const QString& folder, const QDateTime& now) {
    QByteArray png;
    QBuffer buffer(&png);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        Log::line(QStringLiteral("❌ Failed to convert screenshot to PNG"));
        return std::nullopt;
    }
    QString error = QStringLiteral("no private temporary folder");
    std::optional<QString> path;
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        const QString stamp = now.toUTC().toString(Qt::ISODate);
        path = writeNewFile(QDir(folder),
                            QStringLiteral("screenshot-") +
                                QString(stamp).replace(QLatin1Char(':'), QLatin1Char('-')),
                            png, &error);
    }
    if (!path) {
        Log::line(QStringLiteral("❌ Failed to save screenshot: ") + error);
        return std::nullopt;
    }
    Log::line(QStringLiteral("📸 Screenshot saved to: ") + *path);
    return DetectedContent{DetectedContent::ContentType::screenshot,
                           std::nullopt,
                           {{FileAttachmentRequest{*path, QStringLiteral("image/png")}}}};
}

// ---- history -----------------------------------------------------------------------------------

void AppCoordinator::toggleHistory() {
    if (ask(windows.isHistoryVisible))
        call(windows.hideHistory);
    else
        call(windows.showHistory);
}

void AppCoordinator::refreshHistory() {
    if (!m_wsManager.isConnected())
        return;
    m_wsManager.send(ListConversationsRequest{.limit = 50, .offset = 0},
                     ListConversationsRequest::messageType);
}

void AppCoordinator::selectConversation(const Conversation& conversation) {
    m_wsManager.leaveAnswers();
    m_wsManager.setCurrentConversationId(conversation.id);
    if (m_wsManager.isConnected())
        m_wsManager.send(GetConversationRequest{.conversationId = conversation.id},
                         GetConversationRequest::messageType);
    call(windows.showChatForHistory, mouseLocation());
}

void AppCoordinator::startNewConversation() {
    newChat();
    call(windows.showChatForHistory, mouseLocation());
}

// The chat shown no longer hears of the answers asked for before.
void AppCoordinator::newChat() {
    m_wsManager.leaveAnswers();
    m_wsManager.setCurrentConversationId(std::nullopt);
    m_wsManager.setCurrentResponse(QString());
}

// ---- activity island ---------------------------------------------------------------------------

void AppCoordinator::chatFrontmostChanged(bool isFrontmost) {
    m_islandState.chatFrontmostChanged(isFrontmost);
}

// ---- command approval --------------------------------------------------------------------------

void AppCoordinator::showCommandApproval(const QString& requestId, const QString& command,
                                         const QString& description, const QString& riskLevel) {
    // A request that this one replaces is answered (denied) before its dialog goes.
    const bool replacing = m_commandApprovals.openRequest().has_value();
    if (!m_commandApprovals.begin(requestId))
        return;
    if (replacing)
        call(windows.closeApprovalDialog);
    call(windows.openApprovalDialog, requestId, command, description, riskLevel);
}

void AppCoordinator::openApprovalDialog(const QString& requestId, const QString& command,
                                        const QString& description, const QString& riskLevel) {
    closeApprovalDialog();
    auto* view = new CommandApprovalView(requestId, command, description, riskLevel);
    view->onApprove = [this, requestId] { respondToCommandApproval(requestId, true); };
    view->onDeny = [this, requestId] { respondToCommandApproval(requestId, false); };
    auto* window = new CommandApprovalWindow(view);
    window->onClosedByUser = [this, requestId, window] {
        if (m_approvalWindow == window)
            m_approvalWindow = nullptr;
        commandApprovalDialogClosed(requestId);
    };
    m_approvalWindow = window;
    window->showCentred();
}

void AppCoordinator::closeApprovalDialog() {
    if (CommandApprovalWindow* window = m_approvalWindow.data()) {
        m_approvalWindow = nullptr;
        window->closeAnswered();
    }
}

void AppCoordinator::respondToCommandApproval(const QString& requestId, bool approved) {
    if (m_commandApprovals.answer(requestId, approved))
        call(windows.closeApprovalDialog);
}

void AppCoordinator::commandApprovalDialogClosed(const QString& requestId) {
    m_commandApprovals.dialogClosed(requestId);
}
