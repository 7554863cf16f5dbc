#pragma once

#include "platform/backend/BackendSession.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

// The one account object of the application: restores the signed-in user at launch, follows the
// backend's auth events, signs users in by e-mail link or OAuth (completed through the
// "tovix://login-callback" address), and signs out. Confined to the main thread.
class AuthManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<BackendSession> session READ session NOTIFY sessionChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
public:
    static inline const QString redirectUrl = QStringLiteral("tovix://login-callback");

    // The process-wide instance, created on first use from the build's backend settings.
    static AuthManager& shared();
    // Makes `instance` the one that shared() returns (tests point the account at their peers).
    static void setShared(AuthManager* instance);

    explicit AuthManager(QObject* parent = nullptr);
    ~AuthManager() override;

    // The signed-in session; absent while nobody is signed in.
    const std::optional<BackendSession>& session() const { return m_session; }
    // The signed-in user's id in upper-case 8-4-4-4-12 form; empty while nobody is signed in.
    QString userIdText() const { return m_session ? m_session->user.idText() : QString(); }
    bool isLoading() const { return m_isLoading; }
    // Localized description of the last failed sign-in, callback or sign-out; empty when none.
    QString lastError() const { return m_lastError; }
    // Becomes true once, when the stored session has been restored at launch.
    bool isReady() const { return m_isReady; }

    // The callback address as it may be logged: without the query and fragment that carry the
    // one-time code.
    static QString loggableUrl(const QUrl& url);

    void signInWithOAuth(const QString& provider);
    // `done` runs when the request has finished; failure shows in lastError().
    void signInWithMagicLink(const QString& email, std::function<void()> done = {});
    // Completes a sign-in from the callback address; returns at once.
    void handleDeepLink(const QUrl& url);
    void signOut(std::function<void()> done = {});

signals:
    void sessionChanged();
    void isLoadingChanged(bool isLoading);
    void lastErrorChanged(const QString& lastError);
    void isReadyChanged(bool isReady);

private:
    void setSession(std::optional<BackendSession> session);
    void setLoading(bool loading);
    void setLastError(const QString& error);
    void setReady();

    std::optional<BackendSession> m_session;
    bool m_isLoading = false;
    QString m_lastError;
    bool m_isReady = false;
};
