#pragma once

// What the settings and account windows need, private to one test: a settings file, an in-memory
// secret store, the fake hosted backend with an account service on it, the fake local server with
// a connection to it, and a hot-key manager on a fake desktop.

#include "SettingsFile.h"
#include "account/AuthManager.h"
#include "capture/FakeCapturePlatform.h"
#include "capture/HotkeyManager.h"
#include "peers/fake_backend/FakeBackendProcess.h"
#include "platform/SecretStore.h"
#include "server/FakeLocalServer.h"
#include "server/ServerReadiness.h"
#include "server/WebSocketManager.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

class SettingsEnvironment {
public:
    static inline const QString email = QStringLiteral("ada@example.com");

    SettingsEnvironment() {
        SecretStore::setShared(&secrets);
        hotkeys = std::make_unique<HotkeyManager>(desktop.platform());
        HotkeyManager::setShared(hotkeys.get());
    }
    ~SettingsEnvironment() {
        connection.reset();
        AuthManager::setShared(nullptr);
        auth.reset();
        HotkeyManager::setShared(nullptr);
        hotkeys.reset();
        local.reset();
        backend.reset();
        SecretStore::setShared(nullptr);
    }

    // Starts the backend (and the local server) and the account service on them; waits until the
    // account service has restored its (absent) session.
    bool start(bool withLocalServer = true) {
        backend = std::make_unique<FakeBackendProcess>();
        if (!backend->isRunning())
            return false;
        if (withLocalServer) {
            local = std::make_unique<FakeLocalServer>();
            if (!local->start())
                return false;
            ServerReadiness::shared().setServerPort(local->port());
            ServerReadiness::shared().markServerReady();
        }
        auth = std::make_unique<AuthManager>(backend->config(), secrets, ServerReadiness::shared());
        auth->setServerReadyTimeout(200);
        auth->onOpenUrl = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
        AuthManager::setShared(auth.get());
        return QTest::qWaitFor([this] { return auth->isReady(); }, Patience::processMs);
    }

    // Signs in through an e-mail link; the callback is handed straight to the account service.
    // With a plan, the user has a profile row on that plan.
    bool signIn(const QString& address = email, const QString& plan = QString()) {
        if (!plan.isEmpty()) {
            const QString id = backend->addUser(address);
            backend->addProfile({{"id", id}, {"email", address}, {"plan_type", plan}});
        }
        bool requested = false;
        auth->signInWithMagicLink(address, [&] { requested = true; });
        if (!QTest::qWaitFor([&] { return requested; }, Patience::processMs))
            return false;
        auth->handleDeepLink(backend->followLastLink(address));
        return QTest::qWaitFor([this] { return auth->session().has_value(); }, Patience::processMs);
    }

    // A connection to the fake local server, up and past its opening frames.
    WebSocketManager* connect() {
        WebSocketManager::Options options;
        options.retryIntervalMs = 100;
        options.pingIntervalMs = 600000;
        connection = std::make_unique<WebSocketManager>(options);
        connection->connect();
        if (!QTest::qWaitFor([this] { return connection->isConnected(); }, Patience::processMs))
            return nullptr;
        if (!QTest::qWaitFor(
                [this] {
                    return local->types().contains(QStringLiteral("update_browser_settings"));
                },
                Patience::processMs))
            return nullptr;
        return connection.get();
    }

    // The "update_ai_settings" frames the local server has received.
    QList<QJsonObject> aiSettingsFrames() {
        return local->objects(QStringLiteral("update_ai_settings"));
    }

    InMemorySecretStore secrets;
    FakeDesktop desktop;
    std::unique_ptr<HotkeyManager> hotkeys;
    std::unique_ptr<FakeBackendProcess> backend;
    std::unique_ptr<FakeLocalServer> local;
    std::unique_ptr<AuthManager> auth;
    std::unique_ptr<WebSocketManager> connection;
    QList<QUrl> opened;
};
