#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>

// The plan kinds of an account, stored and sent as their raw value.
enum class SubscriptionPlanType {
    free,
    pro,
    proBYOK,
    lifetimeNoUpdates,
    lifetimeWithUpdates,
    business
};

inline constexpr std::array<SubscriptionPlanType, 6> allSubscriptionPlanTypes{
    SubscriptionPlanType::free,
    SubscriptionPlanType::pro,
    SubscriptionPlanType::proBYOK,
    SubscriptionPlanType::lifetimeNoUpdates,
    SubscriptionPlanType::lifetimeWithUpdates,
    SubscriptionPlanType::business};

// Raw value ("pro_byok").
QString toString(SubscriptionPlanType plan);
// Exact and case-sensitive ("Pro" is no plan).
std::optional<SubscriptionPlanType> subscriptionPlanTypeFromString(const QString& text);
// Shown to the user ("Pro (BYOK)").
QString displayName(SubscriptionPlanType plan);

// The signed-in user's row of the backend's "profiles" table. Other columns are ignored.
struct UserProfile {
    QUuid id;
    std::optional<QString> email;
    SubscriptionPlanType planType = SubscriptionPlanType::free;
    std::optional<qint64> creditUsage;       // "usage_count"
    std::optional<QDateTime> lastUsageReset; // "last_usage_reset"

    // Fails on a missing or malformed "id" and on any value of the wrong JSON type. A missing or
    // null "plan_type", or text that is no plan, gives free. Dates are ISO 8601 text (fractions and
    // offsets allowed; without an offset the time is UTC).
    static std::optional<UserProfile> fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool operator==(const UserProfile&) const = default;
};

// The local server's usage answer. Every key is required; "planType" and "nextResetDate" are kept
// as the server's text.
struct UserUsage {
    double creditsUsed = 0;
    qint64 creditLimit = 0;
    QString planType;
    QString nextResetDate;

    static std::optional<UserUsage> fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool operator==(const UserUsage&) const = default;
};
