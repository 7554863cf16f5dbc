#include "account/AuthManager.h"

#include "platform/Log.h"

#include <QTimer>

namespace {
AuthManager* sharedOverride = nullptr;
} // namespace

AuthManager& AuthManager::shared() {
    if (sharedOverride) {
        return *sharedOverride;
    }
    static AuthManager* instance = new AuthManager;
    return *instance;
}

void AuthManager::setShared(AuthManager* instance) {
    sharedOverride = instance;
}

AuthManager::AuthManager(QObject* parent) : QObject(parent) {
    // Nothing is stored yet: the account is ready, signed out, on the next turn of the loop.
    QTimer::singleShot(0, this, [this] {
        setReady();
        Log::line(QStringLiteral("✅ AuthManager ready (session: none)"));
    });
}

AuthManager::~AuthManager() {
    if (sharedOverride == this) {
        sharedOverride = nullptr;
    }
}

QString AuthManager::loggableUrl(const QUrl& url) {
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

void AuthManager::signInWithOAuth(const QString&) {}

void AuthManager::signInWithMagicLink(const QString&, std::function<void()> done) {
    if (done) {
        done();
    }
}

void AuthManager::handleDeepLink(const QUrl& url) {
    Log::line(QStringLiteral("🎯 AuthManager handling deep link: ") + loggableUrl(url));
}

void AuthManager::signOut(std::function<void()> done) {
    setSession(std::nullopt);
    if (done) {
        done();
    }
}

void AuthManager::setSession(std::optional<BackendSession> session) {
    m_session = std::move(session);
    emit sessionChanged();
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
