#include "account/AuthManager.h"
#include "account/FakeLocalServerProcess.h"
#include "account/LogCapture.h"
#include "peers/fake_backend/FakeBackendProcess.h"
#include "platform/SecretStore.h"
#include "platform/linux/SingleInstance.h"
#include "server/ServerReadiness.h"
#include "support/MisbehavingHttpPeer.h"
#include "support/SlowSecretStore.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class AuthManagerTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir runtimeDir;
    std::unique_ptr<FakeBackendProcess> backend;
    std::unique_ptr<FakeLocalServerProcess> local;
    std::unique_ptr<InMemorySecretStore> store;
    std::unique_ptr<AuthManager> auth;
    std::unique_ptr<LogCapture> log;

    static inline const QString email = QStringLiteral("ada@example.com");

    void newAuth() {
        auth = std::make_unique<AuthManager>(backend->config(), *store, ServerReadiness::shared());
        auth->client().setRefreshMargin(1);
        auth->onOpenUrl = [](const QUrl&) { return true; };
    }

    // A user with a profile row, signed in on an earlier launch: the session is in the store.
    QString storeSignedInUser(const QString& plan = QStringLiteral("pro")) {
        BackendClient earlier(backend->config(), *store);
        earlier.setRefreshMargin(1);
        bool sent = false;
        earlier.signInWithOtp(email, AuthManager::redirectUrl,
                              [&](std::optional<BackendError>) { sent = true; });
        if (!QTest::qWaitFor([&] { return sent; }, Patience::processMs)) {
            return {};
        }
        bool exchanged = false;
        earlier.exchangeCodeFromUrl(
            backend->followLastLink(email),
            [&](std::optional<BackendSession>, std::optional<BackendError>) { exchanged = true; });
        if (!QTest::qWaitFor([&] { return exchanged; }, Patience::processMs) ||
            !earlier.session()) {
            return {};
        }
        const QString id = earlier.session()->user.id.toString(QUuid::WithoutBraces);
        backend->addProfile({{"id", id}, {"email", email}, {"plan_type", plan}});
        return id;
    }

    // Signs in through the e-mail link, the callback handed straight to the account.
    bool signInByLink() {
        bool requested = false;
        auth->signInWithMagicLink(email, [&] { requested = true; });
        if (!QTest::qWaitFor([&] { return requested; }, Patience::processMs)) {
            return false;
        }
        auth->handleDeepLink(backend->followLastLink(email));
        return QTest::qWaitFor([&] { return auth->session().has_value(); }, Patience::processMs);
    }

    QList<QJsonObject> authErrorEvents() {
        QList<QJsonObject> found;
        for (const QJsonValue& row : backend->events()) {
            if (row.toObject().value("event_type").toString() == "auth_error") {
                found.append(row.toObject().value("properties").toObject());
            }
        }
        return found;
    }

private slots:
    void initTestCase() {
        QVERIFY(runtimeDir.isValid());
        qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());
    }

    void init() {
        backend = std::make_unique<FakeBackendProcess>();
        QVERIFY(backend->isRunning());
        local = std::make_unique<FakeLocalServerProcess>();
        QVERIFY(local->isRunning());
        // The fake stands where the launcher's child stands.
        ServerReadiness::shared().setServerPort(local->port());
        ServerReadiness::shared().setServerProcess(local->pid());
        ServerReadiness::shared().markServerReady();
        store = std::make_unique<InMemorySecretStore>();
        log = std::make_unique<LogCapture>();
    }

    void cleanup() {
        auth.reset();
        log.reset();
        local.reset();
        backend.reset();
    }

    void launchWithoutStoredSession() {
        newAuth();
        QSignalSpy profile(auth.get(), &AuthManager::userProfileChanged);
        QVERIFY(!auth->isReady());
        QTRY_VERIFY(auth->isReady());
        QVERIFY(!auth->session());
        QVERIFY(log->contains("✅ AuthManager ready (session: none)"));
        // The first auth event carries the (absent) stored session.
        QTRY_VERIFY(log->contains("🔐 Auth state changed: initialSession"));
        QVERIFY(!auth->userProfile());
        QVERIFY(backend->requestsTo("/rest/v1/profiles").isEmpty());
    }

    void launchWithStoredSessionLoadsTheProfileFirst() {
        const QString id = storeSignedInUser();
        QVERIFY(!id.isEmpty());
        newAuth();
        bool profileBeforeReady = false;
        connect(auth.get(), &AuthManager::isReadyChanged, this,
                [&] { profileBeforeReady = auth->session() && auth->userProfile(); });
        QTRY_VERIFY(auth->isReady());
        QVERIFY(profileBeforeReady);
        QVERIFY(auth->userProfile()->planType == SubscriptionPlanType::pro);
        QVERIFY(log->contains("📋 User profile loaded: Pro plan"));
        QVERIFY(log->contains("✅ AuthManager ready (session: active)"));

        // The initial event loads the profile a second time and syncs it again.
        QTRY_COMPARE(backend->requestsTo("/rest/v1/profiles").size(), 2);
        QTRY_VERIFY(log->contains("🔐 Auth state changed: initialSession"));
        QTRY_COMPARE(local->requestsTo("/api/sync-profile").size(), 2);
        const QJsonObject sync = local->requestsTo("/api/sync-profile").first();
        QCOMPARE(sync.value("method").toString(), QStringLiteral("POST"));
        const QJsonObject body =
            QJsonDocument::fromJson(sync.value("body").toString().toUtf8()).object();
        QCOMPARE(body,
                 (QJsonObject{{"userId", id.toUpper()}, {"email", email}, {"planType", "pro"}}));
        QTRY_VERIFY(auth->usage());
        QCOMPARE(local->requestsTo("/api/usage").first().value("query").toString(),
                 "userId=" + id.toUpper());
        QVERIFY(log->contains("📊 Usage statistics loaded: 12.0/100 credits"));
    }

    // A keyring that answers no read within its calls' time limit (one waiting at its unlock
    // prompt) is asked again until it answers: the saved session is then taken up, long after the
    // account became ready without it, and the profile follows as after a sign-in.
    void aSavedSessionComesBackAfterTheKeyringTimedOut() {
        const QString id = storeSignedInUser();
        QVERIFY(!id.isEmpty());
        SlowSecretStore locked;
        locked.contents.insert(BackendClient::sessionKey, *store->value(BackendClient::sessionKey));
        locked.setRetryPauses(std::chrono::milliseconds(1), std::chrono::milliseconds(1));
        locked.hold();
        AuthManager restarted(backend->config(), locked, ServerReadiness::shared());
        restarted.client().setSessionWait(50);
        QTRY_VERIFY(restarted.isReady());
        QVERIFY(!restarted.session());
        QVERIFY(log->contains("✅ AuthManager ready (session: none)"));
        for (int timeOuts = 1; timeOuts <= 3; ++timeOuts) {
            QTRY_COMPARE(locked.waitingReads(), 1);
            locked.timeOutWaitingReads();
            QVERIFY(restarted.isSavedSessionAwaited());
            QVERIFY(!restarted.session());
        }
        QTRY_COMPARE(locked.waitingReads(), 1);
        // Nothing took the unread session for none: it is still in the keyring as it was.
        QCOMPARE(locked.writes(), 0);

        locked.release();
        QTRY_VERIFY(restarted.session());
        QCOMPARE(restarted.session()->user.id.toString(QUuid::WithoutBraces), id);
        QVERIFY(!restarted.isSavedSessionAwaited());
        QTRY_VERIFY(restarted.userProfile());
        QVERIFY(log->contains("🔐 The keyring answered late: restoring the saved session"));
    }

    void emailLinkSignInCompletedBySecondProcess() {
        newAuth();
        QTRY_VERIFY(auth->isReady());
        const QString id = backend->addUser(email);
        backend->addProfile({{"id", id}, {"plan_type", "business"}});

        // The running application listens; a second process started for the link hands it over.
        SingleInstance running(QStringLiteral("auth-test"));
        QCOMPARE(running.start({}), SingleInstance::Role::Primary);
        running.onAddressesReceived = [this](const QStringList& addresses) {
            for (const QString& address : addresses) {
                auth->handleDeepLink(QUrl(address));
            }
        };

        QSignalSpy loading(auth.get(), &AuthManager::isLoadingChanged);
        bool requested = false;
        auth->signInWithMagicLink(email, [&] { requested = true; });
        QVERIFY(auth->isLoading());
        QTRY_VERIFY(requested);
        QVERIFY(!auth->isLoading());
        QVERIFY(auth->lastError().isEmpty());
        QCOMPARE(loading.size(), 2);

        const QUrl callback = backend->followLastLink(email);
        QVERIFY(QUrlQuery(callback).hasQueryItem("code"));
        QProcess second;
        second.start(QStringLiteral(HANDOFF_PROBE_PATH),
                     {QStringLiteral("auth-test"), callback.toString()});
        QTRY_COMPARE(second.state(), QProcess::NotRunning);
        QCOMPARE(second.exitCode(), 0);

        QTRY_VERIFY(auth->session());
        QCOMPARE(auth->session()->user.email, email);
        QCOMPARE(auth->userIdText(), id.toUpper());
        QTRY_VERIFY(log->contains("👤 Session updated: ada@example.com"));
        QVERIFY(log->contains("✅ Authenticated via deep link"));
        QVERIFY(log->contains("🎯 AuthManager handling deep link: tovix://login-callback"));
        QVERIFY(!log->lines().join('\n').contains("code="));
        // The signed-in event loads the profile and hands it to the local server.
        QTRY_VERIFY(auth->userProfile());
        QVERIFY(auth->userProfile()->planType == SubscriptionPlanType::business);
        QTRY_VERIFY(log->contains("✅ User profile synced to local server via HTTP"));
        const QJsonObject body =
            QJsonDocument::fromJson(
                local->requestsTo("/api/sync-profile").last().value("body").toString().toUtf8())
                .object();
        QCOMPARE(body.value("email").toString(), QString()); // the row has no e-mail
        QCOMPARE(body.value("planType").toString(), QStringLiteral("business"));
    }

    void failedProfileFetchKeepsTheProfile_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::newRow("5xx") << 500 << "";
        QTest::newRow("row that does not decode") << 200 << R"({"id":"not-a-uuid"})";
        QTest::newRow("invalid JSON") << 200 << "{";
    }

    void failedProfileFetchKeepsTheProfile() {
        QFETCH(int, status);
        QFETCH(QString, body);
        storeSignedInUser();
        newAuth();
        QTRY_VERIFY(auth->userProfile());
        QTRY_COMPARE(local->requestsTo("/api/sync-profile").size(), 2);
        const UserProfile before = *auth->userProfile();

        backend->fail("/rest/v1/profiles", status, body);
        bool done = false;
        auth->fetchUserProfile([&] { done = true; });
        QTRY_VERIFY(done);
        QVERIFY(log->anyStartsWith("❌ Failed to fetch user profile: "));
        QVERIFY(auth->userProfile() == before);
    }

    void profileSyncWaitsForTheLocalServer() {
        ServerReadiness::shared().clearServerReady();
        storeSignedInUser();
        newAuth();
        QTRY_VERIFY(auth->userProfile());
        QVERIFY(local->requests().isEmpty());
        ServerReadiness::shared().setServerProcess(local->pid());
        ServerReadiness::shared().markServerReady();
        QTRY_COMPARE(local->requestsTo("/api/sync-profile").size(), 2);
        QVERIFY(!log->contains("⚠️ Server readiness timeout - proceeding anyway"));
    }

    // When the wait runs out, the requests go on only to a server of ours: in development builds
    // one started by hand under our own user.
    void profileSyncAfterTheReadinessTimeoutNeedsOurServer() {
        ServerReadiness::shared().clearServerReady();
        ServerReadiness::shared().acceptServersOfThisUser();
        storeSignedInUser();
        newAuth();
        auth->setServerReadyTimeout(50);
        QTRY_VERIFY(!local->requestsTo("/api/sync-profile").isEmpty());
        QVERIFY(log->contains("⚠️ Server readiness timeout - proceeding anyway"));
        QVERIFY(!ServerReadiness::shared().isServerReady());
        QTRY_VERIFY(auth->usage());
    }

    // Another program on the port gets neither the profile (the user's id, e-mail and plan) nor
    // the usage request: not after the readiness wait ran out, and not when our server died and
    // left the port to it.
    void strangerOnThePortGetsNoRequest_data() {
        QTest::addColumn<bool>("serverDied");
        QTest::newRow("no server of ours, the wait runs out") << false;
        QTest::newRow("our server died, a stranger took its port") << true;
    }
    void strangerOnThePortGetsNoRequest() {
        QFETCH(bool, serverDied);
        local.reset();
        if (!serverDied)
            ServerReadiness::shared().clearServerReady();
        // The stranger listens on the server's port. It is given a port of its own rather than the
        // one our server just left: on a busy machine any process may take a freed port before a
        // new one has started.
        FakeLocalServerProcess stranger;
        QVERIFY(stranger.isRunning());
        ServerReadiness::shared().setServerPort(stranger.port());
        storeSignedInUser();
        newAuth();
        auth->setServerReadyTimeout(50);

        QTRY_VERIFY(log->contains("⚠️ Profile not synced: the local server is not running"));
        QTRY_VERIFY(log->contains("⚠️ Usage not fetched: the local server is not running"));
        QCOMPARE(log->contains("⚠️ Server readiness timeout - proceeding anyway"), !serverDied);
        QCOMPARE(stranger.connections(), 0);
        QVERIFY(!auth->usage());
        QVERIFY(auth->userProfile());
    }

    void profileSyncAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("serverDown");
        QTest::addColumn<QString>("line");
        QTest::newRow("200") << 200 << false << "✅ User profile synced to local server via HTTP";
        QTest::newRow("201") << 201 << false << "⚠️ Failed to sync profile to local server";
        QTest::newRow("500") << 500 << false << "⚠️ Failed to sync profile to local server";
        QTest::newRow("server down")
            << 200 << true << "⚠️ Profile not synced: the local server is not running";
    }

    void profileSyncAnswers() {
        QFETCH(int, status);
        QFETCH(bool, serverDown);
        QFETCH(QString, line);
        local->answer("/api/sync-profile", status, {});
        if (serverDown) {
            local->stop();
        }
        storeSignedInUser();
        newAuth();
        QTRY_VERIFY(log->anyStartsWith(line));
        // A failed sync changes nothing that is published.
        QVERIFY(auth->userProfile());
    }

    void usageAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("whole credits") << 200
                                       << QJsonObject{{"creditsUsed", 12},
                                                      {"creditLimit", 100},
                                                      {"planType", "pro"},
                                                      {"nextResetDate", "2027-01-01T00:00:00Z"}}
                                       << "📊 Usage statistics loaded: 12.0/100 credits" << true;
        QTest::newRow("fractional credits")
            << 200
            << QJsonObject{{"creditsUsed", 12.5},
                           {"creditLimit", 250},
                           {"planType", "pro"},
                           {"nextResetDate", "soon"}}
            << "📊 Usage statistics loaded: 12.5/250 credits" << true;
        QTest::newRow("missing creditLimit")
            << 200 << QJsonObject{{"creditsUsed", 1}, {"planType", "pro"}, {"nextResetDate", "x"}}
            << "❌ Error fetching usage from local server: " << false;
        QTest::newRow("500") << 500 << QJsonObject()
                             << "⚠️ Failed to fetch usage from local server" << false;
    }

    void usageAnswers() {
        QFETCH(int, status);
        QFETCH(QJsonObject, body);
        QFETCH(QString, line);
        QFETCH(bool, loaded);
        local->answer("/api/usage", status, body);
        storeSignedInUser();
        newAuth();
        QTRY_VERIFY(log->anyStartsWith(line));
        QCOMPARE(auth->usage().has_value(), loaded);
    }

    // A listener on the port that sends without end, never answers or crawls: both requests end
    // within their time or at the cap.
    void localServerAnswersAreBounded_data() {
        QTest::addColumn<MisbehavingHttpPeer::Mode>("mode");
        QTest::newRow("endless") << MisbehavingHttpPeer::Mode::endless;
        QTest::newRow("huge length") << MisbehavingHttpPeer::Mode::hugeLength;
        QTest::newRow("silent") << MisbehavingHttpPeer::Mode::silent;
        QTest::newRow("trickle") << MisbehavingHttpPeer::Mode::trickle;
    }
    void localServerAnswersAreBounded() {
        QFETCH(MisbehavingHttpPeer::Mode, mode);
        MisbehavingHttpPeer peer(mode, "application/json");
        QVERIFY(peer.isListening());
        storeSignedInUser();
        // A listener in this very process: ours while development takes servers of our user.
        ServerReadiness::shared().setServerPort(peer.url().port());
        ServerReadiness::shared().acceptServersOfThisUser();
        newAuth();
        auth->setLocalServerTimeout(800);
        QTRY_VERIFY_WITH_TIMEOUT(
            log->anyStartsWith(QStringLiteral("❌ Error syncing profile to local server: ")),
            Patience::processMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            log->anyStartsWith(QStringLiteral("❌ Error fetching usage from local server: ")),
            Patience::processMs);
        QVERIFY(!auth->usage());
    }

    void usageIsFetchedAtMostEvery30Seconds() {
        QDateTime now = QDateTime::currentDateTimeUtc();
        local->answer("/api/usage", 500, {});
        storeSignedInUser();
        newAuth();
        auth->clock = [&] { return now; };
        QTRY_VERIFY(auth->userProfile());
        QTRY_VERIFY(!local->requestsTo("/api/usage").isEmpty());
        QTRY_COMPARE(backend->requestsTo("/rest/v1/profiles").size(), 2);
        QTRY_COMPARE(local->requestsTo("/api/usage").size(), 2);

        // After a failure the next call asks again at once.
        bool done = false;
        auth->fetchUsage([&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(local->requestsTo("/api/usage").size(), 3);

        local->answer("/api/usage", 200,
                      {{"creditsUsed", 1},
                       {"creditLimit", 10},
                       {"planType", "free"},
                       {"nextResetDate", "x"}});
        done = false;
        auth->fetchUsage([&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(local->requestsTo("/api/usage").size(), 4);
        QVERIFY(auth->usage());

        now = now.addSecs(10);
        done = false;
        auth->fetchUsage([&] { done = true; });
        QVERIFY(done); // throttled: nothing is sent
        QCOMPARE(local->requestsTo("/api/usage").size(), 4);

        now = now.addSecs(20);
        done = false;
        auth->fetchUsage([&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(local->requestsTo("/api/usage").size(), 5);
    }

    void magicLinkErrors_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("lastError");
        QTest::newRow("refused address")
            << 400 << R"({"code":400,"error_code":"validation_failed","msg":"Bad address"})"
            << "Bad address";
        QTest::newRow("5xx") << 502 << ""
                             << "The account service answered with status 502";
        QTest::newRow("invalid JSON")
            << 200 << "{"
            << "The account service sent an answer that could not be read";
    }

    void magicLinkErrors() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, lastError);
        newAuth();
        QTRY_VERIFY(auth->isReady());
        backend->fail("/auth/v1/otp", status, body);
        bool done = false;
        auth->signInWithMagicLink(email, [&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(auth->lastError(), lastError);
        QVERIFY(!auth->isLoading());
        QVERIFY(!auth->session());
        QVERIFY(log->anyStartsWith("❌ Magic Link error: "));
        QTRY_COMPARE(authErrorEvents().size(), 1);
        QCOMPARE(authErrorEvents().first(),
                 (QJsonObject{{"method", "magic_link"}, {"error", lastError}}));
        QTRY_VERIFY(log->contains("📊 Logged event: auth_error"));
    }

    void backendDownIsAnErrorNotASession() {
        newAuth();
        QTRY_VERIFY(auth->isReady());
        backend->stop();
        bool done = false;
        auth->signInWithMagicLink(email, [&] { done = true; });
        QTRY_VERIFY(done);
        QVERIFY(!auth->lastError().isEmpty());
        QVERIFY(!auth->isLoading());
        QVERIFY(!auth->session());
        QTRY_VERIFY(log->anyStartsWith("❌ Failed to log event 'auth_error': "));
    }

    void deepLinkFailures_data() {
        QTest::addColumn<QString>("callback");
        QTest::newRow("no code") << "tovix://login-callback";
        QTest::newRow("code not issued") << "tovix://login-callback?code=forged#token=x";
        // The refusal's text comes from the link: it must not be able to forge a log line.
        QTest::newRow("refusal with a line break")
            << "tovix://login-callback?error=access_denied&error_description="
               "Denied%0A%E2%9C%85%20Authenticated%20via%20deep%20link%1B%5B2J";
    }

    void deepLinkFailures() {
        QFETCH(QString, callback);
        newAuth();
        QTRY_VERIFY(auth->isReady());
        QVERIFY(signInByLink());
        const BackendSession before = *auth->session();
        QSignalSpy loading(auth.get(), &AuthManager::isLoadingChanged);

        auth->handleDeepLink(QUrl(callback));
        QTRY_VERIFY(log->anyStartsWith("❌ Deep link auth error: "));
        // Only the sign-in above wrote this line.
        QCOMPARE(log->count("✅ Authenticated via deep link"), 1);
        QVERIFY(!log->lines().join('\n').contains(QChar(0x1B)));
        // The link's own words never reach the user or the analytics event.
        QCOMPARE(auth->lastError(), AuthManager::failedLinkMessage);
        QVERIFY(!auth->isLoading());
        QCOMPARE(auth->session()->accessToken, before.accessToken);
        QVERIFY(log->contains("🎯 AuthManager handling deep link: tovix://login-callback"));
        QVERIFY(!log->lines().join('\n').contains("forged"));
        QTRY_COMPARE(authErrorEvents().size(), 1);
        QCOMPARE(authErrorEvents().first().value("method").toString(), QStringLiteral("deeplink"));
        QCOMPARE(authErrorEvents().first().value("error").toString(),
                 AuthManager::failedLinkMessage);
    }

    void oauthOpensTheBrowserAndCompletesThroughTheCallback() {
        newAuth();
        QTRY_VERIFY(auth->isReady());
        QUrl opened;
        bool loadingWhileOpening = false;
        auth->onOpenUrl = [&](const QUrl& url) {
            opened = url;
            loadingWhileOpening = auth->isLoading();
            return true;
        };
        auth->signInWithOAuth(QStringLiteral("google"));
        QVERIFY(loadingWhileOpening);
        QVERIFY(!auth->isLoading());
        QVERIFY(auth->lastError().isEmpty());
        QCOMPARE(opened.path(), QStringLiteral("/auth/v1/authorize"));

        auth->handleDeepLink(backend->redirectTarget(opened));
        QTRY_VERIFY(auth->session());
        QCOMPARE(auth->session()->user.email, QStringLiteral("google-user@example.com"));
    }

    void oauthWithoutBackendReportsAnError() {
        auth = std::make_unique<AuthManager>(BackendConfig{}, *store, ServerReadiness::shared());
        bool opened = false;
        auth->onOpenUrl = [&](const QUrl&) { return opened = true; };
        QTRY_VERIFY(auth->isReady());
        auth->signInWithOAuth(QStringLiteral("google"));
        QVERIFY(!opened);
        QVERIFY(!auth->lastError().isEmpty());
        QVERIFY(!auth->isLoading());
        QVERIFY(log->anyStartsWith("❌ OAuth error: "));
    }

    void signOut() {
        storeSignedInUser();
        newAuth();
        QTRY_VERIFY(auth->usage());
        QTRY_VERIFY(log->contains("🔐 Auth state changed: initialSession"));

        backend->fail("/auth/v1/logout", 500, "");
        bool done = false;
        auth->signOut([&] { done = true; });
        QTRY_VERIFY(done);
        QVERIFY(auth->session());
        QVERIFY(!auth->lastError().isEmpty());
        QVERIFY(log->anyStartsWith("❌ Sign out error: "));
        QTRY_COMPARE(authErrorEvents().size(), 1);
        QCOMPARE(authErrorEvents().first().value("method").toString(), QStringLiteral("sign_out"));

        done = false;
        auth->signOut([&] { done = true; });
        QTRY_VERIFY(done);
        QVERIFY(!auth->session());
        QVERIFY(!auth->isLoading());
        QTRY_VERIFY(!auth->userProfile());
        QVERIFY(log->contains("🔐 Auth state changed: signedOut"));
        QVERIFY(auth->usage()); // usage is kept
        QVERIFY(!store->value(BackendClient::sessionKey));
    }

    void tokenRefreshReloadsAndSyncsTheProfile() {
        backend->setExpiresIn(2);
        storeSignedInUser();
        newAuth();
        QTRY_VERIFY(log->contains("🔐 Auth state changed: initialSession"));
        QTRY_COMPARE_WITH_TIMEOUT(log->count("🔐 Auth state changed: tokenRefreshed"), 1,
                                  Patience::processMs);
        QTRY_COMPARE(backend->requestsTo("/rest/v1/profiles").size(), 3);
        QTRY_COMPARE(local->requestsTo("/api/sync-profile").size(), 3);
        QVERIFY(auth->session());
    }
};

QTEST_MAIN(AuthManagerTest)
#include "AuthManagerTest.moc"
