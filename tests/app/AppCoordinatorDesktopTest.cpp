// The coordinator on a real X server: its own windows, real global hot keys and a client of the
// test's own in a separate process, driven with xdotool; the account signs in and out against the
// fake hosted backend.
#include "app/AppCoordinator.h"

#include "account/AuthManager.h"
#include "capture/HotkeyManager.h"
#include "chat/QuickActionButton.h"
#include "chat/QuickActionsMenuView.h"
#include "models/SettingsStore.h"
#include "platform/SecretStore.h"
#include "platform/x11/X11Connection.h"
#include "server/ServerReadiness.h"

#include "TestAccount.h"
#include "capture/TestClient.h"
#include "peers/fake_backend/FakeBackendProcess.h"

#include <QApplication>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

class AppCoordinatorDesktopTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<FakeBackendProcess> m_backend;
    std::unique_ptr<InMemorySecretStore> m_store;
    std::unique_ptr<AuthManager> m_auth;
    std::unique_ptr<HotkeyManager> m_hotkeys;
    std::unique_ptr<AppCoordinator> m_coordinator;

    // The X11 desktop, with this test's account as the sign-in gate.
    CapturePlatform desktop() {
        CapturePlatform platform = CapturePlatform::x11();
        platform.isSignedIn = [this] { return m_auth && m_auth->session().has_value(); };
        return platform;
    }

    // A coordinator with its own windows, started; no local server program is found.
    void start() {
        m_auth =
            std::make_unique<AuthManager>(m_backend->config(), *m_store, ServerReadiness::shared());
        AuthManager::setShared(m_auth.get());
        m_hotkeys = std::make_unique<HotkeyManager>(desktop());
        AppCoordinator::Environment environment;
        environment.capture = desktop();
        environment.hotkeyManager = m_hotkeys.get();
        environment.auth = m_auth.get();
        environment.launcher.resourceDir = m_dir.filePath("no-server");
        environment.connection.retryIntervalMs = 60000;
        m_coordinator = std::make_unique<AppCoordinator>(environment);
        m_coordinator->openSettingsWindow = [](WebSocketManager&) {};
        m_coordinator->quickActionsMenu().autoHideIntervalMs = 60000;
        m_coordinator->start();
    }

    // Signs in as the Account pane does: the e-mail link, followed.
    bool signIn() { return TestAccount::signInByLink(*m_auth, *m_backend); }
    bool signOut() { return TestAccount::signOut(*m_auth); }

    // The next key press the client reports.
    static QString nextKey(TestClient& client) {
        return client.waitForLine(QStringLiteral("KEY ")).value_or(QStringLiteral("(none)"));
    }

    static bool focus(const TestClient& client) {
        return xdotool({"windowfocus", "--sync", QString::number(client.windowId())});
    }

private slots:
    void initTestCase() {
        QVERIFY2(X11Connection::shared().isOpen(), qPrintable(X11Connection::shared().lastError()));
        QVERIFY(m_dir.isValid());
        SettingsStore::useFile(m_dir.filePath("settings.ini"));
        // Nothing of the test may reach a server on the usual port.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        ServerReadiness::shared().setServerPort(probe.serverPort());
        m_backend = std::make_unique<FakeBackendProcess>();
        QVERIFY(m_backend->isRunning());
    }

    void init() { m_store = std::make_unique<InMemorySecretStore>(); }

    void cleanup() {
        if (m_coordinator)
            m_coordinator->stop();
        m_coordinator.reset();
        m_hotkeys.reset();
        AuthManager::setShared(nullptr);
        m_auth.reset();
    }

    // While nobody is signed in the hot key belongs to the application in front; once a user
    // signs in it is ours, and after the sign-out it goes back.
    void theHotKeyIsOursOnlyWhileSignedIn() {
        TestClient client;
        QVERIFY(client.start(CAPTURE_TEST_CLIENT,
                             {"-name", "gedit", "--report-keys", "--place", "100,100,700,60"}));
        start();
        QTRY_VERIFY(m_coordinator->onboardingWindow().isVisible());
        m_coordinator->onboardingWindow().closeOnboarding();

        QVERIFY(focus(client));
        QVERIFY(xdotool({"key", "alt+space"}));
        QCOMPARE(nextKey(client), QStringLiteral("Alt+Space"));

        QVERIFY(signIn());
        QTRY_VERIFY(m_coordinator->isMonitoring());
        QVERIFY(focus(client));
        QVERIFY(xdotool({"mousemove", "600", "500", "key", "alt+space"}));
        QTRY_VERIFY(m_coordinator->quickActionsMenu().isVisible());
        // The next key the client sees is the one after: the hot key never reached it.
        QVERIFY(xdotool({"key", "x"}));
        QCOMPARE(nextKey(client), QStringLiteral("X"));
        m_coordinator->quickActionsMenu().hide();

        QVERIFY(signOut());
        QVERIFY(focus(client));
        QVERIFY(xdotool({"key", "alt+space"}));
        QCOMPARE(nextKey(client), QStringLiteral("Alt+Space"));
    }

    // "Snip" in the quick-actions menu freezes the screen as it is without the menu.
    void snipFreezesTheScreenWithoutTheMenu() {
        TestAccount::storeSession(*m_store);
        start();
        QTRY_VERIFY(m_coordinator->isMonitoring());
        QScreen* screen = QGuiApplication::primaryScreen();
        const QImage before = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);

        // The menu opens by its hot key beside the pointer, over the bare desktop.
        QuickActionsMenuController& menu = m_coordinator->quickActionsMenu();
        QVERIFY(xdotool({"mousemove", "700", "700", "key", "alt+space"}));
        QTRY_VERIFY(menu.isVisible());
        QVERIFY(waitExposed(menu.menuWindow()));
        const QRect menuRect = menu.menuWindow()->geometry();
        QTRY_VERIFY(
            screen->grabWindow(0, menuRect.x(), menuRect.y(), menuRect.width(), menuRect.height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32) != before.copy(menuRect));

        QuickActionButton* snip = nullptr;
        for (QuickActionButton* button : menu.menuView()->buttons())
            if (button->action().id == QStringLiteral("screenshot"))
                snip = button;
        QVERIFY(snip);
        const QPoint at = snip->mapToGlobal(snip->rect().center());
        QVERIFY(xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "sleep",
                         "0.1", "click", "1"}));
        ScreenshotCaptureController& capture = m_coordinator->screenshotCapture();
        QTRY_VERIFY(capture.overlayView());
        QVERIFY(waitExposed(capture.overlayView()));
        QVERIFY(!menu.isVisible());
        const QImage frozen =
            capture.overlayView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(frozen.size(), before.size());
        QCOMPARE(frozen.copy(menuRect), before.copy(menuRect));

        QVERIFY(xdotool({"key", "Escape"}));
        QTRY_VERIFY(!capture.isCapturing());
    }
};

QTEST_MAIN(AppCoordinatorDesktopTest)
#include "AppCoordinatorDesktopTest.moc"
