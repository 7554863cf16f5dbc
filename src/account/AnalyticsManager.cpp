#include "account/AnalyticsManager.h"

#include "account/AuthManager.h"
#include "platform/Log.h"

#include <QJsonObject>
#include <QTimer>

namespace {
// The properties as a JSON object; fails on a value that has no plain JSON form.
std::optional<QJsonObject> propertiesJson(const QVariantMap& properties, QString* error) {
    QJsonObject json;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        switch (it.value().typeId()) {
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            json.insert(it.key(), QJsonValue::fromVariant(it.value()));
            break;
        default:
            *error = QStringLiteral("the property \"%1\" has no JSON form").arg(it.key());
            return std::nullopt;
        }
    }
    return json;
}
} // namespace

AnalyticsManager& AnalyticsManager::shared() {
    return AuthManager::shared().analytics();
}

AnalyticsManager::AnalyticsManager(AuthManager& auth) : m_auth(auth) {}

void AnalyticsManager::logEvent(const QString& eventType, const QVariantMap& properties) {
    AuthManager* auth = &m_auth;
    QTimer::singleShot(0, auth, [auth, eventType, properties] {
        QJsonObject row;
        // The user is whoever is signed in when the row is written, not when it was asked for.
        if (const auto& session = auth->session()) {
            row.insert(QStringLiteral("user_id"), session->user.id.toString(QUuid::WithoutBraces));
        }
        row.insert(QStringLiteral("event_type"), eventType);
        QString error;
        const std::optional<QJsonObject> json = propertiesJson(properties, &error);
        if (!json) {
            Log::line(QStringLiteral("❌ Failed to log event '%1': %2").arg(eventType, error));
            return;
        }
        row.insert(QStringLiteral("properties"), *json);
        row.insert(QStringLiteral("created_at"),
                   QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        auth->client().insert(
            QStringLiteral("events"), row, [eventType](std::optional<BackendError> failure) {
                if (failure) {
                    Log::line(QStringLiteral("❌ Failed to log event '%1': %2")
                                  .arg(eventType, Log::excerpt(failure->description())));
                } else {
                    Log::line(QStringLiteral("📊 Logged event: ") + eventType);
                }
            });
    });
}
