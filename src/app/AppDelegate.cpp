#include "app/AppDelegate.h"

#include "account/AnalyticsManager.h"
#include "account/AuthManager.h"
#include "app/AccountReadiness.h"
#include "app/SettingsWindow.h"
#include "models/SettingsStore.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QTimer>

AppDelegate::AppDelegate(QObject* parent) : AppDelegate(Options{}, parent) {}

AppDelegate::AppDelegate(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    if (!m_options.logEvent) {
        m_options.logEvent = [](const QString& type, const QVariantMap& properties) {
            AnalyticsManager::shared().logEvent(type, properties);
        };
    }
    if (m_options.currentVersion.isEmpty())
        m_options.currentVersion = QCoreApplication::applicationVersion();
    if (!m_options.coordinator.auth)
        m_options.coordinator.auth = m_options.auth;
    openSettingsWindow = [](WebSocketManager& wsManager) { ::openSettingsWindow(wsManager); };
}

AppDelegate::~AppDelegate() = default;

AuthManager& AppDelegate::auth() {
    return m_options.auth ? *m_options.auth : AuthManager::shared();
}

void AppDelegate::applicationDidFinishLaunching() {
    if (m_coordinator)
        return;
    m_coordinator = std::make_unique<AppCoordinator>(m_options.coordinator);
    m_coordinator->openSettingsWindow = [this](WebSocketManager& wsManager) {
        if (openSettingsWindow)
            openSettingsWindow(wsManager);
    };
    emit coordinatorChanged();
    observeAuthReady();
    m_coordinator->start();
    Log::line(QStringLiteral("✅ AppDelegate started coordinator"));
}

void AppDelegate::applicationWillTerminate() {
    if (m_coordinator)
        m_coordinator->stop();
    Log::line(QStringLiteral("🛑 App terminating - stopping server"));
    // Settings are written in the background: the last changes reach the file before the end.
    SettingsStore::shared().flush();
}

void AppDelegate::openUrls(const QStringList& addresses) {
    for (const QString& address : addresses) {
        const QUrl url(address);
        // A sign-in callback carries a one-time code in its query: never logged.
        Log::line(QStringLiteral("🔗 AppDelegate Received URL: ") + AuthManager::loggableUrl(url));
        // QUrl writes every scheme in lower case: the address tells how it was written.
        if (url.scheme() != QLatin1String("tovix") || !address.startsWith(QLatin1String("tovix:")))
            continue;
        auth().handleDeepLink(url);
        // Any page can open a tovix link: only a sign-in callback brings the settings forward.
        if (!m_coordinator || !isSignInCallback(url))
            continue;
        QTimer::singleShot(0, this, [this] {
            if (openSettingsWindow)
                openSettingsWindow(m_coordinator->wsManager());
        });
    }
}

bool AppDelegate::isSignInCallback(const QUrl& url) {
    const QUrl address = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    return address.adjusted(QUrl::RemovePath) == QUrl(AuthManager::redirectUrl) &&
           (address.path().isEmpty() || address.path() == QLatin1String("/"));
}

void AppDelegate::observeAuthReady() {
    if (std::exchange(m_observingAuthReady, true))
        return;
    whenAccountFirstReady(auth(), this, [this] { trackAppLaunch(); });
}

void AppDelegate::trackAppLaunch() {
    const auto logEvent = m_options.logEvent;
    QTimer::singleShot(0, this, [logEvent] { logEvent(QStringLiteral("app_launched"), {}); });

    SettingsStore& settings = SettingsStore::shared();
    const QString current =
        m_options.currentVersion.isEmpty() ? QStringLiteral("unknown") : m_options.currentVersion;
    const std::optional<QString> previous = settings.value(SettingsKeys::lastVersion);
    if (previous && *previous != current) {
        const QVariantMap properties{{QStringLiteral("previous_version"), *previous},
                                     {QStringLiteral("current_version"), current}};
        QTimer::singleShot(0, this, [logEvent, properties] {
            logEvent(QStringLiteral("app_updated"), properties);
        });
    }
    settings.setValue(SettingsKeys::lastVersion, current);
}
