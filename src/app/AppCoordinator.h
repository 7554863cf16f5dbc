#pragma once

#include "app/ActivityIslandState.h"
#include "app/CommandApprovalTracker.h"
#include "app/PendingHotkeyContent.h"
#include "app/PermissionsManager.h"
#include "capture/CapturePlatform.h"
#include "capture/DetectedContent.h"
#include "capture/ScreenshotCaptureController.h"
#include "capture/ScreenshotOverlayView.h"
#include "capture/SelectionMonitor.h"
#include "chat/ActivityIslandWindowController.h"
#include "chat/CommandApprovalWindow.h"
#include "chat/FloatingWindowController.h"
#include "chat/HistoryWindowController.h"
#include "chat/QuickActionsMenuController.h"
#include "models/QuickAction.h"
#include "platform/Clock.h"
#include "server/ServerLauncher.h"
#include "server/WebSocketManager.h"
#include "settings/OnboardingWindowController.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <optional>

class AuthManager;
class FinderIntegration;
class HotkeyManager;

// Owns every controller of the running application and connects them: builds and wires them in a
// fixed order, starts the services once a user is signed in (at launch, or whenever a session
// begins later: the selection monitor, the local server and, once it answers, the connection),
// holds the global hot keys while a user is signed in and the services run (re-registering them
// after settings changes), turns selections, hot keys and the Alt tap into the quick-actions menu
// and chat requests, and stops everything in order at exit. Main thread only.
class AppCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isMonitoring READ isMonitoring NOTIFY isMonitoringChanged)
public:
    // What the coordinator runs on. Every field has the application's own default; tests set
    // their own desktop, account, peers and short waits.
    struct Environment {
        // The desktop that selection watching runs on; the X11 desktop when unset.
        std::optional<CapturePlatform> capture;
        // HotkeyManager::shared() and AuthManager::shared() when null.
        HotkeyManager* hotkeyManager = nullptr;
        AuthManager* auth = nullptr;
        ServerLauncher::Options launcher;
        // The account's readiness and user id default to those of `auth`.
        WebSocketManager::Options connection;
        // The capture check behind the permission; the X11 probe when unset.
        std::function<CaptureAvailability()> permissionCheck;
        // Where screenshots are saved; the private temporary folder "tovix-screenshots" when empty.
        QString screenshotFolder;
        int shortcutDebounceMs = 500;
        int promptDelayMs = 300;
        // The clock those two waits run on; the steady clock when null.
        Clock* clock = nullptr;
    };

    // The windows the coordinator drives, each reached through one optional hook. Construction
    // points the hooks of the windows it owns at them; tests may replace any hook.
    struct Windows {
        std::function<void(QPointF)> showQuickActionsMenu;
        std::function<void()> hideQuickActionsMenu;
        std::function<bool()> isChatVisible;
        std::function<bool()> isChatFrontmost;
        std::function<void(const std::optional<DetectedContent>&, QPointF)> showChat;
        std::function<void()> hideChat;
        std::function<void(QPointF)> showChatForHistory;
        std::function<bool()> isHistoryVisible;
        std::function<void()> showHistory;
        std::function<void()> hideHistory;
        std::function<void(const QString& title, const QString& detail)> showIsland;
        std::function<void()> hideIsland;
        std::function<void(const QString& requestId, const QString& command,
                           const QString& description, const QString& riskLevel)>
            openApprovalDialog;
        std::function<void()> closeApprovalDialog;
        std::function<void()> showOnboarding;
        std::function<void()> closeOnboarding;
    };

    explicit AppCoordinator(QObject* parent = nullptr);
    explicit AppCoordinator(Environment environment, QObject* parent = nullptr);
    ~AppCoordinator() override;

    SelectionMonitor& selectionMonitor() { return m_selectionMonitor; }
    ServerLauncher& serverLauncher() { return m_serverLauncher; }
    QuickActionsMenuController& quickActionsMenu() { return m_quickActionsMenu; }
    FloatingWindowController& floatingWindow() { return m_floatingWindow; }
    HistoryWindowController& historyWindow() { return m_historyWindow; }
    ActivityIslandWindowController& activityIsland() { return m_activityIsland; }
    WebSocketManager& wsManager() { return m_wsManager; }
    PermissionsManager& permissionsManager() { return m_permissionsManager; }
    HotkeyManager& hotkeyManager() { return m_hotkeyManager; }
    ScreenshotCaptureController& screenshotCapture() { return m_screenshotCapture; }
    OnboardingWindowController& onboardingWindow() { return m_onboardingWindow; }
    const PendingHotkeyContent& pendingHotkeyContent() const { return m_pendingHotkeyContent; }
    const ActivityIslandState& islandState() const { return m_islandState; }
    const CommandApprovalTracker& commandApprovals() const { return m_commandApprovals; }
    // The open command-approval dialog; null when none is open.
    CommandApprovalWindow* approvalWindow() const { return m_approvalWindow; }
    bool isMonitoring() const { return m_isMonitoring; }

    Windows windows;
    // Opens or brings forward the settings window for this connection.
    std::function<void(WebSocketManager&)> openSettingsWindow;

    // Start-up and shutdown.
    void start();
    void checkAuthenticationAndStart();
    void startServices();
    void onboardingCompleted();
    void stop();
    // Registers the three global hot keys from the stored shortcuts.
    void registerHotkeys();

    // Quick actions.
    void handleOptionKeyTap();
    void handleQuickAction(const QuickAction& action);
    void sendQuickActionPrompt(const std::optional<DetectedContent>& content,
                               const QuickAction& action, const QString& prompt);
    void handleScreenshotCaptured(const std::optional<QImage>& image);
    // The quick-actions menu went away; an Alt-tap offer goes with it.
    void quickActionsMenuHidden();
    // The file manager's selection as content of type files; the placeholder text when it
    // gives nothing.
    static DetectedContent finderSelectionContent(const QList<QUrl>& urls);
    static inline const QString finderFallbackText =
        QStringLiteral("[Finder files - paste or describe your files]");
    // Saves `image` as "screenshot-<UTC time to the second>.png" in `folder`, with "-2", "-3"
    // ... before ".png" when that name is taken: an earlier screenshot is never overwritten.
    // Nothing when that fails.
    static std::optional<DetectedContent>
    saveScreenshot(const QImage& image, const QString& folder,
                   const QDateTime& now = QDateTime::currentDateTimeUtc());

    // History and the chat's history and new-chat buttons.
    void toggleHistory();
    void refreshHistory();
    void selectConversation(const Conversation& conversation);
    void startNewConversation();
    void newChat();

    // The activity island follows the chat window's place in front.
    void chatFrontmostChanged(bool isFrontmost);

    // Command approval.
    void showCommandApproval(const QString& requestId, const QString& command,
                             const QString& description, const QString& riskLevel);
    void respondToCommandApproval(const QString& requestId, bool approved);
    // The dialog of `requestId` was closed without a choice.
    void commandApprovalDialogClosed(const QString& requestId);

signals:
    void isMonitoringChanged(bool isMonitoring);

private:
    void setupWindows();
    void setupHistoryCallbacks();
    void showOnboarding();
    void closeOnboarding();
    void openApprovalDialog(const QString& requestId, const QString& command,
                            const QString& description, const QString& riskLevel);
    void closeApprovalDialog();
    void setupCallbacks();
    void setupActivityIsland();
    void setupCommandApproval();
    void observeShortcutChanges();
    void observeSession();
    void sessionBegan();
    void holdHotkeys();
    void releaseHotkeys();
    void showQuickActionsMenu(QPointF point);
    void toggleChat();
    QPointF mouseLocation() const;
    void setMonitoring(bool monitoring);

    Environment m_environment;
    AuthManager& m_auth;
    // Built in this order.
    SelectionMonitor m_selectionMonitor;
    ServerLauncher m_serverLauncher;
    QuickActionsMenuController m_quickActionsMenu;
    FloatingWindowController m_floatingWindow;
    HistoryWindowController m_historyWindow;
    ActivityIslandWindowController m_activityIsland;
    WebSocketManager m_wsManager;
    PermissionsManager m_permissionsManager;
    HotkeyManager& m_hotkeyManager;
    ScreenshotCaptureController m_screenshotCapture;
    OnboardingWindowController m_onboardingWindow;

    PendingHotkeyContent m_pendingHotkeyContent;
    // Where the quick-actions menu was last shown, while it stands.
    std::optional<QPointF> m_menuPoint;
    ActivityIslandState m_islandState;
    CommandApprovalTracker m_commandApprovals;
    QPointer<CommandApprovalWindow> m_approvalWindow;
    bool m_isMonitoring = false;
    bool m_startRequested = false;
    // The start-up check has run: later session changes are the coordinator's to follow.
    bool m_accountChecked = false;
    // Whether a user was signed in at the last session change that was followed.
    bool m_signedIn = false;
    // startServices() has run (started the services or asked for the permission).
    bool m_servicesRequested = false;
    // The hot keys are held: a user is signed in and the services run.
    bool m_holdsHotkeys = false;
    ClockTimer m_shortcutDebounce;
};
