#include "account/AnalyticsManager.h"
#include "account/AuthManager.h"
#include "account/LogCapture.h"
#include "peers/fake_backend/FakeBackendProcess.h"
#include "platform/SecretStore.h"
#include "server/ServerReadiness.h"

#include <QPoint>
#include <QTest>

#include <memory>

class AnalyticsManagerTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeBackendProcess> backend;
    std::unique_ptr<InMemorySecretStore> store;
    std::unique_ptr<AuthManager> auth;
    std::unique_ptr<LogCapture> log;

    QJsonObject onlyEvent() {
        const QJsonArray rows = backend->events();
        return rows.size() == 1 ? rows.first().toObject() : QJsonObject();
    }

    bool signIn() {
        const QString email = QStringLiteral("ada@example.com");
        bool requested = false;
        auth->signInWithMagicLink(email, [&] { requested = true; });
        if (!QTest::qWaitFor([&] { return requested; }, Patience::processMs)) {
            return false;
        }
        auth->handleDeepLink(backend->followLastLink(email));
        return QTest::qWaitFor([&] { return auth->session().has_value(); }, Patience::processMs);
    }

private slots:
    void init() {
        backend = std::make_unique<FakeBackendProcess>();
        QVERIFY(backend->isRunning());
        store = std::make_unique<InMemorySecretStore>();
        auth = std::make_unique<AuthManager>(backend->config(), *store, ServerReadiness::shared());
        // No local server here: its requests fail quickly.
        ServerReadiness::shared().setServerPort(1);
        ServerReadiness::shared().markServerReady();
        QTRY_VERIFY(auth->isReady());
        log = std::make_unique<LogCapture>();
    }

    void cleanup() {
        auth.reset();
        log.reset();
        backend.reset();
    }

    void launchEventWhileSignedOut() {
        auth->analytics().logEvent(QStringLiteral("app_launched"));
        QTRY_VERIFY(log->contains("📊 Logged event: app_launched"));
        const QJsonObject row = onlyEvent();
        QCOMPARE(row.value("event_type").toString(), QStringLiteral("app_launched"));
        QCOMPARE(row.value("properties"), QJsonValue(QJsonObject()));
        QVERIFY(!row.contains("user_id"));
        const QDateTime created =
            QDateTime::fromString(row.value("created_at").toString(), Qt::ISODateWithMs);
        QVERIFY(created.isValid());
        QCOMPARE(created.timeSpec(), Qt::UTC);
    }

    void propertiesKeepTheirJsonTypes() {
        QVERIFY(signIn());
        auth->analytics().logEvent(
            QStringLiteral("response_liked"),
            {{QStringLiteral("message_index"), 3},
             {QStringLiteral("is_like"), true},
             {QStringLiteral("fast_mode"), false},
             {QStringLiteral("duration_ms"), qint64(1234567890123)},
             {QStringLiteral("assistant_message_id"), QStringLiteral("m1")}});
        QTRY_VERIFY(log->contains("📊 Logged event: response_liked"));
        const QJsonObject row = onlyEvent();
        QCOMPARE(row.value("user_id").toString(),
                 auth->session()->user.id.toString(QUuid::WithoutBraces));
        const QJsonObject properties = row.value("properties").toObject();
        QCOMPARE(properties.value("message_index"), QJsonValue(3));
        QCOMPARE(properties.value("is_like"), QJsonValue(true));
        QCOMPARE(properties.value("fast_mode"), QJsonValue(false));
        QCOMPARE(properties.value("duration_ms"), QJsonValue(qint64(1234567890123)));
        QCOMPARE(properties.value("assistant_message_id"), QJsonValue("m1"));
    }

    void failuresAreOnlyLogged_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("backendDown");
        QTest::addColumn<QString>("line");
        QTest::newRow("refused row")
            << 400 << false
            << "❌ Failed to log event 'model_switched': HTTP 400: Bad row (PGRST204)";
        QTest::newRow("backend down")
            << 0 << true << "❌ Failed to log event 'model_switched': Connection refused";
    }

    void failuresAreOnlyLogged() {
        QFETCH(int, status);
        QFETCH(bool, backendDown);
        QFETCH(QString, line);
        if (backendDown) {
            backend->stop();
        } else {
            backend->fail("/rest/v1/events", status, R"({"code":"PGRST204","message":"Bad row"})");
        }
        // The call returns before anything is sent.
        auth->analytics().logEvent(QStringLiteral("model_switched"),
                                   {{QStringLiteral("model_name"), QStringLiteral("m")}});
        QVERIFY(log->lines().isEmpty());
        QTRY_VERIFY(log->contains(line));
        if (!backendDown) {
            QVERIFY(backend->events().isEmpty());
        }
    }

    void propertyWithoutJsonFormIsNotSent() {
        auth->analytics().logEvent(QStringLiteral("odd"),
                                   {{QStringLiteral("where"), QPoint(1, 2)}});
        QTRY_VERIFY(log->anyStartsWith("❌ Failed to log event 'odd': "));
        QVERIFY(backend->requestsTo("/rest/v1/events").isEmpty());
    }

    void sharedFollowsTheSharedAccount() {
        AuthManager::setShared(auth.get());
        QCOMPARE(&AnalyticsManager::shared(), &auth->analytics());
        AuthManager::setShared(nullptr);
    }
};

QTEST_MAIN(AnalyticsManagerTest)
#include "AnalyticsManagerTest.moc"
