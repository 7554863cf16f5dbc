// The Shortcuts pane and the global hot keys on a real X server (Xvfb), driven by xdotool and by
// presses of physical keys with the US, German and French (AZERTY) layouts and with two layouts
// switched by group: a recorded shortcut names the key that was pressed, not the character it
// typed with the modifiers held, and the hot key then fires from the same keys; AltGr is never
// part of a shortcut; a chat key never takes a key that types text; a combination that the window
// manager holds is marked in its row.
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
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// Xlib last: its macros collide with Qt names.
#include "support/XKeyboard.h"

namespace {
const QString quickActionsRow = QStringLiteral("Show Quick Actions");
const QString submitRow = QStringLiteral("Submit Prompt");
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
    int m_floatingChat = 0;
    int m_history = 0;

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

    // Starts recording in row `title` and presses the physical keys that type `keysyms` without
    // modifiers in layout group `group`, together.
    bool pressIn(ShortcutsSettingsView& pane, const QString& title, const QList<uint>& keysyms,
                 int group = 0) {
        pane.row(title)->recorder()->startRecording();
        return m_keyboard.press(keys(keysyms, group));
    }

    QList<int> keys(const QList<uint>& keysyms, int group = 0) const {
        QList<int> keycodes;
        for (const uint keysym : keysyms)
            keycodes.append(m_keyboard.firstLevelKey(keysym, group));
        return keycodes;
    }

    // Presses Super+F8, the floating-chat hot key, and waits for it: the key presses before it
    // have been handled.
    bool pressesHandled() {
        const int before = m_floatingChat;
        return m_keyboard.press(keys({XK_Super_L, XK_F8})) &&
               QTest::qWaitFor([&] { return m_floatingChat > before; }, 10000);
    }

    // Runs what this process queued on a change of the X keyboard that it has been told of since
    // `spy` started.
    static bool keyboardChangeHandled(QSignalSpy& spy) {
        if (spy.isEmpty() && !spy.wait(10000))
            return false;
        bool ran = false;
        QTimer::singleShot(0, [&ran] { ran = true; });
        return QTest::qWaitFor([&ran] { return ran; }, 10000);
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
        m_hotkeys->onFloatingChatTriggered = [this] { ++m_floatingChat; };
        m_hotkeys->onHistoryTriggered = [this] { ++m_history; };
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
        // A hot key that the cases press to know that the presses before it were handled.
        m_hotkeys->registerHotkey(HotkeyManager::Action::floatingChat, 100,
                                  CarbonKeys::controlMask);
        QVERIFY(m_hotkeys->isRegistered(HotkeyManager::Action::floatingChat));
    }

    void cleanup() {
        QVERIFY(m_keyboard.useLayout(QStringLiteral("us")));
        QVERIFY(m_keyboard.lockGroup(0));
        m_hotkeys->setHotkeysAllowed(true);
    }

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

    // AltGr picks the key's third symbol and is none of the shortcut modifiers: a chord with it is
    // refused, not stored as the chord without it, and the same keys never fire that one.
    void altGrIsNeverPartOfAShortcut_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<uint>("keysym");
        QTest::addColumn<int>("withoutAltGr");
        QTest::newRow("German Ctrl+AltGr+Q types @") << "de" << uint(XK_q) << 12;
        QTest::newRow("French Ctrl+AltGr+0 types @") << "fr" << uint(XK_agrave) << 29;
    }
    void altGrIsNeverPartOfAShortcut() {
        QFETCH(QString, layout);
        QFETCH(uint, keysym);
        QFETCH(int, withoutAltGr);
        QVERIFY(m_keyboard.useLayout(layout));
        auto pane = showPane();
        QVERIFY(pane);
        ShortcutRow* row = pane->row(quickActionsRow);
        QVERIFY(pressIn(*pane, quickActionsRow, {XK_Control_L, XK_ISO_Level3_Shift, keysym}));
        QTRY_VERIFY(!row->messageLabel()->isHidden());
        QCOMPARE(row->messageLabel()->plainText(), ShortcutRecorderView::altGrText);
        QVERIFY(row->recorder()->isRecording());
        QCOMPARE(KeyShortcut::quickActions(), (KeyShortcut{98, ctrl}));
        row->recorder()->stopRecording();

        // The hot key without AltGr fires from its own keys only.
        m_hotkeys->registerHotkey(HotkeyManager::Action::quickActions, withoutAltGr, ctrl);
        QVERIFY(m_hotkeys->isRegistered(HotkeyManager::Action::quickActions));
        const int before = m_quickActions;
        QVERIFY(m_keyboard.press(keys({XK_Control_L, XK_ISO_Level3_Shift, keysym})));
        QVERIFY(m_keyboard.press(keys({XK_Control_L, keysym})));
        QVERIFY(pressesHandled());
        QCOMPARE(m_quickActions, before + 1);
    }

    // While one hot key holds the keyboard (its key is down), the keys pressed go to us: one with
    // AltGr is still not a hot key without it.
    void altGrKeyIsNoHotKeyWhileTheKeyboardIsOurs() {
        QVERIFY(m_keyboard.useLayout(QStringLiteral("de")));
        m_hotkeys->registerHotkey(HotkeyManager::Action::quickActions, 12, ctrl); // Ctrl+Q
        m_hotkeys->registerHotkey(HotkeyManager::Action::history, 13, ctrl);      // Ctrl+W
        const int before = m_quickActions;
        QVERIFY(m_keyboard.press(keys({XK_Control_L, XK_q, XK_ISO_Level3_Shift, XK_w})));
        QVERIFY(pressesHandled());
        m_hotkeys->unregisterHotkey(HotkeyManager::Action::history);
        QCOMPARE(m_quickActions, before + 1);
        QCOMPARE(m_history, 0);
    }

    // The chat keys are read while the user types: a key that types text (without Ctrl, Alt or
    // Super, or with AltGr) is refused; Return and the like are not.
    void chatKeyNeverTypesText_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QList<uint>>("keysyms");
        QTest::addColumn<QString>("refusal"); // empty: taken
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("mask");
        const QString text = ShortcutRecorderView::typesTextText;
        QTest::newRow("German AltGr+Q types @") << "de" << QList<uint>{XK_ISO_Level3_Shift, XK_q}
                                                << ShortcutRecorderView::altGrText << 0 << 0;
        QTest::newRow("Q") << "de" << QList<uint>{XK_q} << text << 0 << 0;
        QTest::newRow("Shift+Q") << "us" << QList<uint>{XK_Shift_L, XK_q} << text << 0 << 0;
        QTest::newRow("German O umlaut") << "de" << QList<uint>{XK_odiaeresis} << text << 0 << 0;
        QTest::newRow("French dead circumflex")
            << "fr" << QList<uint>{XK_dead_circumflex} << text << 0 << 0;
        QTest::newRow("Space") << "us" << QList<uint>{XK_space} << text << 0 << 0;
        QTest::newRow("Shift+Return")
            << "de" << QList<uint>{XK_Shift_L, XK_Return} << QString() << 36 << shift;
        QTest::newRow("Escape") << "us" << QList<uint>{XK_Escape} << QString() << 53 << 0;
        QTest::newRow("Alt+Q") << "de" << QList<uint>{XK_Alt_L, XK_q} << QString() << 12 << alt;
    }
    void chatKeyNeverTypesText() {
        QFETCH(QString, layout);
        QFETCH(QList<uint>, keysyms);
        QFETCH(QString, refusal);
        QFETCH(int, code);
        QFETCH(int, mask);
        QVERIFY(m_keyboard.useLayout(layout));
        KeyShortcut::resetToDefaults();
        auto pane = showPane();
        QVERIFY(pane);
        ShortcutRow* row = pane->row(submitRow);
        QVERIFY(pressIn(*pane, submitRow, keysyms));
        if (refusal.isEmpty()) {
            QTRY_VERIFY(!row->recorder()->isRecording());
            QCOMPARE(KeyShortcut::chatSend(), (KeyShortcut{code, mask}));
            return;
        }
        QTRY_VERIFY(!row->messageLabel()->isHidden());
        QCOMPARE(row->messageLabel()->plainText(), refusal);
        QVERIFY(row->recorder()->isRecording());
        QCOMPARE(KeyShortcut::chatSend(), (KeyShortcut{CarbonKeys::returnKey, 0}));
    }

    // Keys whose symbol has no Carbon code are shortcuts like any other: stored as that symbol,
    // shown with it, and grabbed on that key alone (on German, not on the key where US has "-"
    // for ß, nor on the key that types "-").
    void keyOutsideTheCarbonTable_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<uint>("keysym");
        QTest::addColumn<QString>("shown");
        QTest::newRow("German O umlaut") << "de" << uint(XK_odiaeresis) << "Ctrl+Ö";
        QTest::newRow("German U umlaut") << "de" << uint(XK_udiaeresis) << "Ctrl+Ü";
        QTest::newRow("German A umlaut") << "de" << uint(XK_adiaeresis) << "Ctrl+Ä";
        QTest::newRow("German sharp s") << "de" << uint(XK_ssharp) << "Ctrl+ß";
        QTest::newRow("German +") << "de" << uint(XK_plus) << "Ctrl++";
        QTest::newRow("German #") << "de" << uint(XK_numbersign) << "Ctrl+#";
        QTest::newRow("French u grave") << "fr" << uint(XK_ugrave) << "Ctrl+Ù";
        QTest::newRow("French !") << "fr" << uint(XK_exclam) << "Ctrl+!";
        QTest::newRow("French :") << "fr" << uint(XK_colon) << "Ctrl+:";
        QTest::newRow("French $") << "fr" << uint(XK_dollar) << "Ctrl+$";
    }
    void keyOutsideTheCarbonTable() {
        QFETCH(QString, layout);
        QFETCH(uint, keysym);
        QFETCH(QString, shown);
        QVERIFY(m_keyboard.useLayout(layout));
        auto pane = showPane();
        QVERIFY(pane);
        ShortcutRow* row = pane->row(quickActionsRow);
        QVERIFY(pressIn(*pane, quickActionsRow, {XK_Control_L, keysym}));
        QTRY_VERIFY2(!row->recorder()->isRecording(), qPrintable(row->messageLabel()->plainText()));
        QCOMPARE(KeyShortcut::quickActions(),
                 (KeyShortcut{CarbonKeys::symbolKeyBase + int(keysym), ctrl}));
        QCOMPARE(row->recorder()->text(), shown);

        QVERIFY(m_hotkeys->isRegistered(HotkeyManager::Action::quickActions));
        QCOMPARE(m_keyboard.grabbedKeys(ControlMask), keys({keysym}));
        const int before = m_quickActions;
        QVERIFY(m_keyboard.press(keys({XK_Control_L, keysym})));
        QTRY_COMPARE(m_quickActions, before + 1);
    }

    // With two layouts switched by group, as desktop layout switchers do, a hot key is on the key
    // that types its symbol in the active group, and moves when the group changes.
    void hotKeyFollowsTheActiveGroup() {
        QVERIFY(m_keyboard.useLayout(QStringLiteral("us,de")));
        QVERIFY(m_keyboard.lockGroup(1));
        const int usZ = m_keyboard.firstLevelKey(XK_z, 0);
        const int germanZ = m_keyboard.firstLevelKey(XK_z, 1);
        QVERIFY(usZ != 0 && germanZ != 0 && usZ != germanZ);
        QCOMPARE(m_keyboard.firstLevelKey(XK_y, 1), usZ);

        // Recorded in the German group: the German Z key is Z.
        auto pane = showPane();
        QVERIFY(pane);
        QVERIFY(pressIn(*pane, quickActionsRow, {XK_Control_L, XK_z}, 1));
        QTRY_VERIFY(!pane->row(quickActionsRow)->recorder()->isRecording());
        QCOMPARE(KeyShortcut::quickActions(), (KeyShortcut{6, ctrl}));
        QCOMPARE(m_keyboard.grabbedKeys(ControlMask), QList<int>{germanZ});

        QVERIFY(m_keyboard.lockGroup(0));
        QTRY_COMPARE(m_keyboard.grabbedKeys(ControlMask), QList<int>{usZ});
        int before = m_quickActions;
        QVERIFY(m_keyboard.press(keys({XK_Control_L, XK_z}, 0)));
        QTRY_COMPARE(m_quickActions, before + 1);

        // Back in the German group the key that types y there no longer fires Ctrl+Z.
        QVERIFY(m_keyboard.lockGroup(1));
        QTRY_COMPARE(m_keyboard.grabbedKeys(ControlMask), QList<int>{germanZ});
        before = m_quickActions;
        QVERIFY(m_keyboard.press(keys({XK_Control_L, XK_z}, 1)));
        QTRY_COMPARE(m_quickActions, before + 1);
        QVERIFY(m_hotkeys->isRegistered(HotkeyManager::Action::quickActions));
    }

    // A hot key whose symbol the active group has on no key waits for a group that has it; no
    // key of another group stands in for it.
    void hotKeyWaitsForAGroupWithItsKey() {
        QVERIFY(m_keyboard.useLayout(QStringLiteral("us,de")));
        QVERIFY(m_keyboard.lockGroup(0));
        const int umlaut = CarbonKeys::symbolKeyBase + XK_odiaeresis;
        m_hotkeys->registerHotkey(HotkeyManager::Action::quickActions, umlaut, ctrl);
        QCOMPARE(m_hotkeys->registrationFailure(HotkeyManager::Action::quickActions),
                 std::optional<int>(HotkeyManager::noKeyStatus));
        QCOMPARE(m_keyboard.grabbedKeys(ControlMask), QList<int>{});

        QVERIFY(m_keyboard.lockGroup(1));
        QTRY_VERIFY(m_hotkeys->isRegistered(HotkeyManager::Action::quickActions));
        QCOMPARE(m_keyboard.grabbedKeys(ControlMask), keys({XK_odiaeresis}, 1));
        const int before = m_quickActions;
        QVERIFY(m_keyboard.press(keys({XK_Control_L, XK_odiaeresis}, 1)));
        QTRY_COMPARE(m_quickActions, before + 1);

        QVERIFY(m_keyboard.lockGroup(0));
        QTRY_VERIFY(!m_hotkeys->isRegistered(HotkeyManager::Action::quickActions));
        QCOMPARE(m_keyboard.grabbedKeys(ControlMask), QList<int>{});
    }

    // A hot key that a layout change cost its key waits for it, registered; signing out releases
    // it with the others, and no later layout change grabs it while nobody is signed in.
    void hotKeyWaitingForItsKeyIsReleasedOnSignOut() {
        m_hotkeys->registerHotkey(HotkeyManager::Action::quickActions, 0, alt);
        // Alt on the key that is Q here and A on AZERTY, held by another application.
        const int key = m_keyboard.keycode(XK_q);
        QVERIFY(m_keyboard.grab(key, Mod1Mask));
        QVERIFY(m_keyboard.useLayout(QStringLiteral("fr")));
        QTRY_COMPARE(m_hotkeys->registrationFailure(HotkeyManager::Action::quickActions),
                     std::optional<int>(HotkeyManager::takenStatus));

        m_hotkeys->setHotkeysAllowed(false);
        m_keyboard.ungrab(key, Mod1Mask);
        X11Keymap watcher;
        QSignalSpy changed(&watcher, &X11Keymap::changed);
        QVERIFY(m_keyboard.useLayout(QStringLiteral("us")));
        QVERIFY(keyboardChangeHandled(changed));
        QCOMPARE(m_keyboard.grabbedKeys(Mod1Mask), QList<int>{});
        QVERIFY(!m_hotkeys->isRegistered(HotkeyManager::Action::quickActions));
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
