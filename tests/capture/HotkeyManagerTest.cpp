#include "FakeCapturePlatform.h"

#include "account/LogCapture.h"
#include "capture/HotkeyManager.h"
#include "models/CarbonKeys.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using Action = HotkeyManager::Action;

class HotkeyManagerTest : public QObject {
    Q_OBJECT

    struct Counts {
        int quickActions = 0;
        int floatingChat = 0;
        int history = 0;
        int taps = 0;
        void attach(HotkeyManager& manager) {
            manager.onQuickActionsTriggered = [this] { ++quickActions; };
            manager.onFloatingChatTriggered = [this] { ++floatingChat; };
            manager.onHistoryTriggered = [this] { ++history; };
            manager.onOptionKeyTapped = [this] { ++taps; };
        }
    };

private slots:
    void hotKeysFireTheirActionOnlyWhenSignedIn() {
        FakeDesktop desktop;
        HotkeyManager manager(desktop.platform());
        Counts counts;
        counts.attach(manager);
        manager.registerHotkey(Action::quickActions, 49, 2048);
        manager.registerHotkey(Action::floatingChat, 49, 2560);
        manager.registerHotkey(Action::history, 4, 2048 | 256 | 4096);
        QCOMPARE(desktop.hotkeys->grabs.size(), 3);
        QCOMPARE(desktop.hotkeys->grabs[2].keysym, 0x1000u + 49);
        QCOMPARE(desktop.hotkeys->grabs[2].modifiers, ModifierKey::option | ModifierKey::shift);
        QCOMPARE(desktop.hotkeys->grabs[3].modifiers,
                 ModifierKey::option | ModifierKey::command | ModifierKey::control);

        desktop.hotkeys->press(2);
        // The callback runs after the handler has returned.
        QCOMPARE(counts.floatingChat, 0);
        QTRY_COMPARE(counts.floatingChat, 1);
        desktop.hotkeys->press(3);
        QTRY_COMPARE(counts.history, 1);

        desktop.signedIn = false;
        QCOMPARE(manager.handleHotkeyEvent(1), HotkeyManager::eventNotHandledStatus);
        QVERIFY(nextTurn());
        QCOMPARE(counts.quickActions, 0);
        // Unknown identifiers do nothing.
        desktop.signedIn = true;
        QCOMPARE(manager.handleHotkeyEvent(7), 0);
        QVERIFY(nextTurn());
        QCOMPARE(counts.quickActions + counts.floatingChat + counts.history, 2);
    }

    void registeringAgainChangesOnlyWhatChanged() {
        FakeDesktop desktop;
        HotkeyManager manager(desktop.platform());
        manager.registerHotkey(Action::floatingChat, 49, 2560);
        manager.registerHotkey(Action::floatingChat, 49, 2560);
        QCOMPARE(desktop.hotkeys->grabCalls, 1);
        manager.registerHotkey(Action::floatingChat, 3, 2560);
        QCOMPARE(desktop.hotkeys->grabCalls, 2);
        QCOMPARE(desktop.hotkeys->grabs.size(), 1);
        QCOMPARE(desktop.hotkeys->grabs[2].keysym, 0x1000u + 3);
        manager.unregisterHotkey(Action::floatingChat);
        QVERIFY(desktop.hotkeys->grabs.isEmpty());
        QVERIFY(!manager.isRegistered(Action::floatingChat));
        // Released hot keys are grabbed again when asked for, the same shortcut too (signing out
        // and in again).
        manager.registerHotkey(Action::floatingChat, 3, 2560);
        QCOMPARE(desktop.hotkeys->grabCalls, 3);
        QVERIFY(manager.isRegistered(Action::floatingChat));
        manager.registerHotkey(Action::history, 4, 2048);
        manager.unregisterAllHotkeys();
        QVERIFY(desktop.hotkeys->grabs.isEmpty());
        manager.registerHotkey(Action::floatingChat, 3, 2560);
        manager.registerHotkey(Action::history, 4, 2048);
        QCOMPARE(desktop.hotkeys->grabCalls, 6);
        QCOMPARE(desktop.hotkeys->grabs.size(), 2);
    }

    // Which hot keys failed, and why, is published until a registration of theirs succeeds or
    // they are released.
    void failuresArePublished() {
        FakeDesktop desktop;
        HotkeyManager manager(desktop.platform());
        QSignalSpy changed(&manager, &HotkeyManager::failedHotkeysChanged);
        manager.registerHotkey(Action::history, 4, 2048);
        QCOMPARE(changed.count(), 0);
        desktop.hotkeys->nextStatus = HotkeyManager::takenStatus;
        manager.registerHotkey(Action::quickActions, 49, 2048);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(manager.registrationFailure(Action::quickActions),
                 std::optional<int>(HotkeyManager::takenStatus));
        QVERIFY(!manager.registrationFailure(Action::history));
        QCOMPARE(manager.property("failedHotkeys").toStringList(), QStringList{"quickActions"});

        // Another key that fails too: still failed, now for another reason.
        manager.registerHotkey(Action::quickActions, 999, 2048);
        QCOMPARE(manager.registrationFailure(Action::quickActions),
                 std::optional<int>(HotkeyManager::unusableKeyStatus));
        manager.registerHotkey(Action::floatingChat, 1, -1);
        QCOMPARE(manager.failedHotkeys(), (QStringList{"quickActions", "floatingChat"}));

        desktop.hotkeys->nextStatus = 0;
        changed.clear();
        manager.registerHotkey(Action::quickActions, 50, 2048);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!manager.registrationFailure(Action::quickActions));
        manager.unregisterHotkey(Action::floatingChat);
        QCOMPARE(changed.count(), 2);
        QVERIFY(manager.failedHotkeys().isEmpty());

        // A grab lost or won back when the keyboard layout moved its key.
        const quint32 id = HotkeyManager::hotkeyId(Action::quickActions);
        desktop.hotkeys->onRegrabbed(id, HotkeyManager::takenStatus);
        QVERIFY(!manager.isRegistered(Action::quickActions));
        QCOMPARE(manager.failedHotkeys(), QStringList{"quickActions"});
        desktop.hotkeys->onRegrabbed(id, 0);
        QVERIFY(manager.isRegistered(Action::quickActions));
        QVERIFY(manager.failedHotkeys().isEmpty());
    }

    // A hot key whose key the layout in use lacks (at registration or after a layout change)
    // stays with the platform, waiting for its key: it is not working, says why, and goes with
    // the others when they are released; while they are held back nothing of it comes back.
    void hotKeyWaitingForItsKeyGoesWithTheOthers() {
        FakeDesktop desktop;
        HotkeyManager manager(desktop.platform());
        const quint32 quickActions = HotkeyManager::hotkeyId(Action::quickActions);
        const quint32 history = HotkeyManager::hotkeyId(Action::history);
        manager.registerHotkey(Action::quickActions, 49, 2048);
        desktop.hotkeys->nextStatus = HotkeyRegistrar::noKeyStatus;
        manager.registerHotkey(Action::history, 4, 2048);
        desktop.hotkeys->nextStatus = 0;
        QVERIFY(desktop.hotkeys->grabs.contains(history));
        QVERIFY(!manager.isRegistered(Action::history));
        QCOMPARE(manager.registrationFailure(Action::history),
                 std::optional<int>(HotkeyManager::noKeyStatus));
        desktop.hotkeys->onRegrabbed(quickActions, HotkeyManager::takenStatus);
        QVERIFY(!manager.isRegistered(Action::quickActions));
        QCOMPARE(manager.failedHotkeys(), (QStringList{"quickActions", "history"}));
        desktop.hotkeys->onRegrabbed(history, 0);
        QVERIFY(manager.isRegistered(Action::history));

        // Signing out.
        manager.setHotkeysAllowed(false);
        QVERIFY(desktop.hotkeys->grabs.isEmpty());
        QVERIFY(manager.failedHotkeys().isEmpty());
        desktop.hotkeys->grabs.insert(quickActions, {0x1000 + 49, ModifierKey::option, 0, {}});
        desktop.hotkeys->onRegrabbed(quickActions, 0);
        QVERIFY(!manager.isRegistered(Action::quickActions));
        QVERIFY(desktop.hotkeys->grabs.isEmpty());
    }

    void failedRegistrationIsRememberedAndLeavesTheOthers_data() {
        QTest::addColumn<qint64>("keyCode");
        QTest::addColumn<qint64>("modifiers");
        QTest::addColumn<int>("status");
        QTest::newRow("held by another client") << qint64(49) << qint64(2048) << 10;
        QTest::newRow("no key for the code") << qint64(999) << qint64(2048) << 0;
        QTest::newRow("key code out of range") << qint64(1) << qint64(-1) << 0;
        QTest::newRow("modifiers out of range") << (qint64(1) << 33) << qint64(0) << 0;
    }
    void failedRegistrationIsRememberedAndLeavesTheOthers() {
        QFETCH(qint64, keyCode);
        QFETCH(qint64, modifiers);
        QFETCH(int, status);
        FakeDesktop desktop;
        HotkeyManager manager(desktop.platform());
        manager.registerHotkey(Action::history, 4, 2048);
        desktop.hotkeys->nextStatus = status;
        manager.registerHotkey(Action::quickActions, keyCode, modifiers);
        QVERIFY(!manager.isRegistered(Action::quickActions));
        QVERIFY(manager.isRegistered(Action::history));
        const int calls = desktop.hotkeys->grabCalls;
        manager.registerHotkey(Action::quickActions, keyCode, modifiers);
        QCOMPARE(desktop.hotkeys->grabCalls, calls);
        // A different combination is tried again.
        desktop.hotkeys->nextStatus = 0;
        manager.registerHotkey(Action::quickActions, 50, 2048);
        QVERIFY(manager.isRegistered(Action::quickActions));
    }

    // The log says why a hot key is not working, in words, with the key where it is missing; a
    // layout change that costs or returns the key says so once, and a change that only moves the
    // key says nothing.
    void failuresAreLoggedWithTheirReason_data() {
        QTest::addColumn<qint64>("keyCode");
        QTest::addColumn<qint64>("modifiers");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        const QString prefix = QStringLiteral("❌ Failed to register hotkey for quickActions: ");
        QTest::newRow("taken") << qint64(49) << qint64(2048) << HotkeyManager::takenStatus
                               << prefix + "taken by another application";
        QTest::newRow("no such key in the layout")
            << qint64(CarbonKeys::symbolKeyBase + 0xdf) << qint64(2048 | 256)
            << HotkeyManager::noKeyStatus << prefix + "no ß key in this keyboard layout";
        QTest::newRow("only with AltGr in the layout")
            << qint64(33) << qint64(256) << HotkeyManager::altGrKeyStatus
            << prefix + "[ only with AltGr in this keyboard layout";
        QTest::newRow("keys that switch the layout")
            << qint64(49) << qint64(2560) << HotkeyManager::layoutSwitchStatus
            << prefix + "its keys switch the keyboard layout";
        QTest::newRow("code of no key")
            << qint64(999) << qint64(2048) << 0 << prefix + "key code 999 names no key";
        QTest::newRow("code out of range")
            << (qint64(1) << 33) << qint64(0) << 0 << prefix + "key code or modifiers out of range";
        QTest::newRow("another X error") << qint64(4) << qint64(2048) << 2 << prefix + "X error 2";
    }
    void failuresAreLoggedWithTheirReason() {
        QFETCH(qint64, keyCode);
        QFETCH(qint64, modifiers);
        QFETCH(int, status);
        QFETCH(QString, line);
        FakeDesktop desktop;
        HotkeyManager manager(desktop.platform());
        LogCapture log;
        desktop.hotkeys->nextStatus = status;
        manager.registerHotkey(Action::quickActions, keyCode, modifiers);
        QCOMPARE(log.lines(), QStringList{line});
    }

    void layoutChangesAreLoggedWhenTheyCostOrReturnAKey() {
        FakeDesktop desktop;
        HotkeyManager manager(desktop.platform());
        manager.registerHotkey(Action::history, 4, 2048);
        const quint32 id = HotkeyManager::hotkeyId(Action::history);
        LogCapture log;
        desktop.hotkeys->onRegrabbed(id, 0);
        desktop.hotkeys->onRegrabbed(id, HotkeyManager::noKeyStatus);
        desktop.hotkeys->onRegrabbed(id, HotkeyManager::noKeyStatus);
        desktop.hotkeys->onRegrabbed(id, 0);
        QCOMPARE(log.lines(),
                 (QStringList{"❌ Failed to register hotkey for history: no H key in this keyboard "
                              "layout",
                              "✅ Registered hotkey for history"}));
    }

    // A modifier or a layout switch is no hot key's key (one stored from a press of Shift where
    // Alt+Shift switches the layout): nothing is grabbed, and every switch would fire it.
    void modifierOrLayoutSwitchIsNoKey_data() {
        QTest::addColumn<quint32>("keysym");
        QTest::addColumn<bool>("usable");
        QTest::newRow("Shift_L") << quint32(0xffe1) << false;
        QTest::newRow("Alt_L") << quint32(0xffe9) << false;
        QTest::newRow("Caps_Lock") << quint32(0xffe5) << false;
        QTest::newRow("Super_R") << quint32(0xffec) << false;
        QTest::newRow("ISO_Next_Group") << quint32(0xfe08) << false;
        QTest::newRow("ISO_Last_Group_Lock") << quint32(0xfe0f) << false;
        QTest::newRow("ISO_Level3_Shift") << quint32(0xfe03) << false;
        QTest::newRow("Mode_switch") << quint32(0xff7e) << false;
        QTest::newRow("ISO_Left_Tab is a key") << quint32(0xfe20) << true;
        QTest::newRow("Menu is a key") << quint32(0xff67) << true;
    }
    void modifierOrLayoutSwitchIsNoKey() {
        QFETCH(quint32, keysym);
        QFETCH(bool, usable);
        FakeDesktop desktop;
        HotkeyManager manager(desktop.platform());
        // Key code n stands for key symbol 0x1000 + n.
        manager.registerHotkey(Action::quickActions, qint64(keysym) - 0x1000, 2048);
        QCOMPARE(manager.isRegistered(Action::quickActions), usable);
        QCOMPARE(desktop.hotkeys->grabs.size(), usable ? 1 : 0);
        if (!usable)
            QCOMPARE(manager.registrationFailure(Action::quickActions),
                     std::optional<int>(HotkeyManager::unusableKeyStatus));
    }

    // A combination another application holds stays held, and is tried again every half minute
    // (shortened here) while one is taken, and when asked (the Shortcuts pane shown), until it
    // is ours; then the tries stop.
    void takenHotKeysAreTriedAgain() {
        FakeDesktop desktop;
        HotkeyManager manager(desktop.platform());
        manager.setTakenRetryInterval(10);
        const quint32 id = HotkeyManager::hotkeyId(Action::quickActions);
        desktop.hotkeys->nextStatus = HotkeyManager::takenStatus;
        manager.registerHotkey(Action::quickActions, 49, 2048);
        desktop.hotkeys->nextStatus = 0;
        QVERIFY(desktop.hotkeys->grabs.contains(id));
        QVERIFY(!manager.isRegistered(Action::quickActions));
        QTRY_VERIFY(desktop.hotkeys->retries >= 2);

        manager.setTakenRetryInterval(3600 * 1000);
        const int retries = desktop.hotkeys->retries;
        desktop.hotkeys->takenAreFree = true;
        manager.retryTakenHotkeys();
        QCOMPARE(desktop.hotkeys->retries, retries + 1);
        QVERIFY(manager.isRegistered(Action::quickActions));
        QVERIFY(manager.failedHotkeys().isEmpty());
        auto* timer = manager.findChild<QTimer*>();
        QVERIFY(timer);
        QVERIFY(!timer->isActive());
        // Nothing taken: nothing to try.
        manager.retryTakenHotkeys();
        QCOMPARE(desktop.hotkeys->retries, retries + 1);

        // A taken one that is released is no longer tried.
        desktop.hotkeys->takenAreFree = false;
        desktop.hotkeys->nextStatus = HotkeyManager::takenStatus;
        manager.registerHotkey(Action::history, 4, 2048);
        QVERIFY(timer->isActive());
        manager.unregisterHotkey(Action::history);
        QVERIFY(!timer->isActive());
        QVERIFY(!desktop.hotkeys->grabs.contains(HotkeyManager::hotkeyId(Action::history)));
    }

    // A combination whose keys switch the layout is held and publishes what switches it, until a
    // change of layout frees it.
    void layoutSwitchIsPublishedWithWhatSwitches() {
        FakeDesktop desktop;
        HotkeyManager manager(desktop.platform());
        QSignalSpy changed(&manager, &HotkeyManager::failedHotkeysChanged);
        desktop.hotkeys->nextStatus = HotkeyManager::layoutSwitchStatus;
        desktop.hotkeys->nextLayoutSwitch = {ModifierKey::option | ModifierKey::shift, false};
        manager.registerHotkey(Action::floatingChat, 49, 2560);
        const quint32 id = HotkeyManager::hotkeyId(Action::floatingChat);
        QVERIFY(desktop.hotkeys->grabs.contains(id));
        QVERIFY(!manager.isRegistered(Action::floatingChat));
        QCOMPARE(manager.registrationFailure(Action::floatingChat),
                 std::optional<int>(HotkeyManager::layoutSwitchStatus));
        QCOMPARE(manager.layoutSwitch(Action::floatingChat),
                 (HotkeyManager::LayoutSwitch{2048 | 512, false}));
        QCOMPARE(changed.count(), 1);

        // Another layout: now the key switches with them.
        desktop.hotkeys->grabs[id].layoutSwitch = {ModifierKey::option | ModifierKey::shift, true};
        desktop.hotkeys->onRegrabbed(id, HotkeyManager::layoutSwitchStatus);
        QCOMPARE(manager.layoutSwitch(Action::floatingChat),
                 (HotkeyManager::LayoutSwitch{2048 | 512, true}));
        QCOMPARE(changed.count(), 2);
        desktop.hotkeys->onRegrabbed(id, 0);
        QVERIFY(manager.isRegistered(Action::floatingChat));
        QCOMPARE(manager.layoutSwitch(Action::floatingChat), HotkeyManager::LayoutSwitch{});
    }

    void optionTap_data() {
        // Steps: "+o"/"-o" Option down/up, "+s"/"-s" Shift, "+c"/"-c" Ctrl (command), "k" another
        // key, "t<ms>" time passes.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("app");
        QTest::addColumn<int>("taps");
        const QString fm = QStringLiteral("nautilus");
        QTest::newRow("lone short tap") << QStringList{"+o", "t290", "-o"} << fm << 1;
        QTest::newRow("held 0.3 s") << QStringList{"+o", "t300", "-o"} << fm << 0;
        QTest::newRow("other application in front")
            << QStringList{"+o", "t50", "-o"} << "gedit" << 0;
        QTest::newRow("shift held around it, then a lone tap")
            << QStringList{"+s", "+o", "-o", "-s", "t10", "+o", "t50", "-o"} << fm << 1;
        QTest::newRow("command pressed during it")
            << QStringList{"+o", "+c", "-c", "t50", "-o"} << fm << 0;
        QTest::newRow("shift released before option")
            << QStringList{"+s", "+o", "-s", "t50", "-o"} << fm << 0;
        QTest::newRow("a key pressed during it") << QStringList{"+o", "k", "-o"} << fm << 0;
        QTest::newRow("two taps") << QStringList{"+o", "-o", "t500", "+o", "-o"} << fm << 2;
    }
    void optionTap() {
        QFETCH(QStringList, steps);
        QFETCH(QString, app);
        QFETCH(int, taps);
        FakeDesktop desktop;
        desktop.apps->set(app);
        HotkeyManager manager(desktop.platform());
        QVERIFY(manager.isOptionKeyMonitorActive());
        Counts counts;
        counts.attach(manager);
        ModifierKeys held;
        for (const QString& step : steps) {
            if (step.startsWith('t')) {
                desktop.now += step.mid(1).toLongLong();
                continue;
            }
            if (step == "k") {
                desktop.input->otherKey();
                continue;
            }
            const ModifierKey key = step[1] == 'o'   ? ModifierKey::option
                                    : step[1] == 's' ? ModifierKey::shift
                                                     : ModifierKey::command;
            held.setFlag(key, step[0] == '+');
            desktop.input->modifiers(held);
        }
        QVERIFY(nextTurn());
        QCOMPARE(counts.taps, taps);
    }

    void signedOutTapsAndUnavailableDesktop() {
        FakeDesktop desktop;
        desktop.apps->set("dolphin");
        desktop.signedIn = false;
        {
            HotkeyManager manager(desktop.platform());
            Counts counts;
            counts.attach(manager);
            desktop.input->modifiers(ModifierKey::option);
            desktop.input->modifiers({});
            QVERIFY(nextTurn());
            QCOMPARE(counts.taps, 0);
            manager.stopOptionKeyMonitor();
            QVERIFY(!manager.isOptionKeyMonitorActive());
        }
        desktop.availability = {false, QStringLiteral("no display")};
        HotkeyManager manager(desktop.platform());
        QVERIFY(!manager.isOptionKeyMonitorActive());
        QVERIFY(!desktop.input->running);
    }

    void actionNames() {
        for (const Action action : {Action::quickActions, Action::floatingChat, Action::history})
            QCOMPARE(HotkeyManager::actionFromString(HotkeyManager::toString(action)), action);
        QCOMPARE(HotkeyManager::hotkeyId(Action::history), 3u);
        QVERIFY(!HotkeyManager::actionFromString("chat"));
    }
};

QTEST_MAIN(HotkeyManagerTest)
#include "HotkeyManagerTest.moc"
