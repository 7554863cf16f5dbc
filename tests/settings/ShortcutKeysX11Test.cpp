// The Shortcuts pane and the global hot keys on a real X server (Xvfb), driven by xdotool with the
// US and the French (AZERTY) layouts: a recorded shortcut names the key that was pressed, not the
// character it typed with the modifiers held, and the hot key then fires from the same keys; a
// combination that the window manager holds is marked in its row.
#include "capture/CapturePlatform.h"
#include "capture/HotkeyManager.h"
#include "capture/TestClient.h"
#include "models/CarbonKeys.h"
#include "models/KeyShortcut.h"
#include "models/SettingsStore.h"
#include "platform/KeyboardLayout.h"
#include "platform/x11/X11Capabilities.h"
#include "platform/x11/X11Keymap.h"
#include "settings/ShortcutRecorderView.h"
#include "settings/ShortcutRow.h"
#include "settings/ShortcutsSettingsView.h"
#include "theme/ThemedLabel.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Xlib last: its macros collide with Qt names.
#include "support/XKeyboard.h"

namespace {
const QString quickActionsRow = QStringLiteral("Show Quick Actions");
constexpr int ctrl = CarbonKeys::commandMask;
constexpr int shift = CarbonKeys::shiftMask;
constexpr int alt = CarbonKeys::optionMask;

bool focus(QWidget* window) {
    return xdotool({"windowfocus", "--sync", QString::number(window->winId())});
}
} // namespace

class ShortcutKeysX11Test : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    XKeyboard m_keyboard;
    std::unique_ptr<HotkeyManager> m_hotkeys;
    int m_quickActions = 0;

    // A pane on screen with the keyboard focus.
    std::unique_ptr<ShortcutsSettingsView> showPane() {
        auto pane = std::make_unique<ShortcutsSettingsView>();
        pane->resize(640, 720);
        pane->show();
        if (!QTest::qWaitForWindowExposed(pane.get()) || !focus(pane.get()))
            return nullptr;
        return pane;
    }

    // Records the quick-actions shortcut with the keys `keys` (xdotool's names); true when the
    // recorder took them.
    bool record(ShortcutsSettingsView& pane, const QString& keys) {
        ShortcutRecorderView* recorder = pane.row(quickActionsRow)->recorder();
        recorder->startRecording();
        if (!xdotool({"key", keys}))
            return false;
        return QTest::qWaitFor([&] { return !recorder->isRecording(); }, 5000);
    }

private slots:
    void initTestCase() {
        QVERIFY(X11Capabilities::probe().ok);
        QVERIFY(m_keyboard.isOpen());
        QVERIFY(m_dir.isValid());
        // As the application does at start.
        KeyboardLayout::setForKeyEvents(X11Keymap::forQtKeyEvents());
        SettingsStore::useFile(m_dir.filePath(QStringLiteral("settings.ini")));
        CapturePlatform platform = CapturePlatform::x11();
        platform.isSignedIn = [] { return true; };
        m_hotkeys = std::make_unique<HotkeyManager>(std::move(platform));
        m_hotkeys->onQuickActionsTriggered = [this] { ++m_quickActions; };
        HotkeyManager::setShared(m_hotkeys.get());
    }

    void cleanupTestCase() {
        HotkeyManager::setShared(nullptr);
        m_hotkeys.reset();
    }

    void init() {
        // Every case starts from a hot key that none of them records: Ctrl+F7.
        const KeyShortcut start{98, ctrl};
        start.save(KeyShortcut::quickActionsSaved);
        m_hotkeys->registerHotkey(HotkeyManager::Action::quickActions, start.keyCode,
                                  start.modifiers);
        QVERIFY(m_hotkeys->isRegistered(HotkeyManager::Action::quickActions));
    }

    void cleanup() { QVERIFY(m_keyboard.useLayout(QStringLiteral("us"))); }

    void recordedKeyFiresTheHotKey_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("mask");
        QTest::addColumn<QString>("shown");
        // Shift makes the key type "!" and "?": the shortcut is still the key's own.
        QTest::newRow("Ctrl+Shift+1") << "us"
                                      << "ctrl+shift+1" << 18 << (ctrl | shift) << "Ctrl+Shift+1";
        QTest::newRow("Ctrl+Shift+/")
            << "us"
            << "ctrl+shift+slash" << 44 << (ctrl | shift) << "Ctrl+Shift+/";
        QTest::newRow("Alt+Space") << "us"
                                   << "alt+space" << 49 << alt << "Alt+Space";
        QTest::newRow("US letter") << "us"
                                   << "alt+a" << 0 << alt << "Alt+A";
        // AZERTY's digit row types symbols without Shift and digits with it: either way it is
        // the digit's key, also where the symbol is one that US keys carry (' and -).
        QTest::newRow("AZERTY 1") << "fr"
                                  << "ctrl+ampersand" << 18 << ctrl << "Ctrl+1";
        QTest::newRow("AZERTY Shift+2")
            << "fr"
            << "ctrl+shift+eacute" << 19 << (ctrl | shift) << "Ctrl+Shift+2";
        QTest::newRow("AZERTY 4 types '") << "fr"
                                          << "ctrl+apostrophe" << 21 << ctrl << "Ctrl+4";
        QTest::newRow("AZERTY 6 types -") << "fr"
                                          << "alt+minus" << 22 << alt << "Alt+6";
        QTest::newRow("AZERTY 0") << "fr"
                                  << "ctrl+agrave" << 29 << ctrl << "Ctrl+0";
        // Letters are the ones on the keys: AZERTY swaps A and Q.
        QTest::newRow("AZERTY A") << "fr"
                                  << "alt+a" << 0 << alt << "Alt+A";
        QTest::newRow("AZERTY Q") << "fr"
                                  << "alt+q" << 12 << alt << "Alt+Q";
    }
    void recordedKeyFiresTheHotKey() {
        QFETCH(QString, layout);
        QFETCH(QString, keys);
        QFETCH(int, code);
        QFETCH(int, mask);
        QFETCH(QString, shown);
        QVERIFY(m_keyboard.useLayout(layout));
        auto pane = showPane();
        QVERIFY(pane);
        ShortcutRow* row = pane->row(quickActionsRow);
        QVERIFY2(record(*pane, keys), qPrintable(row->messageLabel()->plainText()));
        QCOMPARE(KeyShortcut::quickActions(), (KeyShortcut{code, mask}));
        QCOMPARE(row->recorder()->text(), shown);

        // The same keys now reach the hot key, not the focused window.
        QVERIFY(m_hotkeys->isRegistered(HotkeyManager::Action::quickActions));
        const int before = m_quickActions;
        QVERIFY(xdotool({"key", keys}));
        QTRY_COMPARE(m_quickActions, before + 1);
        QVERIFY(!row->recorder()->isRecording());
    }

    // A hot key stays on its key when the layout changes: Alt+A moves to where AZERTY has A.
    void letterHotKeyFollowsTheLayout() {
        m_hotkeys->registerHotkey(HotkeyManager::Action::quickActions, 0, alt);
        QVERIFY(m_keyboard.isGrabbed(m_keyboard.keycode(XK_a), Mod1Mask));
        QVERIFY(m_keyboard.useLayout(QStringLiteral("fr")));
        const int azertyA = m_keyboard.keycode(XK_a);
        QTRY_VERIFY(m_keyboard.isGrabbed(azertyA, Mod1Mask));
        QVERIFY(!m_keyboard.isGrabbed(m_keyboard.keycode(XK_q), Mod1Mask));
        const int before = m_quickActions;
        QVERIFY(xdotool({"key", "alt+a"}));
        QTRY_COMPARE(m_quickActions, before + 1);
    }

    // Where the new layout puts the key on a combination another application holds, the hot key is
    // lost and its row says so; back on the old layout it is grabbed again.
    void hotKeyLostToALayoutChangeIsShown() {
        m_hotkeys->registerHotkey(HotkeyManager::Action::quickActions, 0, alt);
        auto pane = showPane();
        QVERIFY(pane);
        ShortcutRow* row = pane->row(quickActionsRow);
        QVERIFY(!row->failureLabel()->isVisible());
        // Alt on the key that is Q here and A on AZERTY.
        const int key = m_keyboard.keycode(XK_q);
        QVERIFY(m_keyboard.grab(key, Mod1Mask));
        QVERIFY(m_keyboard.useLayout(QStringLiteral("fr")));
        QTRY_VERIFY(row->failureLabel()->isVisible());
        QCOMPARE(row->failureLabel()->plainText(), QStringLiteral("Taken by another application"));
        QVERIFY(!m_hotkeys->isRegistered(HotkeyManager::Action::quickActions));

        QVERIFY(m_keyboard.useLayout(QStringLiteral("us")));
        QTRY_VERIFY(!row->failureLabel()->isVisible());
        QVERIFY(m_hotkeys->isRegistered(HotkeyManager::Action::quickActions));
        m_keyboard.ungrab(key, Mod1Mask);
        const int before = m_quickActions;
        QVERIFY(xdotool({"key", "alt+a"}));
        QTRY_COMPARE(m_quickActions, before + 1);
    }

    // openbox holds Alt+Space (its window menu), the default quick-actions key: the row says so
    // until a free combination is recorded. Last, as openbox stays until the end.
    void keyTakenByTheWindowManagerIsShown() {
        // openbox runs its start-up command once it has taken the screen and its key bindings.
        const QString started = m_dir.filePath(QStringLiteral("openbox-started"));
        QProcess openbox;
        openbox.start(QStringLiteral("openbox"),
                      {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                       QStringLiteral("touch ") + started});
        QVERIFY(openbox.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 10000);
        QVERIFY(m_keyboard.isGrabbed(m_keyboard.keycode(XK_space), Mod1Mask));
        // As at start-up: the stored default is registered.
        KeyShortcut::resetToDefaults();
        m_hotkeys->registerHotkey(HotkeyManager::Action::quickActions, CarbonKeys::spaceKey, alt);
        QVERIFY(!m_hotkeys->isRegistered(HotkeyManager::Action::quickActions));

        auto pane = showPane();
        QVERIFY(pane);
        ShortcutRow* row = pane->row(quickActionsRow);
        QCOMPARE(row->recorder()->text(), QStringLiteral("Alt+Space"));
        QVERIFY(row->failureLabel()->isVisible());
        QCOMPARE(row->failureLabel()->plainText(), QStringLiteral("Taken by another application"));

        QVERIFY(record(*pane, QStringLiteral("ctrl+shift+1")));
        QCOMPARE(row->recorder()->text(), QStringLiteral("Ctrl+Shift+1"));
        QVERIFY(m_hotkeys->isRegistered(HotkeyManager::Action::quickActions));
        QVERIFY(!row->failureLabel()->isVisible());

        openbox.terminate();
        QVERIFY(openbox.waitForFinished(10000));
    }
};

QTEST_MAIN(ShortcutKeysX11Test)
#include "ShortcutKeysX11Test.moc"
