#pragma once

// A coordinator environment on injected parts: a fake desktop, an account restored from memory
// (signed in or not) with no backend behind it, and no local server program.

#include "account/AuthManager.h"
#include "app/AppCoordinator.h"
#include "capture/HotkeyManager.h"
#include "platform/SecretStore.h"
#include "server/ServerReadiness.h"

#include "TestAccount.h"
#include "capture/FakeCapturePlatform.h"

#include <QTcpServer>
#include <memory>

struct AppTestEnvironment {
    FakeDesktop desktop;
    bool hasPermission = true;
    InMemorySecretStore store;
    std::unique_ptr<HotkeyManager> hotkeys = std::make_unique<HotkeyManager>(desktop.platform());
    std::unique_ptr<AuthManager> auth;

    explicit AppTestEnvironment(bool signedIn) {
        // Nothing of the test may reach a server on the usual port.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        ServerReadiness::shared().setServerPort(probe.serverPort());
        if (signedIn)
            TestAccount::storeSession(store);
        auth = std::make_unique<AuthManager>(
            BackendConfig{QUrl("http://127.0.0.1:9"), QStringLiteral("key")}, store,
            ServerReadiness::shared());
    }

    AppCoordinator::Environment coordinator(const QString& emptyFolder) {
        AppCoordinator::Environment environment;
        environment.capture = desktop.platform();
        environment.hotkeyManager = hotkeys.get();
        environment.auth = auth.get();
        // No server program: the launcher reports ready at once and the connection retries.
        environment.launcher.resourceDir = emptyFolder;
        environment.connection.retryIntervalMs = 60000;
        environment.permissionCheck = [this] {
            return CaptureAvailability{hasPermission,
                                       hasPermission ? QString()
                                                     : QStringLiteral("this is a Wayland session")};
        };
        return environment;
    }
};
