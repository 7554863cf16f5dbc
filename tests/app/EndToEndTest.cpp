// The real tovix on a real desktop: Xvfb with openbox and trayer, a private D-Bus session with
// gnome-keyring, the fake hosted backend with a user (signed in at launch, or signing in later)
// and the fake local server installed as "tovix-server". A picture of the screen is saved at each
// step under gallery/e2e/ (gallery/e2e-sign-in-later/ for the later sign-in).

#include "account/AuthManager.h"
#include "capture/TestClient.h"
#include "chat/CommandApprovalView.h"
#include "chat/QuickActionButton.h"
#include "chat/QuickActionsMenuView.h"
#include "models/QuickAction.h"
#include "platform/SecretStore.h"
#include "server/ServerReadiness.h"
#include "settings/AccountSettingsView.h"
#include "settings/MagicLinkForm.h"
#include "settings/OnboardingView.h"
#include "settings/SettingsView.h"
#include "settings/WindowCloseButton.h"
#include "theme/PlainButton.h"
#include "theme/TextField.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QStyleHints>
#include <QtTest>

#include "support/HostilePictures.h"
#include "support/KeyringDaemon.h"

// Last: it brings Xlib, whose macros collide with Qt names.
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

// The quick actions tovix shows with the stand-in server: the built-in ones and the script's.
QList<QuickAction> standInActions() {
    QFile file(QStringLiteral(STAND_IN_SCRIPT));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonValue script = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonArray listed =
        script["replies"]["list_quick_actions"][0]["send"]["actions"].toArray();
    QList<QuickAction> custom;
    for (const QJsonValue& value : listed)
        if (const std::optional<QuickAction> action = QuickAction::fromJson(value.toObject()))
            custom.append(*action);
    return QuickAction::withCustomActions(QuickAction::builtInActions(), custom);
}

// Where the button of action `id` sits in a menu laid out like tovix's; null when it has none.
std::optional<QPoint> menuButtonCentre(const QString& id, QSize* menuSize) {
    QuickActionsMenuView view(standInActions());
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(view.sizeHint());
    view.show();
    *menuSize = view.size();
    for (QuickActionButton* button : view.buttons())
        if (button->action().id == id)
            return button->geometry().center();
    return std::nullopt;
}

// Where the Approve button sits in an approval dialog of `size` for this request.
QPoint approveButtonCentre(const QString& command, const QString& description, QSize size) {
    CommandApprovalView view(QStringLiteral("id"), command, description, QStringLiteral("normal"));
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(size);
    view.show();
    return view.approveButton()->mapTo(&view, view.approveButton()->rect().center());
}

// Where the close button sits in the settings window.
QPoint settingsCloseButtonCentre() {
    SettingsView view(nullptr, [] {});
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(SettingsView::windowWidth, SettingsView::windowHeight);
    view.show();
    QWidget* close = view.closeButton();
    return close->mapTo(&view, close->rect().center());
}

// Where the close button sits in the onboarding window.
QPoint onboardingCloseButtonCentre() {
    OnboardingView view({}, {}, 0);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    QWidget* close = view.closeButton();
    return close->mapTo(&view, close->rect().center());
}

// Where the settings window's account button, and then the Account pane's address field and
// Send Link button, sit while nobody is signed in.
struct AccountPaneSpots {
    QPoint accountButton;
    QPoint emailField;
    QPoint sendLink;
};
std::optional<AccountPaneSpots> accountPaneSpots() {
    // Laid out for an account without a session, whatever this process's own account holds.
    InMemorySecretStore noSession;
    AuthManager signedOut(
        BackendConfig{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key")}, noSession,
        ServerReadiness::shared());
    AuthManager::setShared(&signedOut);
    const auto restore = qScopeGuard([] { AuthManager::setShared(nullptr); });
    SettingsView view(nullptr, [] {});
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(SettingsView::windowWidth, SettingsView::windowHeight);
    view.show();
    const auto centre = [&view](QWidget* widget) {
        return widget->mapTo(&view, widget->rect().center());
    };
    AccountPaneSpots spots;
    spots.accountButton = centre(view.accountButton());
    view.selectTab(QStringLiteral("account"));
    auto* pane = view.findChild<AccountSettingsView*>();
    if (!pane)
        return std::nullopt;
    MagicLinkForm* form = pane->magicLinkForm();
    // The pane is laid out once its layout requests have run.
    if (!QTest::qWaitFor([&] { return form->isVisible() && centre(form->field()).y() > 0; },
                         Patience::processMs))
        return std::nullopt;
    spots.emailField = centre(form->field());
    spots.sendLink = centre(form->sendButton());
    return spots;
}

// tovix's window of `size`, by its size.
std::optional<DesktopSession::Window> windowOfSize(DesktopSession& desktop, QSize size) {
    for (const DesktopSession::Window& window : desktop.findWindows("tovix"))
        if (window.geometry.size() == size)
            return window;
    return std::nullopt;
}

std::optional<DesktopSession::Window> settingsWindow(DesktopSession& desktop) {
    return windowOfSize(desktop, QSize(730, 600));
}

std::optional<DesktopSession::Window> onboardingWindow(DesktopSession& desktop) {
    return windowOfSize(desktop, QSize(480, 600));
}

// The floating chat: the only window of tovix this wide while the settings window is closed.
std::optional<DesktopSession::Window> chatPanel(DesktopSession& desktop) {
    for (const DesktopSession::Window& window : desktop.findWindows("tovix"))
        if (window.geometry.width() >= 400)
            return window;
    return std::nullopt;
}

QList<QJsonObject> framesOfType(const QStringList& frames, const QString& type) {
    QList<QJsonObject> found;
    for (const QString& frame : frames) {
        const QJsonObject object = QJsonDocument::fromJson(frame.toUtf8()).object();
        if (object.value("type").toString() == type)
            found.append(object);
    }
    return found;
}

// The picture decoders `parent` has started.
QList<qint64> decodersOf(qint64 parent) {
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        // The parent is the second field after the command's name in parentheses.
        const QByteArray fields = stat.readAll();
        const QList<QByteArray> after = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
        if (after.size() > 1 && after[1].toLongLong() == parent &&
            cmdline.readAll().split('\0').contains("--decode-pictures"))
            found.append(pid);
    }
    return found;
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
    // Launched without a session and the onboarding window closed, the user signs in later from
    // the Account pane: the services start then, and only then do the hot keys become ours. Runs
    // first, while the test session's keyring holds no session yet.
    void signingInLaterFromTheAccountPaneStartsTheServices() {
        const QString email = QStringLiteral("grace@example.com");
        DesktopSession desktop(QStringLiteral("e2e-sign-in-later"));
        QVERIFY2(desktop.startDesktop(), "openbox and trayer did not come up");
        QVERIFY(desktop.startBackend(email));
        QVERIFY(desktop.installServer());
        TestClient client;
        QVERIFY(client.start(QStringLiteral(CAPTURE_TEST_CLIENT),
                             {"-name", "gedit", "--report-keys", "--text", "Keys land here",
                              "--place", "100,700,600,60"}));
        const auto nextKey = [&client] {
            return client.waitForLine(QStringLiteral("KEY ")).value_or(QStringLiteral("(none)"));
        };
        // The chat key: the window manager keeps Alt+Space for itself.
        const QString chatKey = QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_Space).toString();

        desktop.startTovix();
        QVERIFY(desktop.waitForLine("👋 User not authenticated, showing onboarding/login"));
        QVERIFY(DesktopSession::waitFor([&] { return onboardingWindow(desktop).has_value(); },
                                        Patience::processMs));
        QVERIFY(!desktop.screenshot("signed-out-onboarding").isEmpty());
        QVERIFY(
            click(onboardingWindow(desktop)->geometry.topLeft() + onboardingCloseButtonCentre()));
        QVERIFY(DesktopSession::waitFor([&] { return !onboardingWindow(desktop).has_value(); },
                                        Patience::processMs));

        // Signed out, the chat key belongs to the application in front.
        QVERIFY(xdotool({"windowfocus", "--sync", QString::number(client.windowId())}));
        QVERIFY(DesktopSession::xdotool({"key", "shift+alt+space"}));
        QCOMPARE(nextKey(), chatKey);
        QVERIFY(!desktop.log().contains("🚀 App coordinator started"));

        // Settings, then the title bar's account button: the Account pane asks for a link.
        const std::optional<AccountPaneSpots> spots = accountPaneSpots();
        QVERIFY(spots);
        QVERIFY(DesktopSession::waitFor([&] { return desktop.trayIcon().has_value(); },
                                        Patience::processMs));
        QVERIFY(click(centre(*desktop.trayIcon())));
        QVERIFY(DesktopSession::waitFor([&] { return desktop.trayMenu().has_value(); },
                                        Patience::processMs));
        QVERIFY(DesktopSession::xdotool({"key", "Down", "Return"}));
        QVERIFY(DesktopSession::waitFor([&] { return settingsWindow(desktop).has_value(); },
                                        Patience::processMs));
        const QPoint origin = settingsWindow(desktop)->geometry.topLeft();
        // The Account pane has been laid out once its address field is drawn where the first
        // pane showed something else: a click there now lands in the field.
        const QRect fieldArea(origin + spots->emailField - QPoint(60, 8), QSize(120, 16));
        const QImage firstPane = DesktopSession::picture(fieldArea);
        QVERIFY(!firstPane.isNull());
        QVERIFY(click(origin + spots->accountButton));
        QVERIFY(DesktopSession::waitFor(
            [&] { return DesktopSession::picture(fieldArea) != firstPane; }, Patience::processMs));
        QVERIFY(click(origin + spots->emailField));
        QVERIFY(DesktopSession::xdotool({"type", "--delay", "20", email}));
        QVERIFY(click(origin + spots->sendLink));
        QUrl link;
        QVERIFY(DesktopSession::waitFor(
            [&] {
                link = desktop.backend().followLastLink(email);
                return !link.isEmpty();
            },
            Patience::processMs));
        QVERIFY(!desktop.screenshot("account-pane-link-sent").isEmpty());

        // The link, opened from the mail, reaches the running tovix: the services start.
        QByteArray secondOutput;
        QCOMPARE(desktop.runSecondTovix({link.toString()}, &secondOutput), 0);
        QVERIFY(desktop.waitForLine("🚀 App coordinator started"));
        QVERIFY(desktop.waitForLine("✅ WebSocket connected!"));
        QTest::qWait(300); // the pane turns to its signed-in face
        QVERIFY(!desktop.screenshot("account-pane-signed-in").isEmpty());
        QVERIFY(click(origin + settingsCloseButtonCentre()));
        QVERIFY(DesktopSession::waitFor([&] { return !settingsWindow(desktop).has_value(); },
                                        Patience::processMs));

        // Signed in, the key is ours: the chat opens and the client never sees the key.
        QVERIFY(xdotool({"windowfocus", "--sync", QString::number(client.windowId())}));
        QVERIFY(DesktopSession::xdotool({"mousemove", "640", "400", "key", "shift+alt+space"}));
        QVERIFY(DesktopSession::waitFor([&] { return chatPanel(desktop).has_value(); },
                                        Patience::processMs));
        QVERIFY(!desktop.screenshot("chat-hot-key-after-sign-in").isEmpty());
        QVERIFY(DesktopSession::xdotool({"key", "shift+alt+space"}));
        QVERIFY(DesktopSession::waitFor([&] { return !chatPanel(desktop).has_value(); },
                                        Patience::processMs));
        QVERIFY(xdotool({"windowfocus", "--sync", QString::number(client.windowId())}));
        QVERIFY(DesktopSession::xdotool({"key", "x"}));
        QCOMPARE(nextKey(), QStringLiteral("X"));
    }

    void theApplicationRunsOnTheDesktop() {
        DesktopSession desktop;
        QVERIFY2(desktop.startDesktop(), "openbox and trayer did not come up");
        QVERIFY2(desktop.signIn(QStringLiteral("ada@example.com")), "no signed-in session");
        QVERIFY(desktop.installServer());

        // The tray icon appears in the tray host.
        QProcess& tovix = desktop.startTovix();
        QVERIFY(DesktopSession::waitFor([&] { return desktop.trayIcon().has_value(); },
                                        Patience::processMs));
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
            Patience::processMs));
        // The launch was recorded with the backend.
        QVERIFY(DesktopSession::waitFor(
            [&] {
                for (const QJsonValue& event : desktop.backend().events())
                    if (event.toObject().value("event_type").toString() == "app_launched")
                        return true;
                return false;
            },
            Patience::processMs));

        // A click on the icon opens the menu.
        QVERIFY(click(centre(*desktop.trayIcon())));
        QVERIFY(DesktopSession::waitFor([&] { return desktop.trayMenu().has_value(); },
                                        Patience::processMs));
        QVERIFY(!desktop.screenshot("tray-menu").isEmpty());
        QVERIFY(DesktopSession::xdotool({"key", "Escape"}));
        QVERIFY(DesktopSession::waitFor([&] { return !desktop.trayMenu().has_value(); },
                                        Patience::processMs));

        // The menu's "Settings" opens the settings window; its close button closes it. A click
        // within the double-click time of the last one would count as a double click, which opens
        // nothing.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        QVERIFY(click(centre(*desktop.trayIcon())));
        QVERIFY(DesktopSession::waitFor([&] { return desktop.trayMenu().has_value(); },
                                        Patience::processMs));
        QVERIFY(DesktopSession::xdotool({"key", "Down", "Return"}));
        QVERIFY(DesktopSession::waitFor([&] { return settingsWindow(desktop).has_value(); },
                                        Patience::processMs));
        QTest::qWait(300); // the first pane settles
        QVERIFY(!desktop.screenshot("settings").isEmpty());
        QVERIFY(click(settingsWindow(desktop)->geometry.topLeft() + settingsCloseButtonCentre()));
        QVERIFY(DesktopSession::waitFor([&] { return !settingsWindow(desktop).has_value(); },
                                        Patience::processMs));

        // The chat hot key (Shift+Alt+Space) opens the floating chat, and closes it again.
        QVERIFY(DesktopSession::xdotool({"mousemove", "640", "600"}));
        QVERIFY(DesktopSession::xdotool({"key", "shift+alt+space"}));
        QVERIFY(DesktopSession::waitFor([&] { return chatPanel(desktop).has_value(); },
                                        Patience::processMs));
        QVERIFY(!desktop.screenshot("chat-hot-key").isEmpty());
        // A question typed there streams its answer back from the server.
        QVERIFY(DesktopSession::xdotool({"type", "--delay", "20", "What is tovix?"}));
        QVERIFY(DesktopSession::xdotool({"key", "Return"}));
        QVERIFY(desktop.waitForLineStarting(
            "✅ Response complete (conversation: stand-in-conversation"));
        QVERIFY(DesktopSession::waitFor(
            [&] { return types(desktop.serverFrames()).contains("chat"); }, Patience::processMs));
        QVERIFY(!desktop.screenshot("chat-answer").isEmpty());
        QVERIFY(DesktopSession::xdotool({"key", "shift+alt+space"}));
        QVERIFY(DesktopSession::waitFor([&] { return !chatPanel(desktop).has_value(); },
                                        Patience::processMs));

        // Text dragged over in another application: the quick-actions menu opens beside the
        // mouse-up point.
        TestClient client;
        QVERIFY(client.start(QStringLiteral(CAPTURE_TEST_CLIENT),
                             {"-name", "gedit", "--text",
                              "Selections travel from here to the quick actions menu", "--place",
                              "100,300,900,60"}));
        QVERIFY(xdotool({"windowfocus", "--sync", QString::number(client.windowId())}));
        const QPoint mouseUp(560, 330);
        QVERIFY(DesktopSession::xdotool({"mousemove", "110", "330", "sleep", "0.05", "mousedown",
                                         "1", "sleep", "0.05", "mousemove",
                                         QString::number(mouseUp.x()), QString::number(mouseUp.y()),
                                         "sleep", "0.05", "mouseup", "1"}));
        // The text the client offers the desktop once it has handled the mouse release.
        const QString selected = client.waitForLine(QStringLiteral("PRIMARY ")).value_or(QString());
        QVERIFY(!selected.isEmpty());
        QVERIFY(desktop.waitForLineStarting("📋 Quick actions menu shown at "));
        QSize menuSize;
        const std::optional<QPoint> explainAt = menuButtonCentre("explain", &menuSize);
        QVERIFY(explainAt);
        const auto quickActionsMenu = [&] { return windowOfSize(desktop, menuSize); };
        QVERIFY(DesktopSession::waitFor([&] { return quickActionsMenu().has_value(); },
                                        Patience::processMs));
        const QRect menu = quickActionsMenu()->geometry;
        QVERIFY2((menu.topLeft() - (mouseUp + QPoint(10, 10))).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("menu at %1,%2").arg(menu.x()).arg(menu.y())));
        QVERIFY(!desktop.screenshot("quick-actions-menu").isEmpty());
        QVERIFY(!desktop
                     .screenshot("quick-actions-menu-close-up",
                                 QRect(80, 260, 940, 160).united(menu.adjusted(-20, -20, 20, 20)))
                     .isEmpty());

        // A click on one of the server's actions: the chat opens with its streamed answer.
        const qsizetype answersBefore = desktop.log().filter("✅ Response complete").size();
        QVERIFY(click(menu.topLeft() + *explainAt));
        QVERIFY(DesktopSession::waitFor([&] { return chatPanel(desktop).has_value(); },
                                        Patience::processMs));
        QVERIFY(DesktopSession::waitFor(
            [&] { return desktop.log().filter("✅ Response complete").size() > answersBefore; },
            Patience::processMs));
        const QList<QJsonObject> chats = framesOfType(desktop.serverFrames(), "chat");
        QVERIFY(!chats.isEmpty());
        QCOMPARE(chats.last().value("text").toString(), "\"User Context:\"\n" + selected);
        QCOMPARE(chats.last().value("systemPrompt").toString(),
                 QStringLiteral("\"User Message:\"\nExplain this in simple words."));
        QVERIFY(!quickActionsMenu().has_value());
        QTest::qWait(800); // the rendered answer settles
        QVERIFY(!desktop.screenshot("quick-action-answer").isEmpty());
        QVERIFY(
            !desktop
                 .screenshot("quick-action-answer-close-up",
                             QRect(80, 280, 940, 100)
                                 .united(chatPanel(desktop)->geometry.adjusted(-20, -20, 20, 20)))
                 .isEmpty());
        QVERIFY(DesktopSession::xdotool({"key", "shift+alt+space"}));
        QVERIFY(DesktopSession::waitFor([&] { return !chatPanel(desktop).has_value(); },
                                        Patience::processMs));
        client.stop();

        // Six custom actions from the server: the last three go into the popover under "more".
        // Near the bottom of the screen it opens above the row, on the screen.
        QJsonArray customActions;
        for (const char* name :
             {"Explain", "Summarize", "Translate", "Fix grammar", "Make it shorter", "Reply"})
            customActions.append(QJsonObject{
                {"id", QString::fromLatin1(name).toLower()}, {"name", name}, {"prompt", name}});
        QVERIFY(
            desktop.pushFromServer({{"type", "quick_actions_list"}, {"actions", customActions}}));
        QList<QuickAction> custom;
        for (const QJsonValue& value : std::as_const(customActions))
            custom.append(*QuickAction::fromJson(value.toObject()));
        QuickActionsMenuView manyActions(
            QuickAction::withCustomActions(QuickAction::builtInActions(), custom));
        manyActions.setAttribute(Qt::WA_DontShowOnScreen);
        manyActions.resize(manyActions.sizeHint());
        manyActions.show();
        QVERIFY(manyActions.moreButton());
        const QPoint moreAt = manyActions.moreButton()->geometry().center();
        const int popoverHeight =
            2 * QuickActionsMenuView::popoverInset + 3 * QuickActionButton::height;
        TestClient low;
        QVERIFY(low.start(QStringLiteral(CAPTURE_TEST_CLIENT),
                          {"-name", "gedit", "--text", "A selection near the bottom of the screen",
                           "--place", "100,940,900,60"}));
        QVERIFY(xdotool({"windowfocus", "--sync", QString::number(low.windowId())}));
        const qsizetype shownBefore =
            desktop.log().filter(QStringLiteral("📋 Quick actions menu shown at ")).size();
        QVERIFY(DesktopSession::xdotool({"mousemove", "110", "970", "sleep", "0.05", "mousedown",
                                         "1", "sleep", "0.05", "mousemove", "520", "970", "sleep",
                                         "0.05", "mouseup", "1"}));
        QVERIFY(DesktopSession::waitFor(
            [&] {
                return desktop.log()
                           .filter(QStringLiteral("📋 Quick actions menu shown at "))
                           .size() > shownBefore;
            },
            Patience::processMs));
        const auto windowSized = [&](QSize size) -> std::optional<DesktopSession::Window> {
            for (const DesktopSession::Window& window : desktop.findWindows("tovix"))
                if (window.geometry.size() == size)
                    return window;
            return std::nullopt;
        };
        QVERIFY(DesktopSession::waitFor([&] { return windowSized(manyActions.size()).has_value(); },
                                        Patience::processMs));
        const QRect row = windowSized(manyActions.size())->geometry;
        QVERIFY(DesktopSession::xdotool({"mousemove", QString::number(row.x() + moreAt.x()),
                                         QString::number(row.y() + moreAt.y())}));
        const auto popover = [&]() -> std::optional<DesktopSession::Window> {
            for (const DesktopSession::Window& window : desktop.findWindows("tovix"))
                if (window.geometry.height() == popoverHeight && window.geometry != row)
                    return window;
            return std::nullopt;
        };
        QVERIFY(
            DesktopSession::waitFor([&] { return popover().has_value(); }, Patience::processMs));
        const QRect popoverFrame = popover()->geometry;
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QVERIFY2(screen.contains(popoverFrame) && popoverFrame.bottom() < row.top(),
                 qPrintable(QStringLiteral("popover at %1,%2 %3x%4, row at %5,%6")
                                .arg(popoverFrame.x())
                                .arg(popoverFrame.y())
                                .arg(popoverFrame.width())
                                .arg(popoverFrame.height())
                                .arg(row.x())
                                .arg(row.y())));
        QVERIFY(!desktop
                     .screenshot("quick-actions-overflow-near-bottom",
                                 QRect(0, popoverFrame.top() - 40, screen.width(),
                                       screen.bottom() + 1 - popoverFrame.top() + 40))
                     .isEmpty());
        // Away from the menu, it hides by itself.
        QVERIFY(DesktopSession::xdotool({"mousemove", "640", "500"}));
        QVERIFY(
            DesktopSession::waitFor([&] { return !popover().has_value(); }, Patience::processMs));
        low.stop();

        // The history hot key (Alt+H) opens the history, which lists that conversation.
        const auto historyPanel = [&]() -> std::optional<DesktopSession::Window> {
            for (const DesktopSession::Window& window : desktop.findWindows("tovix"))
                if (window.geometry.height() > 600 && window.geometry.x() < 100)
                    return window;
            return std::nullopt;
        };
        const qsizetype listsBefore =
            framesOfType(desktop.serverFrames(), "list_conversations").size();
        const qsizetype loadedBefore = desktop.log().filter("📚 Loaded 1 conversations").size();
        QVERIFY(DesktopSession::xdotool({"key", "alt+h"}));
        QVERIFY(DesktopSession::waitFor([&] { return historyPanel().has_value(); },
                                        Patience::processMs));
        QVERIFY(desktop.waitForLine("📚 History panel shown"));
        QVERIFY(DesktopSession::waitFor(
            [&] {
                return framesOfType(desktop.serverFrames(), "list_conversations").size() >
                           listsBefore &&
                       desktop.log().filter("📚 Loaded 1 conversations").size() > loadedBefore;
            },
            Patience::processMs));
        QTest::qWait(400); // the fade-in ends
        QVERIFY(!desktop.screenshot("history").isEmpty());
        QVERIFY(DesktopSession::xdotool({"key", "alt+h"}));
        QVERIFY(DesktopSession::waitFor([&] { return !historyPanel().has_value(); },
                                        Patience::processMs));

        // The agent asks to run a command: the dialog shows, and the click's answer reaches the
        // server.
        const QString command = QStringLiteral("ls -la ~/Documents");
        const QString description = QStringLiteral("List the documents folder");
        QVERIFY(desktop.pushFromServer({{"type", "command_approval_request"},
                                        {"id", "e2e-approval"},
                                        {"command", command},
                                        {"description", description},
                                        {"riskLevel", "normal"}}));
        const auto approvalDialog = [&]() -> std::optional<DesktopSession::Window> {
            for (const DesktopSession::Window& window : desktop.findWindows("tovix"))
                if (window.geometry.width() == 450 && window.geometry.height() >= 350)
                    return window;
            return std::nullopt;
        };
        QVERIFY(DesktopSession::waitFor([&] { return approvalDialog().has_value(); },
                                        Patience::processMs));
        QVERIFY(!desktop.screenshot("command-approval").isEmpty());
        const QRect dialog = approvalDialog()->geometry;
        QVERIFY(click(dialog.topLeft() + approveButtonCentre(command, description, dialog.size())));
        QVERIFY(DesktopSession::waitFor(
            [&] {
                return !framesOfType(desktop.serverFrames(), "command_approval_response").isEmpty();
            },
            Patience::processMs));
        const QList<QJsonObject> answers =
            framesOfType(desktop.serverFrames(), "command_approval_response");
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.first(), (QJsonObject{{"type", "command_approval_response"},
                                               {"requestId", "e2e-approval"},
                                               {"approved", true}}));
        QVERIFY(DesktopSession::waitFor([&] { return !approvalDialog().has_value(); },
                                        Patience::processMs));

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
        QVERIFY(DesktopSession::waitFor([&] { return desktop.trayMenu().has_value(); },
                                        Patience::processMs));
        QVERIFY(DesktopSession::xdotool({"key", "Up", "Return"}));
        QVERIFY(tovix.waitForFinished(Patience::processMs));
        desktop.log(); // the last lines
        QCOMPARE(tovix.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tovix.exitCode(), 0);
        const QStringList lines = desktop.log();
        const qsizetype socket = lines.indexOf("🔌 WebSocket disconnected");
        const qsizetype server = lines.indexOf("🛑 Server stopped");
        const qsizetype coordinator = lines.indexOf("🛑 App coordinator stopped");
        const qsizetype terminating = lines.indexOf("🛑 App terminating - stopping server");
        QVERIFY(socket >= 0 && socket < server && server < coordinator &&
                coordinator < terminating);
        QFile signalLog(desktop.serverSignals());
        QVERIFY(signalLog.open(QIODevice::ReadOnly));
        QCOMPARE(signalLog.readAll(), QByteArray("INT\nTERM\n"));
        QVERIFY(DesktopSession::waitFor([&] { return !desktop.trayIcon().has_value(); },
                                        Patience::processMs));
        QVERIFY(!desktop.screenshot("quit").isEmpty());
    }

    // On this desktop a line is selected by a triple click and a word by a double click (or by
    // the keyboard): the text so selected in a terminal is what Explain sends, and the chat opens
    // beside the click or the menu, never at a corner or where an earlier selection was.
    void aLineOrWordSelectedWithoutADragIsWhatAnActionSends() {
        DesktopSession desktop(QStringLiteral("e2e-clicked-selections"));
        QVERIFY2(desktop.startDesktop(), "openbox and trayer did not come up");
        QVERIFY2(desktop.signIn(QStringLiteral("ada@example.com")), "no signed-in session");
        QVERIFY(desktop.installServer());
        // openbox keeps Alt+Space for its window menu: the quick actions take Ctrl+Alt+Space.
        QSettings settings(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                               QStringLiteral("/tovix/tovix.conf"),
                           QSettings::IniFormat);
        settings.setValue("shortcut_qa_code", 49);
        settings.setValue("shortcut_qa_mods", 256 | 2048);
        settings.sync();
        const auto restoreShortcut = qScopeGuard([&settings] {
            settings.remove("shortcut_qa_code");
            settings.remove("shortcut_qa_mods");
        });
        desktop.startTovix();
        QVERIFY(desktop.waitForLine("✅ WebSocket connected!"));
        // The menu holds the server's actions from here on.
        QVERIFY(desktop.waitForLineStarting("⚡ Loaded "));

        // A terminal with a line to explain and a line of words; three rows of text cells with no
        // border inside, so that a row's middle is easy to find.
        const QString line = QStringLiteral("Lines are chosen by three clicks here");
        QProcess terminal;
        terminal.setProcessChannelMode(QProcess::ForwardedChannels);
        terminal.start(
            QStringLiteral("xterm"),
            {"-geometry", "48x3+120+200", "-b", "0", "-fa", "DejaVu Sans Mono", "-fs", "14", "-e",
             "sh", "-c",
             QStringLiteral("printf '%s\\n%s' '%1' 'pick one word'; exec sleep 600").arg(line)});
        const auto stopTerminal = qScopeGuard([&terminal] {
            terminal.terminate();
            if (!terminal.waitForFinished(5000))
                terminal.kill();
            terminal.waitForFinished(Patience::processMs);
        });
        QVERIFY(terminal.waitForStarted(Patience::processMs));
        QVERIFY(DesktopSession::waitFor([&] { return !desktop.findWindows("xterm").isEmpty(); },
                                        Patience::processMs));
        const QRect cells = desktop.findWindows("xterm").first().geometry;
        const int cellHeight = cells.height() / 3;
        const int cellWidth = cells.width() / 48;
        QTest::qWait(500); // the shell has written both lines
        QVERIFY(!desktop.screenshot("terminal").isEmpty());

        QSize menuSize;
        const std::optional<QPoint> explainAt = menuButtonCentre("explain", &menuSize);
        QVERIFY(explainAt);
        const auto quickActionsMenu = [&] { return windowOfSize(desktop, menuSize); };
        const auto chat = [&]() -> std::optional<DesktopSession::Window> {
            for (const DesktopSession::Window& window : desktop.findWindows("tovix"))
                if (window.geometry.width() >= 400 && window.geometry.size() != menuSize)
                    return window;
            return std::nullopt;
        };
        const auto chatFrames = [&] { return framesOfType(desktop.serverFrames(), "chat"); };
        // Explain from the menu beside `at`, once the selection has been read; the chat opens
        // beside `at` and the server receives one more chat frame, whose text is returned.
        const auto explainBeside = [&](QPoint at, qsizetype readBefore) -> std::optional<QString> {
            if (!DesktopSession::waitFor(
                    [&] {
                        return desktop.log().filter("✨ Selection detected!").size() > readBefore;
                    },
                    Patience::processMs))
                return std::nullopt;
            if (!DesktopSession::waitFor([&] { return quickActionsMenu().has_value(); }, 10000))
                return std::nullopt;
            const QRect menu = quickActionsMenu()->geometry;
            if ((menu.topLeft() - (at + QPoint(10, 10))).manhattanLength() > 2) {
                qWarning("menu at %d,%d", menu.x(), menu.y());
                return std::nullopt;
            }
            const qsizetype sent = chatFrames().size();
            if (!click(menu.topLeft() + *explainAt) ||
                !DesktopSession::waitFor([&] { return chat().has_value(); }, 10000) ||
                !DesktopSession::waitFor([&] { return chatFrames().size() > sent; }, 15000))
                return std::nullopt;
            const QRect panel = chat()->geometry;
            // Beside it: within the gap the chat keeps from the point it opens at.
            if (!panel.adjusted(-25, -25, 25, 25).contains(at)) {
                qWarning("chat at %d,%d %dx%d, not beside %d,%d", panel.x(), panel.y(),
                         panel.width(), panel.height(), at.x(), at.y());
                return std::nullopt;
            }
            return chatFrames().last().value("text").toString();
        };
        const auto closeChat = [&] {
            return DesktopSession::xdotool({"key", "shift+alt+space"}) &&
                   DesktopSession::waitFor([&] { return !chat().has_value(); }, 10000);
        };

        // Three clicks on the first row select it.
        const QPoint onLine(cells.x() + 10 * cellWidth + cellWidth / 2, cells.y() + cellHeight / 2);
        qsizetype read = desktop.log().filter("✨ Selection detected!").size();
        QVERIFY(DesktopSession::xdotool({"mousemove", QString::number(onLine.x()),
                                         QString::number(onLine.y()), "click", "--repeat", "3",
                                         "--delay", "80", "1"}));
        QVERIFY(desktop.waitForLine(
            "🖱️🖱️🖱️ Triple-click trigger - showing Quick Actions menu"));
        const std::optional<QString> lineSent = explainBeside(onLine, read);
        QVERIFY(lineSent);
        const QString selectedLine =
            QGuiApplication::clipboard()->text(QClipboard::Selection).trimmed();
        QCOMPARE(selectedLine, line);
        QVERIFY2(lineSent->startsWith("\"User Context:\"\n" + line), qPrintable(*lineSent));
        QVERIFY(!desktop.screenshot("triple-clicked-line-explained").isEmpty());
        QVERIFY(closeChat());

        // A double click on a word of the second row, then the quick-actions hot key.
        const QPoint onWord(cells.x() + 6 * cellWidth + cellWidth / 2,
                            cells.y() + cellHeight * 3 / 2);
        read = desktop.log().filter("✨ Selection detected!").size();
        QVERIFY(DesktopSession::xdotool({"mousemove", QString::number(onWord.x()),
                                         QString::number(onWord.y()), "click", "--repeat", "2",
                                         "--delay", "80", "1"}));
        QVERIFY(DesktopSession::waitFor(
            [] { return QGuiApplication::clipboard()->text(QClipboard::Selection) == "one"; },
            Patience::processMs));
        QVERIFY(DesktopSession::xdotool({"key", "ctrl+alt+space"}));
        const std::optional<QString> wordSent = explainBeside(onWord, read);
        QVERIFY(wordSent);
        QCOMPARE(*wordSent, QStringLiteral("\"User Context:\"\none"));
        QVERIFY(!desktop.screenshot("double-clicked-word-explained").isEmpty());
        QVERIFY(closeChat());
    }

    // Quitting while a pasted picture is being drawn (for minutes, with the drawing process's
    // fonts): tovix ends at once with status 0, its settings written, and leaves no decoder
    // behind.
    void quittingWhileAPictureDecodesEndsAtOnce() {
        DesktopSession desktop(QStringLiteral("e2e-quit-while-decoding"));
        QVERIFY2(desktop.startDesktop(), "openbox and trayer did not come up");
        QVERIFY2(desktop.signIn(QStringLiteral("ada@example.com")), "no signed-in session");
        QVERIFY(desktop.installServer());
        const QString settings =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/tovix/tovix.conf");
        QFile::remove(settings);

        QProcess& tovix = desktop.startTovix();
        QVERIFY(DesktopSession::waitFor([&] { return desktop.trayIcon().has_value(); },
                                        Patience::processMs));
        QVERIFY(desktop.waitForLine("🚀 App coordinator started"));
        QVERIFY(DesktopSession::xdotool({"mousemove", "640", "600"}));
        QVERIFY(DesktopSession::xdotool({"key", "shift+alt+space"}));
        QVERIFY(DesktopSession::waitFor([&] { return chatPanel(desktop).has_value(); },
                                        Patience::processMs));

        // This test's own clipboard, which tovix reads over the display.
        auto* copy = new QMimeData;
        copy->setData(QStringLiteral("image/svg+xml"), HostilePictures::longDrawingTextSvg());
        QGuiApplication::clipboard()->setMimeData(copy);
        QVERIFY(DesktopSession::xdotool({"key", "ctrl+v"}));
        QList<qint64> decoders;
        QVERIFY(DesktopSession::waitFor(
            [&] { return !(decoders = decodersOf(tovix.processId())).isEmpty(); },
            Patience::processMs));

        QVERIFY(click(centre(*desktop.trayIcon())));
        QVERIFY(DesktopSession::waitFor([&] { return desktop.trayMenu().has_value(); },
                                        Patience::processMs));
        QVERIFY(DesktopSession::xdotool({"key", "Up", "Return"}));
        QVERIFY(tovix.waitForFinished(Patience::processMs));
        QCOMPARE(tovix.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tovix.exitCode(), 0);
        QVERIFY(desktop.log().contains("🛑 App terminating - stopping server"));
        for (const qint64 decoder : std::as_const(decoders))
            QVERIFY2(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(decoder)),
                     qPrintable(QStringLiteral("decoder %1 left behind").arg(decoder)));
        QFile written(settings);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll().contains("last_version"));
        QGuiApplication::clipboard()->clear();
    }

    // The keyring does not answer while tovix starts (stopped, as behind an unlock prompt): the
    // interface works all the same, without the session for the moment, and the session the
    // keyring holds is taken as soon as it answers.
    void aKeyringThatAnswersLateBlocksNothing() {
        DesktopSession desktop(QStringLiteral("e2e-late-keyring"));
        QVERIFY2(desktop.startDesktop(), "openbox and trayer did not come up");
        QVERIFY2(desktop.signIn(QStringLiteral("ada@example.com")), "no signed-in session");
        QVERIFY(desktop.installServer());
        KeyringDaemon keyring;
        QVERIFY(keyring.isFound());
        QVERIFY(keyring.stop());

        QProcess& tovix = desktop.startTovix();
        QVERIFY(DesktopSession::waitFor([&] { return desktop.trayIcon().has_value(); },
                                        Patience::processMs));
        QVERIFY(click(centre(*desktop.trayIcon())));
        QVERIFY(DesktopSession::waitFor([&] { return desktop.trayMenu().has_value(); },
                                        Patience::processMs));
        QVERIFY(DesktopSession::xdotool({"key", "Escape"}));
        QVERIFY(DesktopSession::waitFor([&] { return !desktop.trayMenu().has_value(); },
                                        Patience::processMs));
        QVERIFY(desktop.waitForLine(
            "⚠️ The keyring has not answered yet: going on without the saved session",
            Patience::processMs));
        QVERIFY(desktop.waitForLine("✅ AuthManager ready (session: none)"));
        QVERIFY(!desktop.screenshot("keyring-silent").isEmpty());

        keyring.resume();
        QVERIFY(desktop.waitForLine("🔐 The keyring answered late: restoring the saved session"));
        QVERIFY(desktop.waitForLine("🔐 Auth state changed: signedIn"));
        QVERIFY(!desktop.screenshot("keyring-answered").isEmpty());

        QVERIFY(click(centre(*desktop.trayIcon())));
        QVERIFY(DesktopSession::waitFor([&] { return desktop.trayMenu().has_value(); },
                                        Patience::processMs));
        QVERIFY(DesktopSession::xdotool({"key", "Up", "Return"}));
        QVERIFY(tovix.waitForFinished(Patience::processMs));
        QCOMPARE(tovix.exitCode(), 0);
    }
};

QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
