#include "models/AccountRecords.h"

#include <QJsonDocument>
#include <QtTest>

namespace {
const QString userId = QStringLiteral("3f2b8c1e-9a4d-4e6f-8b21-0c5d7e9f1a23");

QJsonObject parse(const QByteArray& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    Q_ASSERT(doc.isObject());
    return doc.object();
}
} // namespace

class AccountRecordsTest : public QObject {
    Q_OBJECT
private slots:
    void profileWithOnlyAnId() {
        const auto profile =
            UserProfile::fromJson(parse("{\"id\":\"" + userId.toUtf8() + "\",\"avatar\":7}"));
        QVERIFY(profile);
        QCOMPARE(profile->id, QUuid::fromString(userId));
        QCOMPARE(profile->email, std::nullopt);
        QVERIFY(profile->planType == SubscriptionPlanType::free);
        QCOMPARE(profile->creditUsage, std::nullopt);
        QCOMPARE(profile->lastUsageReset, std::nullopt);
    }

    void fullProfile() {
        const auto profile = UserProfile::fromJson(
            parse("{\"id\":\"" + userId.toUtf8() +
                  "\",\"email\":\"ada@example.com\",\"plan_type\":\"pro_byok\",\"usage_count\":42,"
                  "\"last_usage_reset\":\"2026-03-01T08:15:30.123456+02:00\"}"));
        QVERIFY(profile);
        QCOMPARE(profile->email, std::optional<QString>(QStringLiteral("ada@example.com")));
        QVERIFY(profile->planType == SubscriptionPlanType::proBYOK);
        QCOMPARE(displayName(profile->planType), QStringLiteral("Pro (BYOK)"));
        QCOMPARE(profile->creditUsage, std::optional<qint64>(42));
        QCOMPARE(profile->lastUsageReset->toUTC(),
                 QDateTime(QDate(2026, 3, 1), QTime(6, 15, 30, 123), Qt::UTC));

        // The written form reads back as the same profile, under the mapped keys.
        const QJsonObject json = profile->toJson();
        QCOMPARE(json.value(QLatin1String("plan_type")).toString(), QStringLiteral("pro_byok"));
        QCOMPARE(json.value(QLatin1String("usage_count")).toInt(), 42);
        QCOMPARE(UserProfile::fromJson(json), profile);
    }

    void planTypeFallsBackToFree_data() {
        QTest::addColumn<QByteArray>("planJson");
        QTest::addColumn<int>("plan");
        QTest::newRow("null") << QByteArray("null") << int(SubscriptionPlanType::free);
        QTest::newRow("unknown text")
            << QByteArray("\"enterprise\"") << int(SubscriptionPlanType::free);
        QTest::newRow("capitalised") << QByteArray("\"Pro\"") << int(SubscriptionPlanType::free);
        QTest::newRow("pro") << QByteArray("\"pro\"") << int(SubscriptionPlanType::pro);
        QTest::newRow("lifetime") << QByteArray("\"lifetime_with_updates\"")
                                  << int(SubscriptionPlanType::lifetimeWithUpdates);
    }

    void planTypeFallsBackToFree() {
        QFETCH(QByteArray, planJson);
        QFETCH(int, plan);
        const auto profile = UserProfile::fromJson(
            parse("{\"id\":\"" + userId.toUtf8() + "\",\"plan_type\":" + planJson + "}"));
        QVERIFY(profile);
        QCOMPARE(int(profile->planType), plan);
    }

    void profileFailsOnBadValues_data() {
        QTest::addColumn<QByteArray>("json");
        const QByteArray id = "\"id\":\"" + userId.toUtf8() + "\"";
        QTest::newRow("no id") << QByteArray("{\"email\":\"a@b.c\"}");
        QTest::newRow("null id") << QByteArray("{\"id\":null}");
        QTest::newRow("id not a UUID") << QByteArray("{\"id\":\"user-1\"}");
        QTest::newRow("id in braces") << QByteArray("{\"id\":\"{" + userId.toUtf8() + "}\"}");
        QTest::newRow("id a number") << QByteArray("{\"id\":12}");
        QTest::newRow("plan a number") << "{" + id + ",\"plan_type\":1}";
        QTest::newRow("email a number") << "{" + id + ",\"email\":5}";
        QTest::newRow("usage a fraction") << "{" + id + ",\"usage_count\":1.5}";
        QTest::newRow("usage a string") << "{" + id + ",\"usage_count\":\"3\"}";
        QTest::newRow("reset not a date") << "{" + id + ",\"last_usage_reset\":\"yesterday\"}";
        QTest::newRow("reset a number") << "{" + id + ",\"last_usage_reset\":1700000000}";
    }

    void profileFailsOnBadValues() {
        QFETCH(QByteArray, json);
        QCOMPARE(UserProfile::fromJson(parse(json)), std::nullopt);
    }

    void planTypesRoundTripTheirRawValues() {
        for (SubscriptionPlanType plan : allSubscriptionPlanTypes)
            QVERIFY(subscriptionPlanTypeFromString(toString(plan)) == plan);
        QCOMPARE(subscriptionPlanTypeFromString(QStringLiteral("Free")), std::nullopt);
        QCOMPARE(displayName(SubscriptionPlanType::lifetimeNoUpdates), QStringLiteral("Lifetime"));
        QCOMPARE(displayName(SubscriptionPlanType::lifetimeWithUpdates),
                 QStringLiteral("Lifetime+"));
    }

    void usageDecodes() {
        const auto usage = UserUsage::fromJson(
            parse("{\"creditsUsed\":3,\"creditLimit\":100,\"planType\":\"Pro plan\","
                  "\"nextResetDate\":\"next Tuesday\",\"extra\":true}"));
        QVERIFY(usage);
        QCOMPARE(usage->creditsUsed, 3.0);
        QCOMPARE(usage->creditLimit, qint64(100));
        QCOMPARE(usage->planType, QStringLiteral("Pro plan"));
        QCOMPARE(usage->nextResetDate, QStringLiteral("next Tuesday"));
        QCOMPARE(UserUsage::fromJson(usage->toJson()), usage);
    }

    void usageFailsOnBadValues_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("fractional limit")
            << QByteArray("{\"creditsUsed\":3,\"creditLimit\":100.5,\"planType\":\"pro\","
                          "\"nextResetDate\":\"x\"}");
        QTest::newRow("used as text")
            << QByteArray("{\"creditsUsed\":\"3\",\"creditLimit\":100,\"planType\":\"pro\","
                          "\"nextResetDate\":\"x\"}");
        QTest::newRow("missing reset date")
            << QByteArray("{\"creditsUsed\":3,\"creditLimit\":100,\"planType\":\"pro\"}");
        QTest::newRow("null plan") << QByteArray(
            "{\"creditsUsed\":3,\"creditLimit\":100,\"planType\":null,\"nextResetDate\":\"x\"}");
        QTest::newRow("date as number") << QByteArray(
            "{\"creditsUsed\":3,\"creditLimit\":100,\"planType\":\"pro\",\"nextResetDate\":5}");
    }

    void usageFailsOnBadValues() {
        QFETCH(QByteArray, json);
        QCOMPARE(UserUsage::fromJson(parse(json)), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(AccountRecordsTest)
#include "AccountRecordsTest.moc"
