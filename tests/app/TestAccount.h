#pragma once

// The account steps of the coordinator's tests: a session kept from an earlier launch, and signing
// in and out against the fake hosted backend the way the Account pane and the onboarding window do.

#include "account/AuthManager.h"
#include "platform/SecretStore.h"

#include <QJsonDocument>
#include <QTest>

namespace TestAccount {

inline const QString email = QStringLiteral("ada@example.com");

// A session kept from an earlier launch: restored at the next start without asking the backend.
inline void storeSession(SecretStore& store) {
    BackendSession session;
    session.accessToken = QStringLiteral("at");
    session.refreshToken = QStringLiteral("rt");
    session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3600);
    session.user.id = QUuid::createUuid();
    store.setValue(BackendClient::sessionKey,
                   QString::fromUtf8(QJsonDocument(session.toJson()).toJson()));
}

// Signs in through an e-mail link from `backend` (a FakeBackendProcess), followed as from the mail.
template <typename Backend> bool signInByLink(AuthManager& auth, Backend& backend) {
    bool requested = false;
    auth.signInWithMagicLink(email, [&] { requested = true; });
    if (!QTest::qWaitFor([&] { return requested; }, Patience::processMs))
        return false;
    auth.handleDeepLink(backend.followLastLink(email));
    return QTest::qWaitFor([&] { return auth.session().has_value(); }, Patience::processMs);
}

inline bool signOut(AuthManager& auth) {
    bool done = false;
    auth.signOut([&] { done = true; });
    return QTest::qWaitFor([&] { return done; }, Patience::processMs) && !auth.session();
}

} // namespace TestAccount
