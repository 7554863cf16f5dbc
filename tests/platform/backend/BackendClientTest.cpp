#include "platform/backend/BackendClient.h"
#include "peers/fake_backend/FakeBackendProcess.h"
#include "platform/SecretStore.h"
#include "support/SlowSecretStore.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

Q_DECLARE_METATYPE(AuthChangeEvent)

namespace {
// Collects one callback's result.
template <typename T> struct Result {
    bool called = false;
    std::optional<T> value;
    std::optional<BackendError> error;
    auto callback() {
        return [this](std::optional<T> v, std::optional<BackendError> e) {
            called = true;
            value = std::move(v);
            error = std::move(e);
        };
    }
};

struct DoneResult {
    bool called = false;
    std::optional<BackendError> error;
    BackendClient::Done callback() {
        return [this](std::optional<BackendError> e) {
            called = true;
            error = std::move(e);
        };
    }
};
} // namespace

class BackendClientTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeBackendProcess> backend;
    std::unique_ptr<InMemorySecretStore> store;
    std::unique_ptr<BackendClient> client;

    void newClient() {
        client = std::make_unique<BackendClient>(backend->config(), *store);
        client->setRefreshMargin(1);
        client->setRefreshRetryInterval(100);
        client->setRefreshFloor(200);
    }

    // When the backend received each renewal, in its own milliseconds.
    QList<qint64> renewalTimes() {
        QList<qint64> times;
        for (const QJsonObject& request : backend->requestsTo(QStringLiteral("/auth/v1/token"))) {
            if (request.value("query").toString().contains("refresh_token"))
                times.append(request.value("receivedMs").toInteger());
        }
        return times;
    }
    // How many renewals the backend was asked for.
    qsizetype renewals() { return renewalTimes().size(); }
    // The time between each renewal and the one before it.
    QList<qint64> renewalGaps() {
        const QList<qint64> times = renewalTimes();
        QList<qint64> gaps;
        for (qsizetype i = 1; i < times.size(); ++i)
            gaps.append(times.at(i) - times.at(i - 1));
        return gaps;
    }
    static QByteArray describe(const QList<qint64>& gaps) {
        QByteArray text;
        for (qint64 gap : gaps)
            text += QByteArray::number(gap) + ' ';
        return text;
    }

    // Lets whatever the client does on its own happen for a while.
    static void idle(int ms) { QTest::qWait(ms); }

    // Signs in through an e-mail link, as the user would.
    BackendSession signIn(const QString& email = QStringLiteral("ada@example.com")) {
        DoneResult sent;
        client->signInWithOtp(email, QStringLiteral("tovix://login-callback"), sent.callback());
        [&] { QTRY_VERIFY(sent.called); }();
        Result<BackendSession> exchanged;
        client->exchangeCodeFromUrl(backend->followLastLink(email), exchanged.callback());
        [&] { QTRY_VERIFY(exchanged.called); }();
        return exchanged.value.value_or(BackendSession{});
    }

private slots:
    void initTestCase() { qRegisterMetaType<AuthChangeEvent>(); }

    void init() {
        backend = std::make_unique<FakeBackendProcess>();
        QVERIFY(backend->isRunning());
        store = std::make_unique<InMemorySecretStore>();
        newClient();
    }

    void cleanup() {
        client.reset();
        backend.reset();
    }

    void emailLinkSignInStoresTheSession() {
        QSignalSpy events(client.get(), &BackendClient::authStateChanged);
        DoneResult sent;
        client->signInWithOtp(QStringLiteral("ada@example.com"),
                              QStringLiteral("tovix://login-callback"), sent.callback());
        QTRY_VERIFY(sent.called);
        QVERIFY(!sent.error);

        const QJsonObject otp = backend->requestsTo(QStringLiteral("/auth/v1/otp")).first();
        const QJsonObject body =
            QJsonDocument::fromJson(otp.value("body").toString().toUtf8()).object();
        QCOMPARE(body.value("create_user").toBool(), true);
        QCOMPARE(body.value("code_challenge_method").toString(), QStringLiteral("s256"));
        QCOMPARE(otp.value("params").toArray().first(),
                 QJsonValue(QJsonArray{"redirect_to", "tovix://login-callback"}));
        QCOMPARE(otp.value("headers").toObject().value("apikey").toString(),
                 FakeBackendProcess::key);

        const QUrl callback = backend->followLastLink(QStringLiteral("ada@example.com"));
        QCOMPARE(callback.scheme(), QStringLiteral("tovix"));
        Result<BackendSession> exchanged;
        client->exchangeCodeFromUrl(callback, exchanged.callback());
        QTRY_VERIFY(exchanged.called);
        QVERIFY2(!exchanged.error,
                 qPrintable(exchanged.error ? exchanged.error->description() : QString()));
        QCOMPARE(exchanged.value->user.email, QStringLiteral("ada@example.com"));
        // The verifier never travels before the exchange, and the exchange proves it.
        QVERIFY(!otp.value("body").toString().contains("code_verifier"));

        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().at(0).value<AuthChangeEvent>(), AuthChangeEvent::SignedIn);
        QVERIFY(store->value(BackendClient::sessionKey).has_value());

        // A fresh client (the next launch) restores it from the store without asking the network.
        newClient();
        const qsizetype before = backend->requests().size();
        Result<BackendSession> restored;
        client->currentSession(restored.callback());
        QTRY_VERIFY(restored.called);
        QCOMPARE(restored.value->accessToken, exchanged.value->accessToken);
        QCOMPARE(backend->requests().size(), before);

        // The code is single-use.
        Result<BackendSession> again;
        client->exchangeCodeFromUrl(callback, again.callback());
        QTRY_VERIFY(again.called);
        QVERIFY(again.error);
    }

    // A keyring slower than the session wait: no session for now, then the stored one as soon
    // as the keyring gives it, announced like a sign-in. Nothing is removed meanwhile.
    void aLateKeyringStillRestoresTheSession() {
        const BackendSession stored = signIn();
        SlowSecretStore slow;
        slow.contents.insert(BackendClient::sessionKey, *store->value(BackendClient::sessionKey));
        slow.hold();
        BackendClient restarted(backend->config(), slow);
        restarted.setSessionWait(50);
        QSignalSpy events(&restarted, &BackendClient::authStateChanged);

        Result<BackendSession> first;
        restarted.currentSession(first.callback());
        QTRY_VERIFY(first.called);
        QVERIFY(!first.value);
        QCOMPARE(first.error->code, QStringLiteral("no_session"));
        restarted.startAuthEvents();
        QTRY_COMPARE(events.size(), 1);
        QCOMPARE(events.at(0).at(0).value<AuthChangeEvent>(), AuthChangeEvent::InitialSession);
        QVERIFY(!events.at(0).at(1).value<std::optional<BackendSession>>());

        slow.release();
        QTRY_COMPARE(events.size(), 2);
        QCOMPARE(events.at(1).at(0).value<AuthChangeEvent>(), AuthChangeEvent::SignedIn);
        const auto restored = events.at(1).at(1).value<std::optional<BackendSession>>();
        QVERIFY(restored);
        QCOMPARE(restored->accessToken, stored.accessToken);
        QCOMPARE(restarted.session()->accessToken, stored.accessToken);
        QVERIFY(slow.contents.contains(BackendClient::sessionKey));
        Result<BackendSession> later;
        restarted.currentSession(later.callback());
        QTRY_VERIFY(later.called);
        QCOMPARE(later.value->accessToken, stored.accessToken);
    }

    // Signed in while the keyring still had not answered: its late answer changes nothing.
    void aLateAnswerDoesNotReplaceANewerSession() {
        signIn(QStringLiteral("old@example.com"));
        SlowSecretStore slow;
        slow.contents.insert(BackendClient::sessionKey, *store->value(BackendClient::sessionKey));
        slow.hold();
        client = std::make_unique<BackendClient>(backend->config(), slow);
        client->setSessionWait(50);
        Result<BackendSession> none;
        client->currentSession(none.callback());
        QTRY_VERIFY(none.called);
        QSignalSpy events(client.get(), &BackendClient::authStateChanged);

        DoneResult sent;
        client->signInWithOtp(QStringLiteral("new@example.com"),
                              QStringLiteral("tovix://login-callback"), sent.callback());
        QTRY_VERIFY(sent.called);
        Result<BackendSession> fresh;
        client->exchangeCodeFromUrl(backend->followLastLink(QStringLiteral("new@example.com")),
                                    fresh.callback());
        QTRY_VERIFY(fresh.called);
        QVERIFY(fresh.value);
        slow.release();
        QTRY_VERIFY(!slow.isBusy());
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.at(0).at(0).value<AuthChangeEvent>(), AuthChangeEvent::SignedIn);
        QCOMPARE(client->session()->user.email, QStringLiteral("new@example.com"));
        QVERIFY(slow.contents.value(BackendClient::sessionKey).contains(fresh.value->accessToken));
        client.reset();
    }

    void oauthSignInCompletesThroughTheCallback() {
        BackendError error;
        const std::optional<QUrl> url = client->oauthSignInUrl(
            QStringLiteral("google"), QStringLiteral("tovix://login-callback"), &error);
        QVERIFY(url);
        const QUrlQuery query(*url);
        QCOMPARE(query.queryItemValue("provider"), QStringLiteral("google"));
        QCOMPARE(query.queryItemValue("redirect_to", QUrl::FullyDecoded),
                 QStringLiteral("tovix://login-callback"));

        const QUrl callback = backend->redirectTarget(*url);
        Result<BackendSession> exchanged;
        client->exchangeCodeFromUrl(callback, exchanged.callback());
        QTRY_VERIFY(exchanged.called);
        QVERIFY(!exchanged.error);
        QCOMPARE(exchanged.value->user.email, QStringLiteral("google-user@example.com"));
    }

    void callbackFailures_data() {
        QTest::addColumn<QString>("callback");
        QTest::addColumn<QString>("message");
        QTest::newRow("no code") << "tovix://login-callback"
                                 << "The sign-in link carries no authorization code";
        QTest::newRow("unknown code") << "tovix://login-callback?code=not-issued"
                                      << "invalid flow state, no valid flow state found";
        QTest::newRow("refused in query")
            << "tovix://login-callback?error=access_denied&error_description=Email+link+is+"
               "invalid+or+has+expired"
            << "Email link is invalid or has expired";
        QTest::newRow("refused in fragment")
            << "tovix://login-callback#error=access_denied&error_description=Denied%20by%20user"
            << "Denied by user";
    }

    void callbackFailures() {
        QFETCH(QString, callback);
        QFETCH(QString, message);
        // A verifier exists, as after a real request.
        DoneResult sent;
        client->signInWithOtp(QStringLiteral("ada@example.com"),
                              QStringLiteral("tovix://login-callback"), sent.callback());
        QTRY_VERIFY(sent.called);

        QSignalSpy events(client.get(), &BackendClient::authStateChanged);
        Result<BackendSession> exchanged;
        client->exchangeCodeFromUrl(QUrl(callback), exchanged.callback());
        QTRY_VERIFY(exchanged.called);
        QVERIFY(!exchanged.value);
        QVERIFY(exchanged.error);
        QCOMPARE(exchanged.error->message, message);
        QVERIFY(events.isEmpty());
        QVERIFY(!store->value(BackendClient::sessionKey));
    }

    void codeOfAnotherDeviceIsRefused() {
        // The link was requested elsewhere: this client's verifier does not match its challenge.
        auto other = std::make_unique<BackendClient>(backend->config(), *store);
        DoneResult sent;
        other->signInWithOtp(QStringLiteral("ada@example.com"),
                             QStringLiteral("tovix://login-callback"), sent.callback());
        QTRY_VERIFY(sent.called);
        const QUrl callback = backend->followLastLink(QStringLiteral("ada@example.com"));
        InMemorySecretStore otherStore;
        BackendClient fresh(backend->config(), otherStore);
        DoneResult ownRequest;
        fresh.signInWithOtp(QStringLiteral("eve@example.com"),
                            QStringLiteral("tovix://login-callback"), ownRequest.callback());
        QTRY_VERIFY(ownRequest.called);

        Result<BackendSession> exchanged;
        fresh.exchangeCodeFromUrl(callback, exchanged.callback());
        QTRY_VERIFY(exchanged.called);
        QVERIFY(exchanged.error);
        QCOMPARE(exchanged.error->code, QStringLiteral("bad_code_verifier"));
        QVERIFY(!fresh.session());
    }

    void backendErrorsLeaveNoSession_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("4xx with message")
            << 429 << R"({"code":429,"error_code":"over_email_send_rate_limit","msg":"Slow down"})"
            << "Slow down";
        QTest::newRow("5xx without body") << 503 << ""
                                          << "The account service answered with status 503";
        QTest::newRow("invalid JSON on success")
            << 200 << "{not json"
            << "The account service sent an answer that could not be read";
        QTest::newRow("success without tokens")
            << 200 << R"({"access_token":"x"})"
            << "The account service sent an answer that could not be read";
    }

    void backendErrorsLeaveNoSession() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, message);
        DoneResult sent;
        client->signInWithOtp(QStringLiteral("ada@example.com"),
                              QStringLiteral("tovix://login-callback"), sent.callback());
        QTRY_VERIFY(sent.called);
        const QUrl callback = backend->followLastLink(QStringLiteral("ada@example.com"));

        backend->fail(QStringLiteral("/auth/v1/token"), status, body);
        QSignalSpy events(client.get(), &BackendClient::authStateChanged);
        Result<BackendSession> exchanged;
        client->exchangeCodeFromUrl(callback, exchanged.callback());
        QTRY_VERIFY(exchanged.called);
        QVERIFY(exchanged.error);
        QCOMPARE(exchanged.error->message, message);
        QVERIFY(!exchanged.value);
        QVERIFY(!client->session());
        QVERIFY(!store->value(BackendClient::sessionKey));
        QVERIFY(events.isEmpty());
    }

    void networkDownIsAnError() {
        const BackendConfig config = backend->config();
        backend->stop();
        BackendClient offline(config, *store);
        DoneResult sent;
        offline.signInWithOtp(QStringLiteral("ada@example.com"),
                              QStringLiteral("tovix://login-callback"), sent.callback());
        QTRY_VERIFY(sent.called);
        QVERIFY(sent.error);
        QCOMPARE(sent.error->httpStatus, 0);
        QVERIFY(!sent.error->message.isEmpty());

        BackendClient unconfigured(BackendConfig{}, *store);
        DoneResult nowhere;
        unconfigured.signInWithOtp(QStringLiteral("ada@example.com"),
                                   QStringLiteral("tovix://login-callback"), nowhere.callback());
        QTRY_VERIFY(nowhere.called);
        QVERIFY(nowhere.error);
        QVERIFY(!unconfigured.oauthSignInUrl(QStringLiteral("google"),
                                             QStringLiteral("tovix://login-callback")));
    }

    void sessionIsRenewedBeforeItExpires() {
        backend->setExpiresIn(2);
        const BackendSession first = signIn();
        QSignalSpy events(client.get(), &BackendClient::authStateChanged);
        // Renewal is due one second before expiry.
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, Patience::processMs);
        QCOMPARE(events.first().at(0).value<AuthChangeEvent>(), AuthChangeEvent::TokenRefreshed);
        QVERIFY(client->session()->accessToken != first.accessToken);
        const QJsonDocument stored =
            QJsonDocument::fromJson(store->value(BackendClient::sessionKey)->toUtf8());
        QCOMPARE(stored.object().value("access_token").toString(), client->session()->accessToken);
    }

    // With our clock two hours ahead of the backend's, its "expires_at" lies in our past: a token
    // lives for its "expires_in" on our clock all the same, so nothing is renewed.
    void aClockAheadOfTheBackendsRenewsNothing() {
        backend->setClockOffset(-7200);
        const BackendSession session = signIn();
        QVERIFY(session.remainingMs() > 3000 * 1000);
        Result<BackendUser> user;
        client->fetchUser(user.callback());
        QTRY_VERIFY(user.called);
        QVERIFY(!user.error);
        idle(1000);
        QCOMPARE(renewals(), 0);
    }

    // A token that is due the moment it arrives is renewed at most once per floor, whether the
    // renewal is scheduled or asked for by a request: with a floor longer than the test, the
    // renewal at sign-in is the only one however many requests follow.
    void renewalsKeepToTheFloor() {
        backend->setExpiresIn(0);
        client->setRefreshFloor(10 * Patience::eventMs);
        signIn();
        QTRY_VERIFY(renewals() >= 1);
        for (int i = 0; i < 10; ++i) {
            Result<BackendUser> user;
            client->fetchUser(user.callback());
            QTRY_VERIFY(user.called);
        }
        idle(1000);
        QCOMPARE(renewals(), 1);
    }

    // Renewals that fail for want of a network are tried again after a wait that doubles.
    void failedRenewalsBackOff() {
        backend->setExpiresIn(1);
        signIn();
        backend->fail(QStringLiteral("/auth/v1/token"), 502, QString(), 1000);
        // Due half a second after sign-in; then tried again after 0.1, 0.2, 0.4, 0.8 s... On a
        // busy machine a renewal or two may still succeed before the failures are in place, so
        // the last three waits are checked: each at least (nearly) twice the one before.
        QTRY_VERIFY_WITH_TIMEOUT(renewals() >= 6, Patience::processMs);
        const QList<qint64> all = renewalGaps();
        const QList<qint64> gaps = all.mid(all.size() - 3);
        QVERIFY2(gaps.at(0) >= 75 && gaps.at(1) >= 150 && gaps.at(2) >= 300,
                 describe(gaps).constData());
        QVERIFY(client->session());
    }

    // An answer that keeps coming a byte at a time never lets the connection fall idle; the
    // request still ends at its time limit.
    void endlessAnswerEndsAtTheTimeLimit() {
        QTcpServer dripping;
        QVERIFY(dripping.listen(QHostAddress::LocalHost));
        QTimer drip;
        drip.start(20);
        QObject::connect(&dripping, &QTcpServer::newConnection, &dripping, [&] {
            while (QTcpSocket* socket = dripping.nextPendingConnection()) {
                socket->setParent(&dripping);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                  "Content-Length: 1000000\r\n\r\n[");
                });
                QObject::connect(&drip, &QTimer::timeout, socket, [socket] { socket->write(" "); });
            }
        });
        BackendClient slow(
            BackendConfig{QUrl(QStringLiteral("http://127.0.0.1:%1").arg(dripping.serverPort())),
                          QStringLiteral("key")},
            *store);
        slow.setRequestTimeout(500);
        bool called = false;
        std::optional<BackendError> error;
        slow.select(QStringLiteral("profiles"), QStringLiteral("*"), {}, false,
                    [&](QJsonValue, std::optional<BackendError> e) {
                        called = true;
                        error = e;
                    });
        QTRY_VERIFY_WITH_TIMEOUT(called, Patience::processMs);
        QVERIFY(error);
        QCOMPARE(error->code, QStringLiteral("timeout"));
    }

    // An answer larger than the cap fails the request instead of filling the memory.
    void oversizedAnswerFailsTheRequest() {
        signIn();
        client->setMaxResponseBytes(64 * 1024);
        QString rows = QStringLiteral("[");
        for (int i = 0; i < 20000; ++i)
            rows += QStringLiteral("{\"id\":%1},").arg(i);
        rows.back() = QLatin1Char(']');
        backend->fail(QStringLiteral("/rest/v1/profiles"), 200, rows);
        const auto select = [&](std::optional<BackendError>& error) {
            bool called = false;
            client->select(QStringLiteral("profiles"), QStringLiteral("*"), {}, false,
                           [&](QJsonValue, std::optional<BackendError> e) {
                               called = true;
                               error = e;
                           });
            return QTest::qWaitFor([&] { return called; }, Patience::processMs);
        };
        std::optional<BackendError> error;
        QVERIFY(select(error));
        QVERIFY(error);
        QCOMPARE(error->code, QStringLiteral("response_too_large"));
        QVERIFY(select(error));
        QVERIFY(!error);
    }

    void concurrentRefreshesShareOneRequest() {
        signIn();
        Result<BackendSession> a;
        Result<BackendSession> b;
        client->refreshSession(a.callback());
        client->refreshSession(b.callback());
        QTRY_VERIFY(a.called && b.called);
        QVERIFY(!a.error && !b.error);
        QCOMPARE(a.value->accessToken, b.value->accessToken);
        QCOMPARE(backend->requestsTo(QStringLiteral("/auth/v1/token")).size(), 2); // pkce + one
    }

    void refusedRefreshSignsOutButNetworkFailureKeepsTheSession() {
        const BackendSession session = signIn();
        QSignalSpy events(client.get(), &BackendClient::authStateChanged);

        backend->fail(QStringLiteral("/auth/v1/token"), 502, QString());
        Result<BackendSession> transient;
        client->refreshSession(transient.callback());
        QTRY_VERIFY(transient.called);
        QVERIFY(transient.error);
        QCOMPARE(client->session()->accessToken, session.accessToken);
        QVERIFY(events.isEmpty());

        backend->fail(QStringLiteral("/auth/v1/token"), 400,
                      R"({"error":"invalid_grant","error_description":"Invalid Refresh Token"})",
                      5);
        Result<BackendSession> refused;
        client->refreshSession(refused.callback());
        QTRY_VERIFY(refused.called);
        QCOMPARE(refused.error->message, QStringLiteral("Invalid Refresh Token"));
        QVERIFY(!client->session());
        QVERIFY(!store->value(BackendClient::sessionKey));
        QCOMPARE(events.last().at(0).value<AuthChangeEvent>(), AuthChangeEvent::SignedOut);
    }

    void signOutEndsEverySession() {
        signIn();
        Result<BackendUser> user;
        client->fetchUser(user.callback());
        QTRY_VERIFY(user.called);
        QCOMPARE(user.value->email, QStringLiteral("ada@example.com"));

        backend->fail(QStringLiteral("/auth/v1/logout"), 500, QString());
        DoneResult failed;
        client->signOut(failed.callback());
        QTRY_VERIFY(failed.called);
        QVERIFY(failed.error);
        QVERIFY(client->session());

        QSignalSpy events(client.get(), &BackendClient::authStateChanged);
        const QString token = client->session()->accessToken;
        DoneResult done;
        client->signOut(done.callback());
        QTRY_VERIFY(done.called);
        QVERIFY(!done.error);
        QVERIFY(!client->session());
        QVERIFY(!store->value(BackendClient::sessionKey));
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().at(0).value<AuthChangeEvent>(), AuthChangeEvent::SignedOut);
        const QJsonObject logout = backend->requestsTo(QStringLiteral("/auth/v1/logout")).last();
        QCOMPARE(logout.value("query").toString(), QStringLiteral("scope=global"));
        QCOMPARE(logout.value("headers").toObject().value("authorization").toString(),
                 "Bearer " + token);
    }

    void selectFiltersAreEncoded_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "0b4a1c3e-0000-4000-8000-000000000001";
        QTest::newRow("ampersand adds no filter") << "x&id=neq.y";
        QTest::newRow("plus is not a space") << "a+b c";
        QTest::newRow("percent and hash") << "100%#frag";
        QTest::newRow("operators stay data") << "eq.x,or=(id.neq.1)";
        QTest::newRow("unicode") << "zoë→";
    }

    void selectFiltersAreEncoded() {
        QFETCH(QString, value);
        signIn();
        QJsonValue rows;
        bool called = false;
        client->select(QStringLiteral("profiles"), QStringLiteral("*"),
                       {{QStringLiteral("id"), value}}, false,
                       [&](QJsonValue r, std::optional<BackendError> e) {
                           called = true;
                           QVERIFY(!e);
                           rows = r;
                       });
        QTRY_VERIFY(called);
        QVERIFY(rows.isArray());
        const QJsonObject request = backend->requestsTo(QStringLiteral("/rest/v1/profiles")).last();
        const QJsonArray params = request.value("params").toArray();
        QCOMPARE(params.size(), 2);
        QCOMPARE(params.at(0), QJsonValue(QJsonArray{"select", "*"}));
        QCOMPARE(params.at(1), QJsonValue(QJsonArray{"id", "eq." + value}));
    }

    void singleRowSelectAndInsert() {
        const BackendSession session = signIn();
        const QString id = session.user.id.toString(QUuid::WithoutBraces);
        bool called = false;
        std::optional<BackendError> error;
        client->select(QStringLiteral("profiles"), QStringLiteral("*"),
                       {{QStringLiteral("id"), id}}, true,
                       [&](QJsonValue, std::optional<BackendError> e) {
                           called = true;
                           error = e;
                       });
        QTRY_VERIFY(called);
        QVERIFY(error);
        QCOMPARE(error->httpStatus, 406);
        QCOMPARE(error->code, QStringLiteral("PGRST116"));

        backend->addProfile({{"id", id}, {"email", "ada@example.com"}, {"plan_type", "pro"}});
        QJsonValue row;
        called = false;
        client->select(QStringLiteral("profiles"), QStringLiteral("*"),
                       {{QStringLiteral("id"), id}}, true,
                       [&](QJsonValue r, std::optional<BackendError> e) {
                           called = true;
                           QVERIFY(!e);
                           row = r;
                       });
        QTRY_VERIFY(called);
        QCOMPARE(row.toObject().value("plan_type").toString(), QStringLiteral("pro"));
        QCOMPARE(backend->requestsTo(QStringLiteral("/rest/v1/profiles"))
                     .last()
                     .value("headers")
                     .toObject()
                     .value("authorization")
                     .toString(),
                 "Bearer " + session.accessToken);

        DoneResult inserted;
        client->insert(QStringLiteral("events"), {{"user_id", id}, {"event_type", "x"}},
                       inserted.callback());
        QTRY_VERIFY(inserted.called);
        QVERIFY(!inserted.error);
        QCOMPARE(backend->events().size(), 1);
        QCOMPARE(backend->requestsTo(QStringLiteral("/rest/v1/events"))
                     .last()
                     .value("headers")
                     .toObject()
                     .value("prefer")
                     .toString(),
                 QStringLiteral("return=minimal"));

        DoneResult refused;
        client->insert(QStringLiteral("events"),
                       {{"user_id", QUuid::createUuid().toString(QUuid::WithoutBraces)}},
                       refused.callback());
        QTRY_VERIFY(refused.called);
        QCOMPARE(refused.error->httpStatus, 403);
        QCOMPARE(backend->events().size(), 1);
    }
};

QTEST_MAIN(BackendClientTest)
#include "BackendClientTest.moc"
