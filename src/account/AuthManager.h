#pragma once

#include "models/AccountRecords.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/BackendSession.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class AnalyticsManager;
class SecretStore;
class ServerReadiness;

// The one account object of the application: restores the signed-in user at launch, follows the
// backend's auth events, signs users in by e-mail link or OAuth (completed through the
// "tovix://login-callback" address), signs out, loads the user's profile, hands it to the local
// server and reads the user's usage from it; those two requests go only to our own server (see
// ServerReadiness::checkOurServerListening, asked off this thread), never to another program on
// its port. Confined to the main thread.
class AuthManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<BackendSession> session READ session NOTIFY sessionChanged)
    Q_PROPERTY(std::optional<UserProfile> userProfile READ userProfile NOTIFY userProfileChanged)
    Q_PROPERTY(std::optional<UserUsage> usage READ usage NOTIFY usageChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
public:
    static inline const QString redirectUrl = QStringLiteral("tovix://login-callback");
    // What the user sees when a sign-in link fails, whatever the link itself says.
    static inline const QString failedLinkMessage =
        QStringLiteral("The sign-in link could not be used. Please sign in again.");
    static constexpr int serverReadyTimeoutMs = 15000;
    static constexpr int usageThrottleMs = 30000;
    static constexpr int profileSyncTimeoutMs = 60000;
    // The local server's answers are small; a larger one is cut off.
    static constexpr qint64 localServerMaxBytes = 1 << 20;

    // The process-wide instance, created on first use from the build's backend settings, the
    // desktop keyring and the launcher's readiness.
    static AuthManager& shared();
    // Makes `instance` the one that shared() returns (tests point the account at their peers);
    // nullptr returns to the built-in one.
    static void setShared(AuthManager* instance);

    // Restores the stored session on the next turn of the event loop. A session kept in `store`
    // under BackendClient::sessionKey (BackendSession::toJson) that has not expired is restored
    // without asking the backend.
    AuthManager(BackendConfig config, SecretStore& store, ServerReadiness& readiness,
                QObject* parent = nullptr);
    ~AuthManager() override;

    // The signed-in session; absent while nobody is signed in.
    const std::optional<BackendSession>& session() const { return m_session; }
    // The signed-in user's id in upper-case 8-4-4-4-12 form; empty while nobody is signed in.
    QString userIdText() const { return m_session ? m_session->user.idText() : QString(); }
    const std::optional<UserProfile>& userProfile() const { return m_userProfile; }
    const std::optional<UserUsage>& usage() const { return m_usage; }
    bool isLoading() const { return m_isLoading; }
    // Localized description of the last failed sign-in, callback or sign-out; empty when none.
    QString lastError() const { return m_lastError; }
    // Becomes true once, when the stored session has been restored at launch.
    bool isReady() const { return m_isReady; }
    // Whether the keyring has not answered yet for the saved session (locked, or slow): a user
    // who was signed in is signed in again once it does.
    bool isSavedSessionAwaited() const { return m_client.isStoredSessionAwaited(); }

    // The backend client, shared with the usage events and the feedback rows.
    BackendClient& client() { return m_client; }
    AnalyticsManager& analytics() { return *m_analytics; }

    // The callback address as it may be logged: without the query and fragment that carry the
    // one-time code (and without any user info), as one clean line.
    static QString loggableUrl(const QUrl& url);

    // Each `done` runs once the operation has finished; failures show in lastError().
    void signInWithOAuth(const QString& provider);
    void signInWithMagicLink(const QString& email, std::function<void()> done = {});
    // Completes a sign-in from the callback address; returns at once.
    void handleDeepLink(const QUrl& url);
    void signOut(std::function<void()> done = {});

    // Loads the user's row of "profiles"; a success starts the profile sync and then the usage
    // fetch, which `done` does not wait for.
    void fetchUserProfile(std::function<void()> done = {});
    void syncProfileToLocalServer(std::function<void()> done = {});
    // Runs `done` once the local server is ready, or after the time-out.
    void waitForServerReady(std::function<void()> done);
    // Reads the usage from the local server, at most once per throttle interval.
    void fetchUsage(std::function<void()> done = {});

    // Opens the OAuth sign-in page; the default browser when unset.
    std::function<bool(const QUrl&)> onOpenUrl;
    // Seams for tests: the clock of the usage throttle and the waits.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
    void setServerReadyTimeout(int milliseconds) { m_serverReadyTimeoutMs = milliseconds; }
    void setLocalServerTimeout(int milliseconds) { m_localServerTimeoutMs = milliseconds; }

signals:
    void sessionChanged();
    void userProfileChanged();
    void usageChanged();
    void isLoadingChanged(bool isLoading);
    void lastErrorChanged(const QString& lastError);
    void isReadyChanged(bool isReady);
    void isSavedSessionAwaitedChanged(bool awaited);

private:
    void restoreSession();
    void observeAuthStateChanges();
    void processNextAuthEvent();
    void reportAuthError(const QString& method, const BackendError& error);
    // The two requests to the local server, once it has been found to be ours.
    void postProfile(const UserProfile& profile, std::function<void()> done);
    void getUsage(const QString& userId, std::function<void()> done);
    QUrl localServerUrl(const QString& pathAndQuery) const;
    // Bounds a local-server request in size and time.
    void bound(QNetworkReply* reply) const;

    void setSession(std::optional<BackendSession> session);
    void setUserProfile(std::optional<UserProfile> profile);
    void setLoading(bool loading);
    void setLastError(const QString& error);
    void setReady();

    BackendClient m_client;
    ServerReadiness& m_readiness;
    QNetworkAccessManager m_network;
    std::unique_ptr<AnalyticsManager> m_analytics;

    std::optional<BackendSession> m_session;
    std::optional<UserProfile> m_userProfile;
    std::optional<UserUsage> m_usage;
    bool m_isLoading = false;
    QString m_lastError;
    bool m_isReady = false;
    std::optional<QDateTime> m_lastUsageFetch;

    std::deque<std::pair<AuthChangeEvent, std::optional<BackendSession>>> m_authEvents;
    bool m_handlingAuthEvent = false;
    int m_serverReadyTimeoutMs = serverReadyTimeoutMs;
    int m_localServerTimeoutMs = profileSyncTimeoutMs;
};
