#include "account/AuthManager.h"

#include "account/AnalyticsManager.h"
#include "platform/BoundedReply.h"
#include "platform/Log.h"
#include "platform/SecretStore.h"
#include "server/ServerReadiness.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <charconv>
#include <memory>

namespace {
AuthManager* sharedOverride = nullptr;

// The shortest decimal text that reads back as the same double, always with a fraction or an
// exponent ("12.0", "12.5", "1e+16").
QString shortestDecimal(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
        !text.contains(QLatin1String("inf")) && !text.contains(QLatin1String("nan"))) {
        text += QStringLiteral(".0");
    }
    return text;
}

// Why a local-server request failed without an HTTP status.
QString failureOf(QNetworkReply* reply) {
    switch (BoundedReply::overrunOf(reply)) {
    case BoundedReply::Overrun::size:
        return QStringLiteral("the answer is too large");
    case BoundedReply::Overrun::time:
        return QStringLiteral("no answer in time");
    case BoundedReply::Overrun::none:
        break;
    }
    return reply->errorString();
}

// Calls `done` if it is set.
void finish(const std::function<void()>& done) {
    if (done) {
        done();
    }
}
} // namespace

AuthManager& AuthManager::shared() {
    if (sharedOverride) {
        return *sharedOverride;
    }
    static AuthManager* instance = new AuthManager(
        BackendConfig::fromBuild(), SecretStore::shared(), ServerReadiness::shared());
    return *instance;
}

void AuthManager::setShared(AuthManager* instance) {
    sharedOverride = instance;
}

AuthManager::AuthManager(BackendConfig config, SecretStore& store, ServerReadiness& readiness,
                         QObject* parent)
    : QObject(parent), m_client(std::move(config), store), m_readiness(readiness),
      m_analytics(std::make_unique<AnalyticsManager>(*this)) {
    // The local server is on this machine: never route its requests through a proxy.
    m_network.setProxy(QNetworkProxy::NoProxy);
    connect(&m_client, &BackendClient::storedSessionAwaitedChanged, this,
            &AuthManager::isSavedSessionAwaitedChanged);
    QTimer::singleShot(0, this, [this] { restoreSession(); });
}

AuthManager::~AuthManager() {
    // Local-server requests still in flight are dropped without reporting.
    for (QNetworkReply* reply : m_network.findChildren<QNetworkReply*>()) {
        reply->disconnect(this);
    }
    if (sharedOverride == this) {
        sharedOverride = nullptr;
    }
}

QString AuthManager::loggableUrl(const QUrl& url) {
    return Log::excerpt(
        url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString(),
        200);
}

// ---- session ----------------------------------------------------------------------------------

void AuthManager::restoreSession() {
    m_client.currentSession(
        [this](std::optional<BackendSession> session, std::optional<BackendError>) {
            setSession(std::move(session));
            auto becomeReady = [this] {
                setReady();
                Log::line(QStringLiteral("✅ AuthManager ready (session: %1)")
                              .arg(m_session ? QStringLiteral("active") : QStringLiteral("none")));
                observeAuthStateChanges();
            };
            if (m_session) {
                fetchUserProfile(becomeReady);
            } else {
                becomeReady();
            }
        });
}

void AuthManager::observeAuthStateChanges() {
    connect(&m_client, &BackendClient::authStateChanged, this,
            [this](AuthChangeEvent event, std::optional<BackendSession> session) {
                m_authEvents.emplace_back(event, std::move(session));
                if (!m_handlingAuthEvent) {
                    processNextAuthEvent();
                }
            });
    m_client.startAuthEvents();
}

// Events are handled one at a time, in order: an event with a session finishes loading the
// profile before the next one is looked at.
void AuthManager::processNextAuthEvent() {
    if (m_authEvents.empty()) {
        m_handlingAuthEvent = false;
        return;
    }
    m_handlingAuthEvent = true;
    auto [event, session] = std::move(m_authEvents.front());
    m_authEvents.pop_front();
    Log::line(QStringLiteral("🔐 Auth state changed: ") + authChangeEventName(event));
    setSession(std::move(session));
    if (!m_session) {
        setUserProfile(std::nullopt);
        processNextAuthEvent();
        return;
    }
    fetchUserProfile([this] { processNextAuthEvent(); });
}

void AuthManager::reportAuthError(const QString& method, const BackendError& error) {
    m_analytics->logEvent(QStringLiteral("auth_error"), {{QStringLiteral("method"), method},
                                                         {QStringLiteral("error"), error.message}});
}

void AuthManager::signInWithOAuth(const QString& provider) {
    setLoading(true);
    setLastError({});
    BackendError error;
    const std::optional<QUrl> url = m_client.oauthSignInUrl(provider, redirectUrl, &error);
    if (url) {
        if (onOpenUrl) {
            onOpenUrl(*url);
        } else {
            QDesktopServices::openUrl(*url);
        }
    } else {
        setLastError(error.message);
        Log::line(QStringLiteral("❌ OAuth error: ") + Log::excerpt(error.description()));
        reportAuthError(QStringLiteral("oauth"), error);
    }
    setLoading(false);
}

void AuthManager::signInWithMagicLink(const QString& email, std::function<void()> done) {
    setLoading(true);
    setLastError({});
    m_client.signInWithOtp(email, redirectUrl,
                           [this, done = std::move(done)](std::optional<BackendError> error) {
                               if (error) {
                                   setLastError(error->message);
                                   Log::line(QStringLiteral("❌ Magic Link error: ") +
                                             Log::excerpt(error->description()));
                                   reportAuthError(QStringLiteral("magic_link"), *error);
                               }
                               setLoading(false);
                               finish(done);
                           });
}

void AuthManager::handleDeepLink(const QUrl& url) {
    Log::line(QStringLiteral("🎯 AuthManager handling deep link: ") + loggableUrl(url));
    QTimer::singleShot(0, this, [this, url] {
        m_client.exchangeCodeFromUrl(url, [this](std::optional<BackendSession>,
                                                 std::optional<BackendError> error) {
            if (error) {
                Log::line(QStringLiteral("❌ Deep link auth error: ") +
                          Log::excerpt(error->description()));
                // Whoever wrote the link wrote its error text too: the user and the analytics
                // event get a fixed message instead.
                const BackendError shown{failedLinkMessage, error->httpStatus, {}};
                setLastError(shown.message);
                setLoading(false);
                reportAuthError(QStringLiteral("deeplink"), shown);
                return;
            }
            Log::line(QStringLiteral("✅ Authenticated via deep link"));
            m_client.currentSession([this](std::optional<BackendSession> session,
                                           std::optional<BackendError>) {
                setSession(std::move(session));
                setLastError({});
                const QString who = m_session && m_session->user.email ? *m_session->user.email
                                                                       : QStringLiteral("no user");
                Log::line(QStringLiteral("👤 Session updated: ") + Log::excerpt(who));
            });
        });
    });
}

void AuthManager::signOut(std::function<void()> done) {
    setLoading(true);
    m_client.signOut([this, done = std::move(done)](std::optional<BackendError> error) {
        if (error) {
            setLastError(error->message);
            Log::line(QStringLiteral("❌ Sign out error: ") + Log::excerpt(error->description()));
            reportAuthError(QStringLiteral("sign_out"), *error);
        } else {
            setSession(std::nullopt);
        }
        setLoading(false);
        finish(done);
    });
}

// ---- profile, local server and usage ------------------------------------------------------------

void AuthManager::fetchUserProfile(std::function<void()> done) {
    if (!m_session) {
        finish(done);
        return;
    }
    m_client.select(
        QStringLiteral("profiles"), QStringLiteral("*"),
        {{QStringLiteral("id"), m_session->user.id.toString(QUuid::WithoutBraces)}}, true,
        [this, done = std::move(done)](QJsonValue row, std::optional<BackendError> error) {
            std::optional<UserProfile> profile;
            if (!error) {
                profile = UserProfile::fromJson(row.toObject());
                if (!profile) {
                    error = BackendError{QStringLiteral("The profile row could not be decoded"), 0,
                                         QStringLiteral("invalid_profile")};
                }
            }
            if (!profile) {
                Log::line(QStringLiteral("❌ Failed to fetch user profile: ") +
                          Log::excerpt(error->description()));
                finish(done);
                return;
            }
            setUserProfile(profile);
            Log::line(QStringLiteral("📋 User profile loaded: ") + displayName(profile->planType) +
                      QStringLiteral(" plan"));
            QPointer<AuthManager> self(this);
            syncProfileToLocalServer([self] {
                if (self) {
                    self->fetchUsage();
                }
            });
            finish(done);
        });
}

QUrl AuthManager::localServerUrl(const QString& pathAndQuery) const {
    return QUrl(
        QStringLiteral("http://%1:%2").arg(ServerReadiness::host).arg(m_readiness.effectivePort()) +
        pathAndQuery);
}

void AuthManager::bound(QNetworkReply* reply) const {
    BoundedReply::attach(reply, localServerMaxBytes, m_localServerTimeoutMs);
}

void AuthManager::waitForServerReady(std::function<void()> done) {
    if (m_readiness.isServerReady()) {
        done();
        return;
    }
    // Whichever comes first, the readiness signal or the time-out, resumes the caller and
    // removes the other by deleting their shared context.
    auto* waiter = new QObject(this);
    auto resume = [waiter, done = std::move(done)](bool timedOut) {
        waiter->deleteLater();
        if (timedOut) {
            Log::line(QStringLiteral("⚠️ Server readiness timeout - proceeding anyway"));
        }
        done();
    };
    auto shared = std::make_shared<decltype(resume)>(std::move(resume));
    auto fired = std::make_shared<bool>(false);
    connect(&m_readiness, &ServerReadiness::serverDidBecomeReady, waiter, [shared, fired] {
        if (!std::exchange(*fired, true)) {
            (*shared)(false);
        }
    });
    QTimer::singleShot(m_serverReadyTimeoutMs, waiter, [shared, fired] {
        if (!std::exchange(*fired, true)) {
            (*shared)(true);
        }
    });
}

void AuthManager::syncProfileToLocalServer(std::function<void()> done) {
    if (!m_userProfile) {
        finish(done);
        return;
    }
    const UserProfile profile = *m_userProfile;
    waitForServerReady([this, profile, done = std::move(done)] {
        // The profile names the user: it goes to our own server only, never to whoever else
        // listens on the port, as after a readiness wait that ran out.
        m_readiness.checkOurServerListening(this, [this, profile, done](bool ours) {
            if (ours) {
                postProfile(profile, done);
                return;
            }
            Log::line(QStringLiteral("⚠️ Profile not synced: the local server is not running"));
            finish(done);
        });
    });
}

void AuthManager::postProfile(const UserProfile& profile, std::function<void()> done) {
    QNetworkRequest request(localServerUrl(QStringLiteral("/api/sync-profile")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QJsonObject body{
        {QStringLiteral("userId"), profile.id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("email"), profile.email.value_or(QString())},
        {QStringLiteral("planType"), toString(profile.planType)},
    };
    QNetworkReply* reply =
        m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    bound(reply);
    connect(reply, &QNetworkReply::finished, this, [reply, done] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || BoundedReply::overrunOf(reply) != BoundedReply::Overrun::none) {
            Log::line(QStringLiteral("❌ Error syncing profile to local server: ") +
                      failureOf(reply));
        } else if (status.toInt() == 200) {
            Log::line(QStringLiteral("✅ User profile synced to local server via HTTP"));
        } else {
            Log::line(QStringLiteral("⚠️ Failed to sync profile to local server"));
        }
        finish(done);
    });
}

void AuthManager::fetchUsage(std::function<void()> done) {
    if (!m_userProfile) {
        finish(done);
        return;
    }
    if (m_lastUsageFetch && m_lastUsageFetch->msecsTo(clock()) < usageThrottleMs) {
        finish(done);
        return;
    }
    const QString userId = m_userProfile->id.toString(QUuid::WithoutBraces).toUpper();
    waitForServerReady([this, userId, done = std::move(done)] {
        m_readiness.checkOurServerListening(this, [this, userId, done](bool ours) {
            if (ours) {
                getUsage(userId, done);
                return;
            }
            Log::line(QStringLiteral("⚠️ Usage not fetched: the local server is not running"));
            finish(done);
        });
    });
}

void AuthManager::getUsage(const QString& userId, std::function<void()> done) {
    QNetworkRequest request(localServerUrl(QStringLiteral("/api/usage?userId=") + userId));
    QNetworkReply* reply = m_network.get(request);
    bound(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, done] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || BoundedReply::overrunOf(reply) != BoundedReply::Overrun::none) {
            Log::line(QStringLiteral("❌ Error fetching usage from local server: ") +
                      failureOf(reply));
        } else if (status.toInt() != 200) {
            Log::line(QStringLiteral("⚠️ Failed to fetch usage from local server"));
        } else {
            QJsonParseError parseError{};
            const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
            const std::optional<UserUsage> usage =
                document.isObject() ? UserUsage::fromJson(document.object()) : std::nullopt;
            if (!usage) {
                const QString reason =
                    parseError.error != QJsonParseError::NoError
                        ? parseError.errorString()
                        : QStringLiteral("the answer is not a complete usage record");
                Log::line(QStringLiteral("❌ Error fetching usage from local server: ") + reason);
            } else {
                m_usage = usage;
                m_lastUsageFetch = clock();
                emit usageChanged();
                Log::line(QStringLiteral("📊 Usage statistics loaded: ") +
                          shortestDecimal(usage->creditsUsed) + QLatin1Char('/') +
                          QString::number(usage->creditLimit) + QStringLiteral(" credits"));
            }
        }
        finish(done);
    });
}

// ---- published state ----------------------------------------------------------------------------

void AuthManager::setSession(std::optional<BackendSession> session) {
    m_session = std::move(session);
    emit sessionChanged();
}

void AuthManager::setUserProfile(std::optional<UserProfile> profile) {
    m_userProfile = std::move(profile);
    emit userProfileChanged();
}

void AuthManager::setLoading(bool loading) {
    if (m_isLoading != loading) {
        m_isLoading = loading;
        emit isLoadingChanged(loading);
    }
}

void AuthManager::setLastError(const QString& error) {
    if (m_lastError != error) {
        m_lastError = error;
        emit lastErrorChanged(error);
    }
}

void AuthManager::setReady() {
    if (!m_isReady) {
        m_isReady = true;
        emit isReadyChanged(true);
    }
}
