// The history panel opened by a global hot key while another application has the keyboard, under
// a real window manager (openbox on Xvfb) with keys pressed through XTest: what the user types
// next goes into the panel's search field, each time it opens.
#include "chat/HistoryPanelView.h"
#include "chat/HistoryWindowController.h"
#include "models/KeyablePanel.h"
#include "platform/x11/X11Hotkeys.h"

#include "WindowsTestSupport.h"
#include "capture/TestClient.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// Xlib last: its macros collide with Qt names.
#include "support/X11Windows.h"
#include "support/XKeyboard.h"

namespace {

// How long an event of the window system may take on a loaded machine.
constexpr int patienceMs = Patience::eventMs;

Display* display() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

} // namespace

class HistoryWindowX11Test : public QObject {
    Q_OBJECT
    QProcess m_windowManager;
    QTemporaryDir m_runtime;
    QTemporaryDir m_settings;
    TestClient m_editor; // the application the user types in
    XKeyboard m_keyboard;

    int key(KeySym symbol) { return XKeysymToKeycode(display(), symbol); }

    // The editor has the keyboard and has just had a key from the user.
    bool typeIntoEditor() {
        if (!xdotool({"windowactivate", "--sync", QString::number(m_editor.windowId())}))
            return false;
        return m_keyboard.press({key(XK_x)}) &&
               m_editor.waitForLine(QStringLiteral("KEY X"), patienceMs).has_value();
    }

private slots:
    void initTestCase() {
        QVERIFY(display());
        QVERIFY(m_keyboard.isOpen());
        QVERIFY(m_settings.isValid());
        useOwnSettings(m_settings);
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        m_windowManager.start(QStringLiteral("openbox"), X11Windows::openboxArguments());
        QVERIFY(m_windowManager.waitForStarted(patienceMs));
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::openboxReady(m_windowManager), patienceMs);
        QVERIFY(m_editor.start(CAPTURE_TEST_CLIENT,
                               {"-name", "gedit", "--report-keys", "--place", "600,400,500,60"}));
    }
    void cleanupTestCase() {
        m_editor.stop();
        if (m_windowManager.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_windowManager.processId()), SIGTERM);
            if (!m_windowManager.waitForFinished(5000))
                m_windowManager.kill();
        }
    }

    void hotKeyGivesTheSearchFieldTheKeyboard() {
        auto manager = offlineManager();
        HistoryWindowController history;
        history.fadeDurationMs = 1;
        history.loadingTimeoutMs = 600000;
        history.wsManager = manager.get();

        X11Hotkeys hotkeys;
        hotkeys.onPressed = [&](quint32) {
            if (history.isVisible())
                history.hide();
            else
                history.show();
        };
        QCOMPARE(hotkeys.grab(1, XK_period, ModifierKey::command | ModifierKey::option), 0);
        const QList<int> chord{key(XK_Control_L), key(XK_Alt_L), key(XK_period)};

        for (const QString& typed : {QStringLiteral("lis"), QStringLiteral("pla")}) {
            QVERIFY(typeIntoEditor());
            // As the application has heard: none of its windows has the keyboard.
            QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::focusWindow(), patienceMs);
            QVERIFY(m_keyboard.press(chord));
            QTRY_VERIFY_WITH_TIMEOUT(
                history.historyWindow() && history.historyWindow()->isVisible(), patienceMs);
            QLineEdit* search = history.panelView()->searchField();
            QTRY_VERIFY_WITH_TIMEOUT(search->hasFocus(), patienceMs);
            for (const QChar letter : typed) {
                const KeySym symbol = XStringToKeysym(qPrintable(QString(letter)));
                QVERIFY(m_keyboard.press({key(symbol)}));
            }
            QTRY_COMPARE_WITH_TIMEOUT(search->text(), typed, patienceMs);
            // Nothing reached the editor meanwhile.
            QVERIFY(!m_editor.waitForLine(QStringLiteral("KEY "), 0));
            history.panelView()->setSearchText(QString());

            QVERIFY(m_keyboard.press(chord));
            QTRY_VERIFY_WITH_TIMEOUT(!history.historyWindow()->isVisible(), patienceMs);
        }
        hotkeys.ungrab(1);
    }
};

QTEST_MAIN(HistoryWindowX11Test)
#include "HistoryWindowX11Test.moc"
