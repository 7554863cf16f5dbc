#pragma once

#include "app/AppCoordinator.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class AuthManager;
class WebSocketManager;

// The application's delegate: creates and starts the coordinator once launching has finished,
// records the launch events when the account state is first ready, receives the "tovix://"
// addresses handed to the application and stops the coordinator at exit. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
    Q_PROPERTY(AppCoordinator* coordinator READ coordinator NOTIFY coordinatorChanged)
public:
    struct Options {
        AppCoordinator::Environment coordinator;
        // AuthManager::shared() when null.
        AuthManager* auth = nullptr;
        // Records one usage event; AnalyticsManager::shared() when unset.
        std::function<void(const QString& eventType, const QVariantMap& properties)> logEvent;
        // The running version; the application's version when empty.
        QString currentVersion;
    };

    explicit AppDelegate(QObject* parent = nullptr);
    explicit AppDelegate(Options options, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Set once, when launching has finished; never replaced.
    AppCoordinator* coordinator() const { return m_coordinator.get(); }

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // Every address, as written, is logged without its query and fragment; one whose scheme is
    // written exactly "tovix" goes to the account state, and a sign-in callback also brings the
    // settings window forward.
    void openUrls(const QStringList& addresses);
    // The sign-in callback address, whatever its query and fragment carry.
    static bool isSignInCallback(const QUrl& url);
    void observeAuthReady();
    void trackAppLaunch();

    // Opens or brings forward the settings window (the global openSettingsWindow by default).
    std::function<void(WebSocketManager&)> openSettingsWindow;

signals:
    void coordinatorChanged();

private:
    AuthManager& auth();

    Options m_options;
    std::unique_ptr<AppCoordinator> m_coordinator;
    bool m_observingAuthReady = false;
};
