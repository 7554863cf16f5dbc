#pragma once

#include "platform/backend/BackendError.h"
#include "platform/backend/BackendSession.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QNetworkReply;
class SecretStore;

// Where the hosted backend lives and the publishable key that every request carries.
struct BackendConfig {
    QUrl baseUrl;
    QString publishableKey;

    // The build's settings (BuildConfig::backendUrl and backendKey).
    static BackendConfig fromBuild();
};

enum class AuthChangeEvent { InitialSession, SignedIn, SignedOut, TokenRefreshed, UserUpdated };
QString authChangeEventName(AuthChangeEvent event);

// Client of the hosted backend: the auth service (PKCE e-mail link and OAuth, code exchange,
// refresh, sign-out, user) and the tables (select, insert). The session lives in the SecretStore,
// is renewed shortly before it expires, and every change is announced by authStateChanged.
// Every operation reports through its callback exactly once; nothing throws. Main thread only.
//
// The stored session is read once, before the first operation that needs it, waiting for the
// keyring no longer than the session wait. A keyring that has not answered by then counts as
// holding no session for now; when it answers later with one, that session is taken and
// announced as SignedIn, unless the session changed in the meantime.
class BackendClient : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(std::optional<BackendError>)>;
    using SessionDone =
        std::function<void(std::optional<BackendSession>, std::optional<BackendError>)>;
    using UserDone = std::function<void(std::optional<BackendUser>, std::optional<BackendError>)>;
    using RowsDone = std::function<void(QJsonValue, std::optional<BackendError>)>;
    // Equality filters of a select: (column, value). Values are sent URL-encoded.
    using Filters = QList<QPair<QString, QString>>;

    static inline const QString sessionKey = QStringLiteral("tovix.backend.session");
    static inline const QString codeVerifierKey = QStringLiteral("tovix.backend.code-verifier");

    BackendClient(BackendConfig config, SecretStore& store, QObject* parent = nullptr);
    // Requests still in flight are dropped without calling back.
    ~BackendClient() override;

    const BackendConfig& config() const { return m_config; }
    // The session in memory: the stored one once currentSession() or startAuthEvents() ran.
    const std::optional<BackendSession>& session() const { return m_session; }
    // Whether the keyring still has to answer whether it holds a session (it did not within the
    // session wait, as a locked keyring does not): no session now does not mean none was saved.
    bool isStoredSessionAwaited() const { return m_storedSessionAwaited; }

    // The stored session, renewed first when it has expired or is about to. Fails when there is
    // none or it cannot be renewed.
    void currentSession(SessionDone done);
    // Announces the stored session as InitialSession; later changes follow on authStateChanged.
    void startAuthEvents();

    // The address of the provider's sign-in page. Its answer comes back to `redirectTo` with a
    // code that exchangeCodeFromUrl() turns into a session.
    std::optional<QUrl> oauthSignInUrl(const QString& provider, const QString& redirectTo,
                                       BackendError* error = nullptr);
    // Asks the backend to e-mail a sign-in link (creating the user when the address is new).
    void signInWithOtp(const QString& email, const QString& redirectTo, Done done);
    // Turns the callback address of an e-mail link or OAuth sign-in into a stored session.
    void exchangeCodeFromUrl(const QUrl& callback, SessionDone done);
    void refreshSession(SessionDone done);
    // Ends every session of the user and forgets the stored one.
    void signOut(Done done);
    void fetchUser(UserDone done);

    // GET <table>?select=<columns>&<column>=eq.<value>...; with `single` the answer must be
    // exactly one row (an object), else an array of rows.
    void select(const QString& table, const QString& columns, const Filters& filters, bool single,
                RowsDone done);
    void insert(const QString& table, const QJsonObject& row, Done done);

    // How long before expiry the session is renewed; how soon a renewal that failed for want of
    // a network is tried again (the wait doubles with each further failure, up to a limit); the
    // least time between the starts of two renewals that nobody asked for explicitly.
    void setRefreshMargin(int seconds) { m_refreshMargin = seconds; }
    void setRefreshRetryInterval(int milliseconds) { m_refreshRetryMs = milliseconds; }
    void setRefreshFloor(int milliseconds) { m_refreshFloorMs = milliseconds; }
    // The largest answer accepted from the backend; a larger one fails the request.
    void setMaxResponseBytes(qint64 bytes) { m_maxResponseBytes = bytes; }
    // The longest a request may take, however slowly its answer keeps coming.
    void setRequestTimeout(int milliseconds) { m_requestTimeoutMs = milliseconds; }
    // How long the first operation waits for the keyring to give the stored session.
    void setSessionWait(int milliseconds) { m_sessionWaitMs = milliseconds; }

signals:
    void authStateChanged(AuthChangeEvent event, std::optional<BackendSession> session);
    void storedSessionAwaitedChanged(bool awaited);

private:
    struct Response {
        int status = 0;
        QJsonValue json;
        std::optional<BackendError> error;
    };
    using ResponseDone = std::function<void(const Response&)>;

    enum class Auth { PublishableKey, Session };

    QUrl endpoint(const QString& path, const QList<QPair<QString, QString>>& query = {}) const;
    QNetworkRequest request(const QUrl& url, const QString& bearer) const;
    void send(const QNetworkRequest& request, const QByteArray& verb, const QByteArray& body,
              ResponseDone done);
    Response readReply(QNetworkReply* reply) const;
    // Runs `work` with a bearer: the session's access token (renewed when due) or the key.
    void withBearer(std::function<void(QString)> work);
    // The parts of the operations that run once the stored session is known.
    void bearerLoaded(std::function<void(QString)> work);
    void renewLoaded();
    void exchangeLoaded(const QUrl& callback, SessionDone done, bool askedKeyring);
    void signOutLoaded(Done done);
    void fetchUserLoaded(UserDone done);

    // Runs `then` once the stored session has been read (or the wait for it has ended): at once
    // when it has, else later.
    void whenLoaded(std::function<void()> then);
    void finishLoading();
    void takeStoredSession();
    void updateStoredSessionAwaited();
    void storeChanged(const QString& key);
    void adoptSession(std::optional<BackendSession> session, std::optional<AuthChangeEvent> event);
    qint64 dueMarginMs() const;
    bool isDue(const BackendSession& session) const;
    bool mayRenewNow() const;
    void scheduleRefresh();
    void refreshNow();
    void retryRefreshLater();
    void finishRefresh(std::optional<BackendSession> session, std::optional<BackendError> error);
    QString newCodeChallenge();
    std::optional<QString> takeCodeVerifier();

    BackendConfig m_config;
    SecretStore& m_store;
    QNetworkAccessManager m_network;
    enum class Load { notStarted, waiting, done };
    Load m_load = Load::notStarted;
    std::vector<std::function<void()>> m_loadWaiters;
    QTimer m_sessionWait;
    int m_sessionWaitMs = 5000;
    // The keyring has not said yet whether it holds a session: its late answer may be taken.
    bool m_storedSessionUnknown = false;
    bool m_storedSessionAwaited = false;
    std::optional<BackendSession> m_session;
    std::optional<QString> m_codeVerifier;
    QTimer m_refreshTimer;
    bool m_refreshing = false;
    std::vector<SessionDone> m_refreshWaiters;
    int m_refreshMargin = 60;
    qint64 m_lifetimeMs = 0; // of the session adopted in this run; 0 when restored
    int m_refreshRetryMs = 30000;
    int m_refreshFloorMs = 30000;
    int m_refreshFailures = 0;
    // No renewal starts on its own before this: the floor after the last one started, or the
    // back-off after a failure.
    QDeadlineTimer m_refreshHold{0};
    qint64 m_maxResponseBytes = 4 * 1024 * 1024;
    int m_requestTimeoutMs = 30000;
};
