#include "platform/backend/BackendSession.h"

#include <QJsonValue>

#include <algorithm>

namespace {
// Bounds on the numbers read, so that converting them stays defined.
constexpr double maxLifetimeSeconds = 366.0 * 24 * 3600;
constexpr double maxEpochSeconds = 253402300799.0; // 9999-12-31T23:59:59Z

std::optional<QString> optionalString(const QJsonObject& json, const QString& key) {
    const QJsonValue value = json.value(key);
    if (value.isString()) {
        return value.toString();
    }
    return std::nullopt;
}
} // namespace

QString BackendUser::idText() const {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<BackendUser> BackendUser::fromJson(const QJsonObject& json) {
    const QJsonValue idValue = json.value(QStringLiteral("id"));
    if (!idValue.isString()) {
        return std::nullopt;
    }
    const QUuid id = QUuid::fromString(idValue.toString());
    if (id.isNull()) {
        return std::nullopt;
    }
    BackendUser user;
    user.id = id;
    user.email = optionalString(json, QStringLiteral("email"));
    user.role = optionalString(json, QStringLiteral("role"));
    return user;
}

QJsonObject BackendUser::toJson() const {
    QJsonObject json{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces)}};
    if (email) {
        json.insert(QStringLiteral("email"), *email);
    }
    if (role) {
        json.insert(QStringLiteral("role"), *role);
    }
    return json;
}

qint64 BackendSession::remainingMs(const QDateTime& now) const {
    return expiresAt.isValid() ? now.msecsTo(expiresAt) : 0;
}

std::optional<BackendSession> BackendSession::fromJson(const QJsonObject& json,
                                                       const QDateTime& now) {
    const QJsonValue access = json.value(QStringLiteral("access_token"));
    const QJsonValue refresh = json.value(QStringLiteral("refresh_token"));
    if (!access.isString() || access.toString().isEmpty() || !refresh.isString() ||
        refresh.toString().isEmpty()) {
        return std::nullopt;
    }
    const QJsonValue userValue = json.value(QStringLiteral("user"));
    if (!userValue.isObject()) {
        return std::nullopt;
    }
    const std::optional<BackendUser> user = BackendUser::fromJson(userValue.toObject());
    if (!user) {
        return std::nullopt;
    }

    BackendSession session;
    session.accessToken = access.toString();
    session.refreshToken = refresh.toString();
    session.tokenType = optionalString(json, QStringLiteral("token_type")).value_or("bearer");
    session.user = *user;
    // A fresh token's lifetime is counted on our own clock: its "expires_at" is on the backend's,
    // and a clock that runs ahead would take every new token for an expired one. A stored session
    // has only "expires_at", written from our clock.
    const QJsonValue expiresIn = json.value(QStringLiteral("expires_in"));
    const QJsonValue expiresAt = json.value(QStringLiteral("expires_at"));
    if (expiresIn.isDouble()) {
        const double seconds = std::clamp(expiresIn.toDouble(), 0.0, maxLifetimeSeconds);
        session.expiresAt = now.addSecs(static_cast<qint64>(seconds));
    } else if (expiresAt.isDouble()) {
        const double seconds = expiresAt.toDouble();
        if (!(seconds >= 0 && seconds <= maxEpochSeconds)) {
            return std::nullopt;
        }
        session.expiresAt = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), Qt::UTC);
    } else {
        return std::nullopt;
    }
    return session;
}

QJsonObject BackendSession::toJson() const {
    return QJsonObject{
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("token_type"), tokenType},
        {QStringLiteral("expires_at"), static_cast<double>(expiresAt.toSecsSinceEpoch())},
        {QStringLiteral("user"), user.toJson()},
    };
}
