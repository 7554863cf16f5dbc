#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// The signed-in user as the hosted backend's auth service reports it. Only the id, the e-mail and
// the role are read by the application.
struct BackendUser {
    QUuid id;
    std::optional<QString> email;
    std::optional<QString> role;

    // The id in the upper-case 8-4-4-4-12 form that the local server expects.
    QString idText() const;

    static std::optional<BackendUser> fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

// A session of the hosted backend: the bearer token for requests, the token that renews it, when
// the bearer token expires, and the user it belongs to.
struct BackendSession {
    QString accessToken;
    QString refreshToken;
    QString tokenType = QStringLiteral("bearer");
    QDateTime expiresAt;
    BackendUser user;

    // Milliseconds until the access token expires (negative once it has).
    qint64 remainingMs(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

    // Reads a token answer ("access_token", "refresh_token", "expires_in" or "expires_at",
    // "user") or a stored session. Fails unless both tokens and a valid user are present. The
    // expiry is `now` plus "expires_in" when the answer has it.
    static std::optional<BackendSession>
    fromJson(const QJsonObject& json, const QDateTime& now = QDateTime::currentDateTimeUtc());
    QJsonObject toJson() const;
};
