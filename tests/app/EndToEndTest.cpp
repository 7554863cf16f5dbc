// The real tovix on a real desktop: Xvfb with openbox and trayer, a private D-Bus session with
// gnome-keyring, the fake hosted backend with a signed-in user and the fake local server installed
// as "tovix-server". A picture of the screen is saved at each step under gallery/e2e/.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "DesktopSession.h"

namespace {
QPoint centre(const DesktopSession::Window& window) {
    return window.geometry.center();
}

bool click(QPoint at, int button = 1) {
    // No --sync: it waits for ever when the pointer is already there.
    return DesktopSession::xdotool(
               {"mousemove", QString::number(at.x()), QString::number(at.y())}) &&
           DesktopSession::xdotool({"click", QString::number(button)});
}

QStringList types(const QStringList& frames) {
    QStringList found;
    for (const QString& frame : frames)
        found.append(QJsonDocument::fromJson(frame.toUtf8()).object().value("type").toString());
    return found;
}
} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void theApplicationRunsOnTheDesktop() {
        DesktopSession desktop;
        QVERIFY2(desktop.startDesktop(), "openbox and trayer did not come up");
        QVERIFY2(desktop.signIn(QStringLiteral("ada@example.com")), "no signed-in session");
        QVERIFY(desktop.installServer());

        // The tray icon appears in the tray host.
        QProcess& tovix = desktop.startTovix();
        QVERIFY2(DesktopSession::waitFor([&] { return desktop.trayIcon().has_value(); }, 20000),
                 qPrintable(desktop.log().join('\n')));
        QVERIFY(!desktop.screenshot("tray-icon").isEmpty());

        // Signed in: the services start, the server is launched and the connection opens.
        QVERIFY(desktop.waitForLine("✅ User is already authenticated, starting app silently"));
        QVERIFY(desktop.waitForLine("🚀 App coordinator started"));
        QVERIFY(desktop.waitForLine(QStringLiteral("🚀 Server started on port %1 from: %2")
                                        .arg(desktop.serverPort())
                                        .arg(desktop.folder().filePath("resources/tovix-server"))));
        QVERIFY(desktop.waitForLine("✅ WebSocket connected!"));
        QVERIFY(DesktopSession::waitFor(
            [&] {
                const QStringList sent = types(desktop.serverFrames());
                return sent.contains("list_quick_actions") && sent.contains("list_mcp_servers") &&
                       sent.contains("list_conversations");
            },
            10000));
        // The launch was recorded with the backend.
        QVERIFY(DesktopSession::waitFor(
            [&] {
                for (const QJsonValue& event : desktop.backend().events())
                    if (event.toObject().value("event_type").toString() == "app_launched")
                        return true;
                return false;
            },
            10000));

        // A click on the icon opens the menu.
        QVERIFY(click(centre(*desktop.trayIcon())));
        QVERIFY(DesktopSession::waitFor([&] { return desktop.trayMenu().has_value(); }, 10000));
        QVERIFY(!desktop.screenshot("tray-menu").isEmpty());
        QVERIFY(DesktopSession::xdotool({"key", "Escape"}));
        QVERIFY(DesktopSession::waitFor([&] { return !desktop.trayMenu().has_value(); }, 10000));

        // The chat hot key (Shift+Alt+Space) opens the floating chat, and closes it again.
        const auto chatPanel = [&]() -> std::optional<DesktopSession::Window> {
            for (const DesktopSession::Window& window : desktop.findWindows("tovix"))
                if (window.geometry.width() >= 400)
                    return window;
            return std::nullopt;
        };
        QVERIFY(DesktopSession::xdotool({"mousemove", "640", "600"}));
        QVERIFY(DesktopSession::xdotool({"key", "shift+alt+space"}));
        QVERIFY(DesktopSession::waitFor([&] { return chatPanel().has_value(); }, 10000));
        QVERIFY(!desktop.screenshot("chat-hot-key").isEmpty());
        // A question typed there streams its answer back from the server.
        QVERIFY(DesktopSession::xdotool({"type", "--delay", "20", "What is tovix?"}));
        QVERIFY(DesktopSession::xdotool({"key", "Return"}));
        QVERIFY(desktop.waitForLineStarting(
            "✅ Response complete (conversation: stand-in-conversation"));
        QVERIFY(DesktopSession::waitFor(
            [&] { return types(desktop.serverFrames()).contains("chat"); }, 5000));
        QVERIFY(!desktop.screenshot("chat-answer").isEmpty());
        QVERIFY(DesktopSession::xdotool({"key", "shift+alt+space"}));
        QVERIFY(DesktopSession::waitFor([&] { return !chatPanel().has_value(); }, 10000));

        // A second tovix started for a tovix:// address hands it over and ends.
        QByteArray secondOutput;
        QCOMPARE(desktop.runSecondTovix({"tovix://login-callback?code=e2e-one-time-code"},
                                        &secondOutput),
                 0);
        QVERIFY(desktop.waitForLine("🔗 AppDelegate Received URL: tovix://login-callback"));
        QVERIFY(desktop.waitForLine("🎯 AuthManager handling deep link: tovix://login-callback"));
        QVERIFY(!desktop.log().join('\n').contains("e2e-one-time-code"));
        QVERIFY(!secondOutput.contains("e2e-one-time-code"));
        QVERIFY(!desktop.screenshot("hand-off").isEmpty());

        // "Quit Tovix", the menu's last entry, stops the server with the whole signal ladder.
        QVERIFY(click(centre(*desktop.trayIcon())));
        QVERIFY(DesktopSession::waitFor([&] { return desktop.trayMenu().has_value(); }, 10000));
        QVERIFY(DesktopSession::xdotool({"key", "Up", "Return"}));
        QVERIFY(tovix.waitForFinished(30000));
        desktop.log(); // the last lines
        QCOMPARE(tovix.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tovix.exitCode(), 0);
        const QStringList lines = desktop.log();
        const qsizetype socket = lines.indexOf("🔌 WebSocket disconnected");
        const qsizetype server = lines.indexOf("🛑 Server stopped");
        const qsizetype coordinator = lines.indexOf("🛑 App coordinator stopped");
        const qsizetype terminating = lines.indexOf("🛑 App terminating - stopping server");
        QVERIFY2(socket >= 0 && socket < server && server < coordinator &&
                     coordinator < terminating,
                 qPrintable(lines.join('\n')));
        QFile signalLog(desktop.serverSignals());
        QVERIFY(signalLog.open(QIODevice::ReadOnly));
        QCOMPARE(signalLog.readAll(), QByteArray("INT\nTERM\n"));
        QVERIFY(DesktopSession::waitFor([&] { return !desktop.trayIcon().has_value(); }, 10000));
        QVERIFY(!desktop.screenshot("quit").isEmpty());
    }
};

QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
