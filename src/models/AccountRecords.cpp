#include "models/AccountRecords.h"

#include "models/WireJson.h"

using WireJson::Key;

QString toString(SubscriptionPlanType plan) {
    switch (plan) {
    case SubscriptionPlanType::free:
        return QStringLiteral("free");
    case SubscriptionPlanType::pro:
        return QStringLiteral("pro");
    case SubscriptionPlanType::proBYOK:
        return QStringLiteral("pro_byok");
    case SubscriptionPlanType::lifetimeNoUpdates:
        return QStringLiteral("lifetime_no_updates");
    case SubscriptionPlanType::lifetimeWithUpdates:
        return QStringLiteral("lifetime_with_updates");
    case SubscriptionPlanType::business:
        return QStringLiteral("business");
    }
    return QStringLiteral("free");
}

std::optional<SubscriptionPlanType> subscriptionPlanTypeFromString(const QString& text) {
    for (SubscriptionPlanType plan : allSubscriptionPlanTypes) {
        if (toString(plan) == text)
            return plan;
    }
    return std::nullopt;
}

QString displayName(SubscriptionPlanType plan) {
    switch (plan) {
    case SubscriptionPlanType::free:
        return QStringLiteral("Free");
    case SubscriptionPlanType::pro:
        return QStringLiteral("Pro");
    case SubscriptionPlanType::proBYOK:
        return QStringLiteral("Pro (BYOK)");
    case SubscriptionPlanType::lifetimeNoUpdates:
        return QStringLiteral("Lifetime");
    case SubscriptionPlanType::lifetimeWithUpdates:
        return QStringLiteral("Lifetime+");
    case SubscriptionPlanType::business:
        return QStringLiteral("Business");
    }
    return QStringLiteral("Free");
}

namespace {

// Only the canonical hyphenated text, as the backend writes it; no braces.
std::optional<QUuid> readUuid(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

std::optional<QDateTime> readDate(const QString& text) {
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    if (date.timeSpec() == Qt::LocalTime)
        date.setTimeSpec(Qt::UTC);
    return date;
}

} // namespace

std::optional<UserProfile> UserProfile::fromJson(const QJsonObject& json) {
    UserProfile profile;
    const std::optional<QUuid> id = readUuid(json.value(QLatin1String("id")));
    if (!id)
        return std::nullopt;
    profile.id = *id;

    std::optional<QString> plan;
    std::optional<QString> resetText;
    if (!WireJson::optional(json, Key("email"), profile.email) ||
        !WireJson::optional(json, Key("plan_type"), plan) ||
        !WireJson::optional(json, Key("usage_count"), profile.creditUsage) ||
        !WireJson::optional(json, Key("last_usage_reset"), resetText))
        return std::nullopt;

    profile.planType = subscriptionPlanTypeFromString(plan.value_or(QStringLiteral("free")))
                           .value_or(SubscriptionPlanType::free);
    if (resetText) {
        profile.lastUsageReset = readDate(*resetText);
        if (!profile.lastUsageReset)
            return std::nullopt;
    }
    return profile;
}

QJsonObject UserProfile::toJson() const {
    QJsonObject json;
    json.insert(QLatin1String("id"), id.toString(QUuid::WithoutBraces));
    WireJson::put(json, Key("email"), email);
    json.insert(QLatin1String("plan_type"), toString(planType));
    WireJson::put(json, Key("usage_count"), creditUsage);
    if (lastUsageReset)
        json.insert(QLatin1String("last_usage_reset"),
                    lastUsageReset->toUTC().toString(Qt::ISODateWithMs));
    return json;
}

std::optional<UserUsage> UserUsage::fromJson(const QJsonObject& json) {
    UserUsage usage;
    if (!WireJson::required(json, Key("creditsUsed"), usage.creditsUsed) ||
        !WireJson::required(json, Key("creditLimit"), usage.creditLimit) ||
        !WireJson::required(json, Key("planType"), usage.planType) ||
        !WireJson::required(json, Key("nextResetDate"), usage.nextResetDate))
        return std::nullopt;
    return usage;
}

QJsonObject UserUsage::toJson() const {
    QJsonObject json;
    json.insert(QLatin1String("creditsUsed"), creditsUsed);
    json.insert(QLatin1String("creditLimit"), creditLimit);
    json.insert(QLatin1String("planType"), planType);
    json.insert(QLatin1String("nextResetDate"), nextResetDate);
    return json;
}
