#include "platform/backend/BackendClient.h"

#include "BuildConfig.h"
#include "platform/BoundedReply.h"
#include "platform/Log.h"
#include "platform/SecretStore.h"
#include "platform/backend/QueryString.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <algorithm>
#include <utility>

namespace {
// The longest wait between renewals that keep failing.
constexpr qint64 maxRefreshBackoffMs = 15 * 60 * 1000;

BackendError unconfigured() {
    return BackendError{
        QStringLiteral("The account service is not configured in this build"), 0, {}};
}

BackendError noSession() {
    return BackendError{QStringLiteral("You are not signed in"), 0, QStringLiteral("no_session")};
}

BackendError unreadableAnswer(int status) {
    return BackendError{QStringLiteral("The account service sent an answer that could not be read"),
                        status, QStringLiteral("invalid_response")};
}

QString firstString(const QJsonObject& json, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (value.isString() && !value.toString().isEmpty()) {
            return value.toString();
        }
    }
    return {};
}

bool isSuccess(int status) {
    return status >= 200 && status < 300;
}
} // namespace

BackendConfig BackendConfig::fromBuild() {
    return BackendConfig{QUrl(QString::fromUtf8(BuildConfig::backendUrl)),
                         QString::fromUtf8(BuildConfig::backendKey)};
}

QString authChangeEventName(AuthChangeEvent event) {
    switch (event) {
    case AuthChangeEvent::InitialSession:
        return QStringLiteral("initialSession");
    case AuthChangeEvent::SignedIn:
        return QStringLiteral("signedIn");
    case AuthChangeEvent::SignedOut:
        return QStringLiteral("signedOut");
    case AuthChangeEvent::TokenRefreshed:
        return QStringLiteral("tokenRefreshed");
    case AuthChangeEvent::UserUpdated:
        return QStringLiteral("userUpdated");
    }
    return {};
}

BackendClient::BackendClient(BackendConfig config, SecretStore& store, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_store(store) {
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { refreshSession({}); });
    m_sessionWait.setSingleShot(true);
    connect(&m_sessionWait, &QTimer::timeout, this, [this] {
        Log::line(
            QStringLiteral("⚠️ The keyring has not answered yet: going on without the saved "
                           "session"));
        finishLoading();
    });
    connect(&m_store, &SecretStore::changed, this, &BackendClient::storeChanged);
}

BackendClient::~BackendClient() {
    for (QNetworkReply* reply : m_network.findChildren<QNetworkReply*>()) {
        reply->disconnect(this);
    }
}

// ---- requests ---------------------------------------------------------------------------------

QUrl BackendClient::endpoint(const QString& path,
                             const QList<QPair<QString, QString>>& query) const {
    QUrl url = m_config.baseUrl;
    QString basePath = url.path(QUrl::FullyEncoded);
    while (basePath.endsWith(QLatin1Char('/'))) {
        basePath.chop(1);
    }
    url.setPath(basePath + path, QUrl::TolerantMode);
    url.setQuery(QueryString::build(query), QUrl::StrictMode);
    return url;
}

QNetworkRequest BackendClient::request(const QUrl& url, const QString& bearer) const {
    QNetworkRequest request(url);
    request.setRawHeader("apikey", m_config.publishableKey.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(m_requestTimeoutMs);
    return request;
}

void BackendClient::send(const QNetworkRequest& request, const QByteArray& verb,
                         const QByteArray& body, ResponseDone done) {
    if (!m_config.baseUrl.isValid() || m_config.baseUrl.scheme().isEmpty()) {
        done(Response{0, {}, unconfigured()});
        return;
    }
    QNetworkRequest withType = request;
    if (!body.isEmpty()) {
        withType.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    }
    QNetworkReply* reply = m_network.sendCustomRequest(withType, verb, body);
    BoundedReply::attach(reply, m_maxResponseBytes, m_requestTimeoutMs);
    connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)] {
        reply->deleteLater();
        done(readReply(reply));
    });
}

BackendClient::Response BackendClient::readReply(QNetworkReply* reply) const {
    Response response;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    switch (BoundedReply::overrunOf(reply)) {
    case BoundedReply::Overrun::size:
        response.error =
            BackendError{QStringLiteral("The account service sent an answer larger than %1 bytes")
                             .arg(m_maxResponseBytes),
                         status.toInt(), QStringLiteral("response_too_large")};
        return response;
    case BoundedReply::Overrun::time:
        response.error = BackendError{QStringLiteral("The account service did not answer in time"),
                                      status.toInt(), QStringLiteral("timeout")};
        return response;
    case BoundedReply::Overrun::none:
        break;
    }
    if (!status.isValid()) {
        response.error = BackendError{reply->errorString(), 0, {}};
        return response;
    }
    response.status = status.toInt();
    const QByteArray body = reply->readAll();
    QJsonParseError parseError{};
    const QJsonDocument document =
        body.trimmed().isEmpty() ? QJsonDocument() : QJsonDocument::fromJson(body, &parseError);
    const bool parsed = body.trimmed().isEmpty() || parseError.error == QJsonParseError::NoError;
    if (document.isObject()) {
        response.json = document.object();
    } else if (document.isArray()) {
        response.json = document.array();
    }

    if (isSuccess(response.status)) {
        if (!parsed) {
            response.error = unreadableAnswer(response.status);
        }
        return response;
    }
    const QJsonObject json = response.json.toObject();
    BackendError error;
    error.httpStatus = response.status;
    error.message = firstString(json, {"msg", "error_description", "message", "error"});
    if (error.message.isEmpty()) {
        error.message =
            QStringLiteral("The account service answered with status %1").arg(response.status);
    }
    error.code = firstString(json, {"error_code", "code", "error"});
    if (json.value(QStringLiteral("code")).isDouble() && error.code.isEmpty()) {
        error.code = QString::number(json.value(QStringLiteral("code")).toInt());
    }
    response.error = error;
    return response;
}

void BackendClient::withBearer(std::function<void(QString)> work) {
    whenLoaded([this, work = std::move(work)]() mutable { bearerLoaded(std::move(work)); });
}

void BackendClient::bearerLoaded(std::function<void(QString)> work) {
    if (!m_session) {
        work(m_config.publishableKey);
        return;
    }
    if (!isDue(*m_session) || !mayRenewNow()) {
        work(m_session->accessToken);
        return;
    }
    refreshSession([this, work = std::move(work)](std::optional<BackendSession> session,
                                                  std::optional<BackendError>) {
        // A renewal that failed for want of a network keeps the old token; the request then
        // reports whatever the backend says about it.
        if (session) {
            work(session->accessToken);
        } else if (m_session) {
            work(m_session->accessToken);
        } else {
            work(m_config.publishableKey);
        }
    });
}

// ---- session ----------------------------------------------------------------------------------

void BackendClient::whenLoaded(std::function<void()> then) {
    if (m_load == Load::done) {
        then();
        return;
    }
    m_loadWaiters.push_back(std::move(then));
    if (m_load == Load::waiting)
        return;
    m_load = Load::waiting;
    m_sessionWait.start(m_sessionWaitMs);
    // The code verifier is read when a sign-in link is opened.
    m_store.load({sessionKey}, this, [this] { finishLoading(); });
}

// The keyring answered, or the wait for it ended: whatever is known now is the stored session.
void BackendClient::finishLoading() {
    if (m_load == Load::done)
        return;
    m_sessionWait.stop();
    m_load = Load::done;
    takeStoredSession();
    std::vector<std::function<void()>> waiters;
    waiters.swap(m_loadWaiters);
    for (auto& waiter : waiters)
        waiter();
}

void BackendClient::takeStoredSession() {
    m_storedSessionUnknown = !SecretStore::isKnown(m_store.state(sessionKey));
    updateStoredSessionAwaited();
    const std::optional<QString> stored = m_store.value(sessionKey);
    if (!stored)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8());
    m_session = document.isObject() ? BackendSession::fromJson(document.object()) : std::nullopt;
    if (!m_session)
        m_store.remove(sessionKey);
    scheduleRefresh();
}

void BackendClient::updateStoredSessionAwaited() {
    const bool awaited = m_storedSessionUnknown && m_store.isAwaited(sessionKey);
    if (std::exchange(m_storedSessionAwaited, awaited) != awaited)
        emit storedSessionAwaitedChanged(awaited);
}

// A keyring that answers after the wait still restores the session it holds.
void BackendClient::storeChanged(const QString& key) {
    if (key == sessionKey)
        updateStoredSessionAwaited();
    if (key != sessionKey || m_load != Load::done || !m_storedSessionUnknown ||
        !SecretStore::isKnown(m_store.state(sessionKey)))
        return;
    takeStoredSession();
    if (m_session) {
        Log::line(QStringLiteral("🔐 The keyring answered late: restoring the saved session"));
        emit authStateChanged(AuthChangeEvent::SignedIn, m_session);
    }
}

void BackendClient::adoptSession(std::optional<BackendSession> session,
                                 std::optional<AuthChangeEvent> event) {
    // What happens now is newer than anything the keyring may still answer.
    m_storedSessionUnknown = false;
    updateStoredSessionAwaited();
    m_session = std::move(session);
    m_lifetimeMs = m_session ? m_session->remainingMs() : 0;
    if (m_session) {
        const QByteArray json = QJsonDocument(m_session->toJson()).toJson(QJsonDocument::Compact);
        m_store.setValue(sessionKey, QString::fromUtf8(json), this, [](const QString& error) {
            // Signed in for this run only; the next launch asks again.
            if (!error.isEmpty())
                Log::line(QStringLiteral("⚠️ Could not keep the session in the keyring"));
        });
    } else {
        m_store.remove(sessionKey);
    }
    scheduleRefresh();
    if (event) {
        emit authStateChanged(*event, m_session);
    }
}

void BackendClient::scheduleRefresh() {
    if (!m_session) {
        m_refreshTimer.stop();
        return;
    }
    const qint64 untilDue =
        std::max(m_session->remainingMs() - dueMarginMs(), m_refreshHold.remainingTime());
    m_refreshTimer.start(static_cast<int>(std::clamp<qint64>(untilDue, 0, 24 * 3600 * 1000)));
}

// Renewals that happen on their own (when due) keep to the floor and the back-off, so that a
// token that looks expired the moment it arrives cannot start a renewal storm.
bool BackendClient::mayRenewNow() const {
    return m_refreshHold.hasExpired();
}

qint64 BackendClient::dueMarginMs() const {
    // Renew `margin` before expiry, but never in the first half of a token's life: a token that
    // lives shorter than the margin would otherwise be renewed over and over.
    const qint64 margin = qint64(m_refreshMargin) * 1000;
    return m_lifetimeMs > 0 ? std::min(margin, m_lifetimeMs / 2) : margin;
}

bool BackendClient::isDue(const BackendSession& session) const {
    return session.remainingMs() <= dueMarginMs();
}

void BackendClient::currentSession(SessionDone done) {
    whenLoaded([this, done = std::move(done)]() mutable {
        if (!m_session) {
            done(std::nullopt, noSession());
            return;
        }
        if (isDue(*m_session) && mayRenewNow()) {
            refreshSession(std::move(done));
            return;
        }
        done(m_session, std::nullopt);
    });
}

void BackendClient::startAuthEvents() {
    whenLoaded([this] { emit authStateChanged(AuthChangeEvent::InitialSession, m_session); });
}

void BackendClient::refreshSession(SessionDone done) {
    if (done) {
        m_refreshWaiters.push_back(std::move(done));
    }
    // A refresh token works once: concurrent callers share the one renewal in flight.
    if (!m_refreshing) {
        refreshNow();
    }
}

void BackendClient::refreshNow() {
    m_refreshing = true;
    whenLoaded([this] { renewLoaded(); });
}

void BackendClient::renewLoaded() {
    if (!m_session) {
        finishRefresh(std::nullopt, noSession());
        return;
    }
    m_refreshTimer.stop();
    m_refreshHold.setRemainingTime(m_refreshFloorMs);
    const QJsonObject body{{QStringLiteral("refresh_token"), m_session->refreshToken}};
    send(request(endpoint(QStringLiteral("/auth/v1/token"),
                          {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}}),
                 m_config.publishableKey),
         "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), [this](const Response& r) {
             if (r.error) {
                 const bool rejected = r.error->httpStatus >= 400 && r.error->httpStatus < 500 &&
                                       r.error->httpStatus != 408 && r.error->httpStatus != 429;
                 if (rejected) {
                     // The backend no longer knows this session: the user is signed out.
                     m_refreshFailures = 0;
                     adoptSession(std::nullopt, AuthChangeEvent::SignedOut);
                 } else {
                     retryRefreshLater();
                 }
                 finishRefresh(std::nullopt, r.error);
                 return;
             }
             std::optional<BackendSession> session = BackendSession::fromJson(r.json.toObject());
             if (!session) {
                 retryRefreshLater();
                 finishRefresh(std::nullopt, unreadableAnswer(r.status));
                 return;
             }
             m_refreshFailures = 0;
             adoptSession(session, AuthChangeEvent::TokenRefreshed);
             finishRefresh(session, std::nullopt);
         });
}

// The retry interval, doubled for each failure in a row, up to a limit.
void BackendClient::retryRefreshLater() {
    const int doublings = std::min(m_refreshFailures, 20);
    ++m_refreshFailures;
    const qint64 wait = std::min(qint64(m_refreshRetryMs) << doublings, maxRefreshBackoffMs);
    m_refreshHold.setRemainingTime(wait);
    m_refreshTimer.start(static_cast<int>(wait));
}

void BackendClient::finishRefresh(std::optional<BackendSession> session,
                                  std::optional<BackendError> error) {
    m_refreshing = false;
    std::vector<SessionDone> waiters;
    waiters.swap(m_refreshWaiters);
    for (SessionDone& waiter : waiters) {
        waiter(session, error);
    }
}

// ---- sign-in ----------------------------------------------------------------------------------

QString BackendClient::newCodeChallenge() {
    QByteArray random(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()),
                                          random.size() / int(sizeof(quint32)));
    const auto encoding = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    const QByteArray verifier = random.toBase64(encoding);
    m_codeVerifier = QString::fromLatin1(verifier);
    // Kept in the store too, so that a link opened after a restart can still be completed.
    m_store.setValue(codeVerifierKey, *m_codeVerifier);
    return QString::fromLatin1(
        QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(encoding));
}

std::optional<QString> BackendClient::takeCodeVerifier() {
    if (!m_codeVerifier) {
        m_codeVerifier = m_store.value(codeVerifierKey);
    }
    return m_codeVerifier;
}

std::optional<QUrl> BackendClient::oauthSignInUrl(const QString& provider,
                                                  const QString& redirectTo, BackendError* error) {
    if (!m_config.baseUrl.isValid() || m_config.baseUrl.scheme().isEmpty()) {
        if (error) {
            *error = unconfigured();
        }
        return std::nullopt;
    }
    if (provider.isEmpty()) {
        if (error) {
            *error = BackendError{QStringLiteral("No sign-in provider was given"), 0, {}};
        }
        return std::nullopt;
    }
    return endpoint(QStringLiteral("/auth/v1/authorize"),
                    {{QStringLiteral("provider"), provider},
                     {QStringLiteral("redirect_to"), redirectTo},
                     {QStringLiteral("code_challenge"), newCodeChallenge()},
                     {QStringLiteral("code_challenge_method"), QStringLiteral("s256")}});
}

void BackendClient::signInWithOtp(const QString& email, const QString& redirectTo, Done done) {
    const QJsonObject body{
        {QStringLiteral("email"), email},
        {QStringLiteral("create_user"), true},
        {QStringLiteral("data"), QJsonObject()},
        {QStringLiteral("code_challenge"), newCodeChallenge()},
        {QStringLiteral("code_challenge_method"), QStringLiteral("s256")},
    };
    send(request(endpoint(QStringLiteral("/auth/v1/otp"),
                          {{QStringLiteral("redirect_to"), redirectTo}}),
                 m_config.publishableKey),
         "POST", QJsonDocument(body).toJson(QJsonDocument::Compact),
         [done = std::move(done)](const Response& r) { done(r.error); });
}

void BackendClient::exchangeCodeFromUrl(const QUrl& callback, SessionDone done) {
    // After the stored session is known: the session of the exchange is newer than it.
    whenLoaded([this, callback, done = std::move(done)]() mutable {
        exchangeLoaded(callback, std::move(done), false);
    });
}

void BackendClient::exchangeLoaded(const QUrl& callback, SessionDone done, bool askedKeyring) {
    // The backend reports a refused sign-in in the query or the fragment.
    QUrlQuery params(callback.query());
    const QUrlQuery fragment(callback.fragment());
    for (const auto& item : fragment.queryItems(QUrl::FullyDecoded)) {
        if (!params.hasQueryItem(item.first)) {
            params.addQueryItem(item.first, item.second);
        }
    }
    const QString failure =
        params.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded)
            .replace(QLatin1Char('+'), QLatin1Char(' '));
    if (!failure.isEmpty() || params.hasQueryItem(QStringLiteral("error"))) {
        done(std::nullopt,
             BackendError{failure.isEmpty() ? QStringLiteral("The sign-in was refused") : failure,
                          0, params.queryItemValue(QStringLiteral("error_code"))});
        return;
    }
    const QString code = params.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty()) {
        done(std::nullopt,
             BackendError{QStringLiteral("The sign-in link carries no authorization code"), 0,
                          QStringLiteral("missing_code")});
        return;
    }
    const std::optional<QString> verifier = takeCodeVerifier();
    if (!verifier && !SecretStore::isKnown(m_store.state(codeVerifierKey)) && !askedKeyring) {
        // The keyring did not answer at start: the user's click is worth asking it once more.
        m_store.load({codeVerifierKey}, this, [this, callback, done = std::move(done)]() mutable {
            exchangeLoaded(callback, std::move(done), true);
        });
        return;
    }
    if (!verifier) {
        done(std::nullopt,
             BackendError{QStringLiteral("This sign-in link was not requested from this app; "
                                         "please request a new one"),
                          0, QStringLiteral("missing_code_verifier")});
        return;
    }
    const QJsonObject body{{QStringLiteral("auth_code"), code},
                           {QStringLiteral("code_verifier"), *verifier}};
    send(request(endpoint(QStringLiteral("/auth/v1/token"),
                          {{QStringLiteral("grant_type"), QStringLiteral("pkce")}}),
                 m_config.publishableKey),
         "POST", QJsonDocument(body).toJson(QJsonDocument::Compact),
         [this, done = std::move(done)](const Response& r) {
             if (r.error) {
                 done(std::nullopt, r.error);
                 return;
             }
             std::optional<BackendSession> session = BackendSession::fromJson(r.json.toObject());
             if (!session) {
                 done(std::nullopt, unreadableAnswer(r.status));
                 return;
             }
             m_codeVerifier.reset();
             m_store.remove(codeVerifierKey);
             adoptSession(session, AuthChangeEvent::SignedIn);
             done(session, std::nullopt);
         });
}

void BackendClient::signOut(Done done) {
    whenLoaded([this, done = std::move(done)]() mutable { signOutLoaded(std::move(done)); });
}

void BackendClient::signOutLoaded(Done done) {
    if (!m_session) {
        adoptSession(std::nullopt, AuthChangeEvent::SignedOut);
        done(std::nullopt);
        return;
    }
    withBearer([this, done = std::move(done)](const QString& bearer) {
        send(request(endpoint(QStringLiteral("/auth/v1/logout"),
                              {{QStringLiteral("scope"), QStringLiteral("global")}}),
                     bearer),
             "POST", {}, [this, done](const Response& r) {
                 // An answer that the session is unknown or expired means it has ended already.
                 const int status = r.error ? r.error->httpStatus : r.status;
                 const bool gone = status == 401 || status == 403 || status == 404;
                 if (r.error && !gone) {
                     done(r.error);
                     return;
                 }
                 // A renewal refused just before may have ended the session already.
                 if (m_session) {
                     adoptSession(std::nullopt, AuthChangeEvent::SignedOut);
                 }
                 done(std::nullopt);
             });
    });
}

void BackendClient::fetchUser(UserDone done) {
    whenLoaded([this, done = std::move(done)]() mutable { fetchUserLoaded(std::move(done)); });
}

void BackendClient::fetchUserLoaded(UserDone done) {
    if (!m_session) {
        done(std::nullopt, noSession());
        return;
    }
    withBearer([this, done = std::move(done)](const QString& bearer) {
        send(request(endpoint(QStringLiteral("/auth/v1/user")), bearer), "GET", {},
             [done](const Response& r) {
                 if (r.error) {
                     done(std::nullopt, r.error);
                     return;
                 }
                 std::optional<BackendUser> user = BackendUser::fromJson(r.json.toObject());
                 if (!user) {
                     done(std::nullopt, unreadableAnswer(r.status));
                     return;
                 }
                 done(user, std::nullopt);
             });
    });
}

// ---- tables -----------------------------------------------------------------------------------

void BackendClient::select(const QString& table, const QString& columns, const Filters& filters,
                           bool single, RowsDone done) {
    QList<QPair<QString, QString>> query{{QStringLiteral("select"), columns}};
    for (const auto& [column, value] : filters) {
        query.append({column, QStringLiteral("eq.") + value});
    }
    const QUrl url = endpoint(QStringLiteral("/rest/v1/") + QueryString::encode(table), query);
    withBearer([this, url, single, done = std::move(done)](const QString& bearer) {
        QNetworkRequest get = request(url, bearer);
        if (single) {
            get.setRawHeader("Accept", "application/vnd.pgrst.object+json");
        }
        send(get, "GET", {}, [single, done](const Response& r) {
            if (r.error) {
                done({}, r.error);
            } else if (single ? !r.json.isObject() : !r.json.isArray()) {
                done({}, unreadableAnswer(r.status));
            } else {
                done(r.json, std::nullopt);
            }
        });
    });
}

void BackendClient::insert(const QString& table, const QJsonObject& row, Done done) {
    const QUrl url = endpoint(QStringLiteral("/rest/v1/") + QueryString::encode(table));
    const QByteArray body = QJsonDocument(row).toJson(QJsonDocument::Compact);
    withBearer([this, url, body, done = std::move(done)](const QString& bearer) {
        QNetworkRequest post = request(url, bearer);
        post.setRawHeader("Prefer", "return=minimal");
        send(post, "POST", body, [done](const Response& r) { done(r.error); });
    });
}
