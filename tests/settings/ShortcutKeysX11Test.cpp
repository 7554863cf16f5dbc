// The Shortcuts pane and the global hot keys on a real X server (Xvfb), driven by xdotool and by
// presses of physical keys, over a table of the layouts xkeyboard-config ships and with two
// layouts switched by group: a recorded shortcut names the key that was pressed, not the
// character it typed with the modifiers held, and the hot key then fires from the same keys and
// from no other chord; a key of a group without Latin letters is recorded as its Latin key; a
// symbol the group in use does not type with the shortcut's modifiers waits for its key and its
// row says so; AltGr is never part of a shortcut, and the left Alt is Alt where the right one
// switches the layout; Shift alone never holds a key that types a character; a chat key never
// takes a key that types text; under every layout switch no modifier or switch key becomes a
// shortcut, a chord the switch takes is marked in its row, and one whose modifier it takes is
// refused in words while recording; a key fires the one of two hot keys whose symbol it types;
// the recorder holds the keyboard only while the user records (Escape, a click elsewhere or
// typing into another window ends it), and says when another application holds it; a
// combination that another client holds is marked in its row and tried again.
#include "account/LogCapture.h"
#include "capture/CapturePlatform.h"
#include "capture/HotkeyManager.h"
#include "capture/TestClient.h"
#include "models/CarbonKeys.h"
#include "models/KeyShortcut.h"
#include "models/SettingsStore.h"
#include "platform/KeyboardLayout.h"
#include "platform/Keysyms.h"
#include "platform/x11/X11Capabilities.h"
#include "platform/x11/X11Hotkeys.h"
#include "platform/x11/X11Keymap.h"
#include "settings/ShortcutChordReader.h"
#include "settings/ShortcutRecorderView.h"
#include "settings/ShortcutRow.h"
#include "settings/ShortcutsSettingsView.h"
#include "theme/ThemedLabel.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTestEventLoop>
#include <QTimer>

#include <memory>

// Xlib last: its macros collide with Qt names.
#include "support/XKeyboard.h"

namespace {
const QString quickActionsRow = QStringLiteral("Show Quick Actions");
const QString historyRow = QStringLiteral("Show Conversation History");
const QString submitRow = QStringLiteral("Submit Prompt");
constexpr int ctrl = CarbonKeys::commandMask;
constexpr int shift = CarbonKeys::shiftMask;
constexpr int alt = CarbonKeys::optionMask;

bool focus(QWidget* window) {
    return xdotool({"windowfocus", "--sync", QString::number(window->winId())});
}

// Clicks the pointer's first button at `point` of `widget`, as the user does. The server takes
// the move before the click; waiting for the move (--sync) would wait long where the pointer is
// there already.
bool clickAt(QWidget* widget, QPoint point) {
    const QPoint global = widget->mapToGlobal(point);
    return xdotool(
        {"mousemove", QString::number(global.x()), QString::number(global.y()), "click", "1"});
}

// A shortcut's key symbol with whether the shortcut holds Shift.
using SymbolAndShift = QPair<uint, bool>;

// What the shortcuts must do on the keyboard in use, stated from what Xlib says its keys type.
class Expected {
public:
    Expected(const XKeyboard::Typing& typing, int groups) : m_typing(typing), m_groups(groups) {
        for (int group = 0; group < groups; ++group) {
            bool latin = false;
            for (const int key : m_typing.keys())
                latin = latin || isLatinLetter(m_typing.typed(key, group));
            m_groupHasLatin.append(latin);
            if (latin && m_latinGroup < 0)
                m_latinGroup = group;
        }
    }

    // The symbol a key is known by in `group`: the digit on its first two levels (AZERTY types
    // them with Shift), otherwise what it types without modifiers, a capital Latin letter as the
    // small one.
    KeySym name(int key, int group) const {
        const KeySym first = m_typing.typed(key, group);
        const KeySym second = m_typing.typed(key, group, ShiftMask);
        if (isDigit(first))
            return first;
        if (isDigit(second))
            return second;
        if (first >= XK_A && first <= XK_Z)
            return first + (XK_a - XK_A);
        return first;
    }

    // What a press of the key in `group` is recorded as: in a group without Latin letters, the
    // name the key has in the first group with them, where that is a character; else its name
    // there, or, where that is a character of another script than Latin, the name the key has
    // in the first other group where it is not.
    KeySym recorded(int key, int group) const {
        const KeySym own = name(key, group);
        if (m_latinGroup >= 0 && !m_groupHasLatin[group]) {
            const KeySym latin = name(key, m_latinGroup);
            return Keysyms::character(quint32(latin)) != 0 ? latin : own;
        }
        if (!isOfAnotherScript(own))
            return own;
        for (int other = 0; other < m_groups; ++other) {
            const KeySym latin = name(key, other);
            if (other != group && Keysyms::character(quint32(latin)) != 0 &&
                !isOfAnotherScript(latin))
                return latin;
        }
        return own;
    }

    // The keys whose press is recorded as a printable character in `group`.
    QList<int> printableKeys(int group) const {
        QList<int> keys;
        for (const int key : m_typing.keys()) {
            const KeySym sym = name(key, group);
            // Keypad keys are shown by name ("Keypad +").
            const bool character = sym < 0xff00 || (sym >= 0x1000000 && sym <= 0x110ffff);
            const char32_t ucs = Keysyms::character(quint32(sym));
            if (character && ucs != 0 && QChar::isPrint(ucs) && !QChar::isSpace(ucs))
                keys.append(key);
        }
        return keys;
    }

    // The keys a shortcut on `sym` fires from while `group` is in use: those of that group that
    // type it without modifiers, are known by it, type it with Shift when the shortcut holds
    // Shift, or are recorded as it; on a keyboard without any Latin letters, a Latin letter's key
    // of the US layout; else none (the key that types it in another group types something else
    // in this one).
    QList<int> keys(KeySym sym, bool withShift, int group) const {
        QList<int> found;
        for (const int key : m_typing.keys()) {
            if (m_typing.typed(key, group) == sym || name(key, group) == sym ||
                (withShift && m_typing.typed(key, group, ShiftMask) == sym) ||
                recorded(key, group) == sym)
                found.append(key);
        }
        if (found.isEmpty() && m_latinGroup < 0 && isLatinLetter(sym)) {
            static const char* const usLetters[] = {
                "AC01", "AB05", "AB03", "AC03", "AD03", "AC04", "AC05", "AC06", "AD08",
                "AC07", "AC08", "AC09", "AB07", "AB06", "AD09", "AD10", "AD01", "AD04",
                "AC02", "AD05", "AD07", "AB04", "AD02", "AB02", "AD06", "AB01"};
            found.append(m_typing.keyNamed(usLetters[sym - XK_a]));
        }
        return found;
    }

    // A printable key of `group` that types something with AltGr; 0 for none.
    int keyWithThirdLevel(int group) const {
        for (const int key : printableKeys(group)) {
            if (m_typing.hasThirdLevel(key, group))
                return key;
        }
        return 0;
    }

private:
    static bool isDigit(KeySym sym) { return sym >= XK_0 && sym <= XK_9; }
    static bool isLatinLetter(KeySym sym) { return sym >= XK_a && sym <= XK_z; }
    // A character of one script other than Latin; digits and punctuation that scripts share are
    // none.
    static bool isOfAnotherScript(KeySym sym) {
        const char32_t ucs = Keysyms::character(quint32(sym));
        if (ucs == 0 || (sym >= 0xfe50 && sym <= 0xfe8f)) // dead keys carry Latin accents
            return false;
        const QChar::Script script = QChar::script(ucs);
        return script != QChar::Script_Latin && script != QChar::Script_Common &&
               script != QChar::Script_Inherited && script != QChar::Script_Unknown;
    }

    const XKeyboard::Typing& m_typing;
    int m_groups;
    QList<bool> m_groupHasLatin;
    int m_latinGroup = -1;
};

// Reads every key pressed into it as the shortcut recorder does.
class KeyCollector : public QWidget {
public:
    struct Press {
        int keycode = 0;
        std::optional<KeyShortcut> shortcut;
    };
    QList<Press> presses;

    KeyCollector() { setFocusPolicy(Qt::StrongFocus); }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
            return;
        default:
            presses.append({int(event->nativeScanCode()), KeyShortcut::fromKeyEvent(*event)});
        }
    }
};

QList<int> sorted(QList<int> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
}

QList<int> sorted(const std::vector<int>& keys) {
    return sorted(QList<int>(keys.begin(), keys.end()));
}

QList<int> sorted(const std::vector<quint32>& keys) {
    QList<int> list;
    for (const quint32 key : keys)
        list.append(int(key));
    return sorted(list);
}
} // namespace

class ShortcutKeysX11Test : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    XKeyboard m_keyboard;
    std::unique_ptr<HotkeyManager> m_hotkeys;
    // The grabs behind m_hotkeys.
    std::shared_ptr<X11Hotkeys> m_grabs;
    int m_quickActions = 0;
    int m_floatingChat = 0;
    int m_history = 0;
    // What the layouts of the table recorded so far.
    QSet<SymbolAndShift> m_recordedOnOtherLayouts;

signals:
    // A hot key fired.
    void fired();

private:
    // A pane on screen with the keyboard focus.
    std::unique_ptr<ShortcutsSettingsView> showPane() {
        auto pane = std::make_unique<ShortcutsSettingsView>();
        pane->resize(640, 720);
        pane->show();
        if (!waitExposed(pane.get()) || !focus(pane.get()))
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
        return QTest::qWaitFor([&] { return !recorder->isRecording(); }, Patience::processMs);
    }

    // Starts recording in row `title` and presses the physical keys that type `keysyms` without
    // modifiers in layout group `group`, together.
    bool pressIn(ShortcutsSettingsView& pane, const QString& title, const QList<uint>& keysyms,
                 int group = 0) {
        pane.row(title)->recorder()->startRecording();
        return m_keyboard.press(keys(keysyms, group));
    }

    // The keys with the XKB names `names` ("LCTL", "AC08").
    QList<int> keysNamed(const QByteArrayList& names) const {
        QList<int> keycodes;
        for (const QByteArray& name : names)
            keycodes.append(m_keyboard.keyNamed(name.constData()));
        return keycodes;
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
               QTest::qWaitFor([&] { return m_floatingChat > before; }, Patience::processMs);
    }

    // Presses `keycodes` and waits until `count` has grown by one.
    bool pressFires(const QList<int>& keycodes, const int& count) {
        const int before = count;
        QSignalSpy spy(this, &ShortcutKeysX11Test::fired);
        if (!m_keyboard.press(keycodes))
            return false;
        while (count == before) {
            if (!spy.wait(Patience::processMs))
                return false;
        }
        return count == before + 1;
    }

    // Starts recording in `recorder`, presses `keycodes` and waits until the recorder took them
    // (true) or refused them (false).
    bool recordPress(ShortcutRecorderView* recorder, const QList<int>& keycodes) {
        recorder->startRecording();
        bool refused = false;
        QTestEventLoop loop;
        const QMetaObject::Connection refusal =
            connect(recorder, &ShortcutRecorderView::refused, &loop, [&] {
                refused = true;
                loop.exitLoop();
            });
        const QMetaObject::Connection stop = connect(
            recorder, &ShortcutRecorderView::recordingChanged, &loop, &QTestEventLoop::exitLoop);
        bool pressed = m_keyboard.press(keycodes);
        while (pressed && !refused && recorder->isRecording()) {
            loop.enterLoop(20);
            pressed = !loop.timeout();
        }
        disconnect(refusal);
        disconnect(stop);
        return pressed && !refused;
    }

    // Locks layout group `group`, as a layout switcher does, and waits until this process has
    // moved its grabs to it.
    bool useGroup(int group) {
        if (m_keyboard.activeGroup() == group)
            return true;
        X11Keymap watcher;
        QSignalSpy changed(&watcher, &X11Keymap::changed);
        return m_keyboard.lockGroup(group) && keyboardChangeHandled(changed);
    }

    // Runs what this process queued on a change of the X keyboard that it has been told of since
    // `spy` started.
    static bool keyboardChangeHandled(QSignalSpy& spy) {
        if (spy.isEmpty() && !spy.wait(Patience::processMs))
            return false;
        bool ran = false;
        QTimer::singleShot(0, [&ran] { ran = true; });
        return QTest::qWaitFor([&ran] { return ran; }, Patience::eventMs);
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
        m_grabs = std::dynamic_pointer_cast<X11Hotkeys>(platform.hotkeys);
        QVERIFY(m_grabs);
        m_hotkeys = std::make_unique<HotkeyManager>(std::move(platform));
        m_hotkeys->onQuickActionsTriggered = [this] {
            ++m_quickActions;
            emit fired();
        };
        m_hotkeys->onFloatingChatTriggered = [this] {
            ++m_floatingChat;
            emit fired();
        };
        m_hotkeys->onHistoryTriggered = [this] {
            ++m_history;
            emit fired();
        };
        HotkeyManager::setShared(m_hotkeys.get());
    }

    void cleanupTestCase() {
        HotkeyManager::setShared(nullptr);
        m_hotkeys.reset();
        m_grabs.reset();
    }

    void init() {
        // Every case starts from a hot key that none of them records: Ctrl+F7.
        const KeyShortcut start{98, ctrl};
        start.save(KeyShortcut::quickActionsSaved);
        m_hotkeys->registerHotkey(HotkeyManager::Action::quickActions, start.keyCode,
                                  start.modifiers);
        QVERIFY(m_hotkeys->isRegistered(HotkeyManager::Action::quickActions));
        // A hot key that the cases press to know that the presses before it were handled. Grabbed
        // anew: the layout the last case left may have kept it from its key.
        m_hotkeys->unregisterHotkey(HotkeyManager::Action::floatingChat);
        m_hotkeys->registerHotkey(HotkeyManager::Action::floatingChat, 100,
                                  CarbonKeys::controlMask);
        QVERIFY(m_hotkeys->isRegistered(HotkeyManager::Action::floatingChat));
    }

    void cleanup() {
        QVERIFY(m_keyboard.useLayout(QStringLiteral("us")));
        QVERIFY(m_keyboard.lockGroup(0));
        m_hotkeys->setHotkeysAllowed(true);
    }

    // The layouts that xkeyboard-config ships for the Latin, Cyrillic, Greek, Hebrew, Arabic,
    // Persian, Thai, Japanese and Korean keyboards, each alone and the non-Latin ones also as the
    // second group beside US, as their users keep them. In every group: the default hot keys fire;
    // every key that types a character, recorded with Ctrl and with Ctrl+Shift, is shown by that
    // character and grabbed on exactly the keys that type it with those modifiers (a sample of
    // them pressed); a chord with AltGr is refused and fires nothing; and a shortcut recorded on
    // an earlier layout of the table is grabbed only on keys that type it here, or on none.
    void everyLayout_data() {
        QTest::addColumn<QString>("layout");
        const QStringList latin = {"us", "gb", "de", "fr", "es", "it", "pt", "br",
                                   "ch", "be", "nl", "se", "no", "dk", "fi", "pl",
                                   "cz", "sk", "hu", "tr", "jp", "kr"};
        const QStringList others = {"ru", "ua", "by", "bg", "rs", "gr", "il", "ara", "ir", "th"};
        for (const QString& layout : latin + others)
            QTest::newRow(qPrintable(layout)) << layout;
        for (const QString& layout : others)
            QTest::newRow(qPrintable("us," + layout)) << "us," + layout;
    }
    void everyLayout() {
        QFETCH(QString, layout);
        QVERIFY(m_keyboard.useLayout(layout));
        const XKeyboard::Typing typing = m_keyboard.typing();
        QVERIFY(typing.isValid());
        const int groups = int(layout.count(QLatin1Char(',')) + 1);
        QCOMPARE(typing.groups(), groups);
        const Expected expected(typing, groups);
        const int ctrlKey = m_keyboard.firstLevelKey(XK_Control_L);
        const int shiftKey = m_keyboard.firstLevelKey(XK_Shift_L);
        const int altKey = m_keyboard.firstLevelKey(XK_Alt_L);
        const int altGrKey = m_keyboard.firstLevelKey(XK_ISO_Level3_Shift);
        const int space = m_keyboard.firstLevelKey(XK_space);
        const quint32 quickActions = HotkeyManager::hotkeyId(HotkeyManager::Action::quickActions);
        const quint32 history = HotkeyManager::hotkeyId(HotkeyManager::Action::history);
        const QList<int> spaceKeys{space};

        // The defaults: Alt+Space, Shift+Alt+Space, Alt+H.
        KeyShortcut::resetToDefaults();
        const std::pair<HotkeyManager::Action, KeyShortcut> defaults[] = {
            {HotkeyManager::Action::quickActions, KeyShortcut::quickActions()},
            {HotkeyManager::Action::floatingChat, KeyShortcut::floatingChat()},
            {HotkeyManager::Action::history, KeyShortcut::history()}};
        for (const auto& [action, shortcut] : defaults)
            m_hotkeys->registerHotkey(action, shortcut.keyCode, shortcut.modifiers);
        for (int group = 0; group < groups; ++group) {
            QVERIFY(useGroup(group));
            const QList<int> hKeys = expected.keys(XK_h, false, group);
            QCOMPARE(hKeys.size(), 1);
            QCOMPARE(expected.keys(XK_space, false, group), spaceKeys);
            QCOMPARE(sorted(m_grabs->keycodes(history)), hKeys);
            QCOMPARE(sorted(m_grabs->keycodes(quickActions)), spaceKeys);
            // The server holds what the grabs say, and nothing else with Alt (asked once: it
            // probes every key).
            if (group == groups - 1)
                QCOMPARE(m_keyboard.grabbedKeys(Mod1Mask), sorted(hKeys + spaceKeys));
            QVERIFY(pressFires({altKey, space}, m_quickActions));
            QVERIFY(pressFires({shiftKey, altKey, space}, m_floatingChat));
            QVERIFY(pressFires({altKey, hKeys.first()}, m_history));
        }
        m_hotkeys->unregisterAllHotkeys();

        // Every key is read as the recorder reads it, all of a group's at once (an application
        // takes each wake-up's keys together); a sample of them goes through the recorder itself.
        KeyCollector window;
        auto* recorder = new ShortcutRecorderView(KeyShortcut::quickActionsSaved,
                                                  HotkeyManager::Action::quickActions, &window);
        QSignalSpy refusals(recorder, &ShortcutRecorderView::refused);
        window.resize(320, 80);
        window.show();
        QVERIFY(waitExposed(&window));
        QVERIFY(focus(&window));
        QSet<SymbolAndShift> recordedHere;
        int sample = 0;
        for (int group = 0; group < groups; ++group) {
            QVERIFY(useGroup(group));
            const QList<int> printable = expected.printableKeys(group);
            window.presses.clear();
            for (const bool withShift : {false, true}) {
                for (const int key : printable) {
                    QVERIFY(m_keyboard.press(withShift ? QList<int>{ctrlKey, shiftKey, key}
                                                       : QList<int>{ctrlKey, key}));
                }
            }
            QVERIFY(QTest::qWaitFor([&] { return window.presses.size() >= 2 * printable.size(); },
                                    60000));
            QCOMPARE(window.presses.size(), 2 * printable.size());
            QHash<QString, uint> shownSymbols;
            for (int i = 0; i < window.presses.size(); ++i) {
                const int key = printable[i % printable.size()];
                const bool withShift = i >= printable.size();
                const QList<int> chord =
                    withShift ? QList<int>{ctrlKey, shiftKey, key} : QList<int>{ctrlKey, key};
                const KeySym symbol = expected.recorded(key, group);
                const QString what = QStringLiteral("group %1, %2 on key %3")
                                         .arg(group)
                                         .arg(QString::fromLatin1(XKeysymToString(symbol)))
                                         .arg(key);
                QCOMPARE(window.presses[i].keycode, key);
                const std::optional<KeyShortcut> shortcut = window.presses[i].shortcut;
                QVERIFY2(shortcut, qPrintable(what));
                QCOMPARE(shortcut->modifiers, withShift ? ctrl | shift : ctrl);
                QVERIFY2(CarbonKeys::keysym(shortcut->keyCode) ==
                             std::optional<unsigned long>(symbol),
                         qPrintable(what + ": " + shortcut->displayString()));
                // Shown by its character, and by no other key's.
                const QString prefix =
                    withShift ? QStringLiteral("Ctrl+Shift+") : QStringLiteral("Ctrl+");
                const QString shown = shortcut->displayString();
                const char32_t ucs = Keysyms::character(quint32(symbol));
                QVERIFY2(shown.startsWith(prefix) &&
                             shown.mid(prefix.size())
                                     .compare(QString::fromUcs4(&ucs, 1), Qt::CaseInsensitive) == 0,
                         qPrintable(what + ": " + shown));
                QVERIFY2(shownSymbols.value(shown, uint(symbol)) == uint(symbol),
                         qPrintable(what + ": " + shown));
                shownSymbols.insert(shown, uint(symbol));
                // Grabbed on the keys that type it with these modifiers, the pressed one too.
                const QList<int> keys = expected.keys(symbol, withShift, group);
                QVERIFY2(keys.contains(key), qPrintable(what));
                m_hotkeys->registerHotkey(HotkeyManager::Action::quickActions, shortcut->keyCode,
                                          shortcut->modifiers);
                QVERIFY2(m_hotkeys->isRegistered(HotkeyManager::Action::quickActions),
                         qPrintable(what));
                QCOMPARE(sorted(m_grabs->keycodes(quickActions)), keys);
                if (sample++ % 11 == 0) {
                    // The recorder takes the same keys as the same shortcut, which then fires.
                    m_hotkeys->unregisterHotkey(HotkeyManager::Action::quickActions);
                    QVERIFY2(recordPress(recorder, chord), qPrintable(what));
                    QCOMPARE(KeyShortcut::quickActions(), *shortcut);
                    QCOMPARE(recorder->text(), shown);
                    QCOMPARE(sorted(m_grabs->keycodes(quickActions)), keys);
                    QVERIFY2(pressFires(chord, m_quickActions), qPrintable(what));
                }
                // Released, so that it cannot take the keys pressed next.
                m_hotkeys->unregisterHotkey(HotkeyManager::Action::quickActions);
                recordedHere.insert({uint(symbol), withShift});
            }

            // AltGr picks another symbol of the key: refused, and no hot key without it fires.
            const int thirdLevel = expected.keyWithThirdLevel(group);
            if (altGrKey != 0 && thirdLevel != 0) {
                QVERIFY(recordPress(recorder, {ctrlKey, thirdLevel}));
                const KeyShortcut withoutAltGr = KeyShortcut::quickActions();
                refusals.clear();
                QVERIFY(!recordPress(recorder, {ctrlKey, altGrKey, thirdLevel}));
                QCOMPARE(refusals.size(), 1);
                QCOMPARE(refusals.first().first().toString(), ShortcutChordReader::altGrText);
                QVERIFY(recorder->isRecording());
                recorder->stopRecording();
                QCOMPARE(KeyShortcut::quickActions(), withoutAltGr);
                const int fired = m_quickActions;
                QVERIFY(m_keyboard.press({ctrlKey, altGrKey, thirdLevel}));
                QVERIFY(pressFires({ctrlKey, thirdLevel}, m_quickActions));
                QCOMPARE(m_quickActions, fired + 1);
            }
            m_hotkeys->unregisterHotkey(HotkeyManager::Action::quickActions);

            // The shortcuts of the layouts before: on the keys that type them here, or none.
            X11Keymap keymap;
            for (const SymbolAndShift& shortcut : std::as_const(m_recordedOnOtherLayouts)) {
                QCOMPARE(sorted(keymap.keycodes(shortcut.first,
                                                ControlMask | (shortcut.second ? ShiftMask : 0))),
                         expected.keys(shortcut.first, shortcut.second, group));
            }
        }
        m_recordedOnOtherLayouts.unite(recordedHere);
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
        QCOMPARE(row->messageLabel()->plainText(),
                 ShortcutRow::refusalText(ShortcutChordReader::altGrText));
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
        const int historyBefore = m_history;
        QVERIFY(m_keyboard.press(keys({XK_Control_L, XK_q, XK_ISO_Level3_Shift, XK_w})));
        QVERIFY(pressesHandled());
        m_hotkeys->unregisterHotkey(HotkeyManager::Action::history);
        QCOMPARE(m_quickActions, before + 1);
        QCOMPARE(m_history, historyBefore);
    }

    // The chat keys are read while the user types: a key that types text (without Ctrl, Alt or
    // Super, or with AltGr) is refused; Return and the like are not; Escape cancels.
    void chatKeyNeverTypesText_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QList<uint>>("keysyms");
        QTest::addColumn<QString>("refusal"); // empty: taken
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("mask");
        const QString text = ShortcutChordReader::typesTextText;
        QTest::newRow("German AltGr+Q types @") << "de" << QList<uint>{XK_ISO_Level3_Shift, XK_q}
                                                << ShortcutChordReader::altGrText << 0 << 0;
        QTest::newRow("Q") << "de" << QList<uint>{XK_q} << text << 0 << 0;
        QTest::newRow("Shift+Q") << "us" << QList<uint>{XK_Shift_L, XK_q} << text << 0 << 0;
        QTest::newRow("German O umlaut") << "de" << QList<uint>{XK_odiaeresis} << text << 0 << 0;
        QTest::newRow("French dead circumflex")
            << "fr" << QList<uint>{XK_dead_circumflex} << text << 0 << 0;
        QTest::newRow("Space") << "us" << QList<uint>{XK_space} << text << 0 << 0;
        QTest::newRow("Shift+Return")
            << "de" << QList<uint>{XK_Shift_L, XK_Return} << QString() << 36 << shift;
        // A bare Escape ends the recording and keeps the key.
        QTest::newRow("Escape") << "us" << QList<uint>{XK_Escape} << QString() << 36 << 0;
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
        QCOMPARE(row->messageLabel()->plainText(), ShortcutRow::refusalText(refusal));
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

    // A hot key fires in a group from the keys that type its symbol there with its modifiers or
    // are recorded as it. Where the group in use has none (it types the symbol only with a
    // modifier the chord does not hold, or not at all), the key that types it in the other group
    // types something else here and stands in for nothing: the hot key waits for its key, and
    // its row and the log say so, the log once. Recorded through the History row in one group of
    // two switched with Caps Lock, looked at in the other.
    void hotKeyInEachGroup_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("recordedIn");
        QTest::addColumn<QByteArray>("key"); // pressed with Ctrl+Alt
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArrayList>("keysInTheOther"); // empty: none, the row says so
        // The Russian group types "/" on the key beside the left Shift, and records the US "/"
        // key as "/" (it types "." there).
        QTest::newRow("us,ru: / in the Russian group")
            << "us,ru" << 0 << QByteArray("AB10") << "/" << QByteArrayList{"AB10", "LSGT"};
        QTest::newRow("us,de: / is Shift+7 in the German group")
            << "us,de" << 0 << QByteArray("AB10") << "/" << QByteArrayList{};
        QTest::newRow("us,de: no Ö in the US group")
            << "us,de" << 1 << QByteArray("AC10") << "Ö" << QByteArrayList{};
        QTest::newRow("us,de: no ß in the US group")
            << "us,de" << 1 << QByteArray("AE11") << "ß" << QByteArrayList{};
    }
    void hotKeyInEachGroup() {
        QFETCH(QString, layout);
        QFETCH(int, recordedIn);
        QFETCH(QByteArray, key);
        QFETCH(QString, shown);
        QFETCH(QByteArrayList, keysInTheOther);
        const HotkeyManager::Action history = HotkeyManager::Action::history;
        QVERIFY(m_keyboard.useLayout(layout, QStringLiteral("grp:caps_toggle")));
        QVERIFY(useGroup(recordedIn));
        auto pane = showPane();
        QVERIFY(pane);
        ShortcutRow* row = pane->row(historyRow);
        const QList<int> chord{m_keyboard.keyNamed("LCTL"), m_keyboard.keyNamed("LALT"),
                               m_keyboard.keyNamed(key.constData())};
        QVERIFY2(recordPress(row->recorder(), chord), qPrintable(row->messageLabel()->plainText()));
        QCOMPARE(row->recorder()->text(), QStringLiteral("Ctrl+Alt+") + shown);
        QVERIFY(pressFires(chord, m_history));

        LogCapture log;
        const QString failure = QStringLiteral("❌ Failed to register hotkey for history: ") +
                                HotkeyManager::failureReason(HotkeyManager::noKeyStatus,
                                                             KeyShortcut::history().keyCode);
        const int other = 1 - recordedIn;
        QVERIFY(useGroup(other));
        const QList<int> keysThere = keysNamed(keysInTheOther);
        const quint32 id = HotkeyManager::hotkeyId(history);
        QCOMPARE(sorted(m_grabs->keycodes(id)), sorted(keysThere));
        if (keysThere.isEmpty()) {
            QCOMPARE(m_hotkeys->registrationFailure(history),
                     std::optional<int>(HotkeyManager::noKeyStatus));
            QVERIFY(row->failureLabel()->isVisible());
            QCOMPARE(row->failureLabel()->plainText(), ShortcutRow::noKeyText.arg(shown));
            const int fired = m_history;
            QVERIFY(m_keyboard.press(chord));
            QVERIFY(pressesHandled());
            QCOMPARE(m_history, fired);
            // Looked at again (the pane shown again tries what failed), it is said once.
            pane->hide();
            pane->show();
            QCOMPARE(log.count(failure), 1);
        } else {
            QVERIFY(!row->failureLabel()->isVisible());
            for (const int there : keysThere) {
                QVERIFY(pressFires({chord[0], chord[1], there}, m_history));
            }
            QCOMPARE(log.count(failure), 0);
        }

        QVERIFY(useGroup(recordedIn));
        QVERIFY(!row->failureLabel()->isVisible());
        QVERIFY(pressFires(chord, m_history));
        m_hotkeys->unregisterHotkey(history);
    }

    // A key types one symbol in a group, so of two hot keys that reach one key (one types its
    // symbol there, the other records as it), the one it types fires; the other looks for
    // another key (the Russian group types "/" on the key beside Shift) or says it has none
    // here, and gets the key back when the first goes, where the group records the key as its
    // symbol. In each group of us,ru and us,de.
    void twoHotKeysOnOneKey_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("group");
        QTest::addColumn<uint>("first");  // quick actions
        QTest::addColumn<uint>("second"); // history
        QTest::addColumn<int>("mask");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("firstFires");
        QTest::addColumn<QByteArray>("otherKey");    // empty: the other has no key here
        QTest::addColumn<bool>("keyGoesToTheOther"); // once the first goes
        QTest::newRow("us,ru Russian group: . and /")
            << "us,ru" << 1 << uint(XK_period) << uint(XK_slash) << (ctrl | alt)
            << QByteArray("AB10") << true << QByteArray("LSGT") << true;
        QTest::newRow("us,ru US group: . and /")
            << "us,ru" << 0 << uint(XK_period) << uint(XK_slash) << (ctrl | alt)
            << QByteArray("AB10") << false << QByteArray("AB09") << true;
        QTest::newRow("us,ru Russian group: H and Р")
            << "us,ru" << 1 << uint(XK_h) << uint(XK_Cyrillic_er) << alt << QByteArray("AC06")
            << false << QByteArray() << true;
        QTest::newRow("us,ru US group: H and Р")
            << "us,ru" << 0 << uint(XK_h) << uint(XK_Cyrillic_er) << alt << QByteArray("AC06")
            << true << QByteArray() << false;
        QTest::newRow("us,de US group: ; and Ö")
            << "us,de" << 0 << uint(XK_semicolon) << uint(XK_odiaeresis) << (ctrl | alt)
            << QByteArray("AC10") << true << QByteArray() << false;
        QTest::newRow("us,de German group: ; and Ö")
            << "us,de" << 1 << uint(XK_semicolon) << uint(XK_odiaeresis) << (ctrl | alt)
            << QByteArray("AC10") << false << QByteArray() << false;
    }
    void twoHotKeysOnOneKey() {
        QFETCH(QString, layout);
        QFETCH(int, group);
        QFETCH(uint, first);
        QFETCH(uint, second);
        QFETCH(int, mask);
        QFETCH(QByteArray, key);
        QFETCH(bool, firstFires);
        QFETCH(QByteArray, otherKey);
        QFETCH(bool, keyGoesToTheOther);
        using Action = HotkeyManager::Action;
        QVERIFY(m_keyboard.useLayout(layout));
        QVERIFY(useGroup(group));
        const KeyShortcut firstShortcut{*CarbonKeys::carbonCodeForKeysym(first), mask};
        const KeyShortcut secondShortcut{*CarbonKeys::carbonCodeForKeysym(second), mask};
        firstShortcut.save(KeyShortcut::quickActionsSaved);
        secondShortcut.save(KeyShortcut::historySaved);
        m_hotkeys->registerHotkey(Action::quickActions, firstShortcut.keyCode, mask);
        m_hotkeys->registerHotkey(Action::history, secondShortcut.keyCode, mask);
        const Action firing = firstFires ? Action::quickActions : Action::history;
        const Action other = firstFires ? Action::history : Action::quickActions;
        int& fired = firstFires ? m_quickActions : m_history;
        int& otherFired = firstFires ? m_history : m_quickActions;
        QList<int> held;
        if (mask & ctrl)
            held.append(m_keyboard.keyNamed("LCTL"));
        if (mask & alt)
            held.append(m_keyboard.keyNamed("LALT"));
        const int pressed = m_keyboard.keyNamed(key.constData());

        // The other's row says why it does not work here.
        auto pane = showPane();
        QVERIFY(pane);
        ShortcutRow* otherRow =
            pane->row(firstFires ? QStringLiteral("Show Conversation History") : quickActionsRow);
        if (otherKey.isEmpty()) {
            QTRY_COMPARE(m_hotkeys->registrationFailure(other),
                         std::optional<int>(HotkeyManager::noKeyStatus));
            QVERIFY(otherRow->failureLabel()->isVisible());
            QCOMPARE(otherRow->failureLabel()->plainText(),
                     ShortcutRow::noKeyText.arg(KeyShortcut::keyName(
                         (firstFires ? secondShortcut : firstShortcut).keyCode)));
        } else {
            QTRY_VERIFY(m_hotkeys->isRegistered(other));
            QCOMPARE(sorted(m_grabs->keycodes(HotkeyManager::hotkeyId(other))),
                     QList<int>{m_keyboard.keyNamed(otherKey.constData())});
            QVERIFY(!otherRow->failureLabel()->isVisible());
        }
        QVERIFY(m_hotkeys->isRegistered(firing));
        const int otherBefore = otherFired;
        QVERIFY(pressFires(held + QList<int>{pressed}, fired));
        QVERIFY(pressesHandled());
        QCOMPARE(otherFired, otherBefore);
        if (!otherKey.isEmpty())
            QVERIFY(pressFires(held + QList<int>{m_keyboard.keyNamed(otherKey.constData())},
                               otherFired));

        // Once the one it types goes, the key is the other's where it records as the other's
        // symbol; where it only types the other's symbol in another group, it stays no one's.
        m_hotkeys->unregisterHotkey(firing);
        if (keyGoesToTheOther) {
            QTRY_VERIFY(m_hotkeys->isRegistered(other));
            QVERIFY(!otherRow->failureLabel()->isVisible());
            if (otherKey.isEmpty())
                QVERIFY(pressFires(held + QList<int>{pressed}, otherFired));
        } else {
            QVERIFY(pressesHandled());
            QCOMPARE(m_hotkeys->registrationFailure(other),
                     std::optional<int>(HotkeyManager::noKeyStatus));
            QVERIFY(otherRow->failureLabel()->isVisible());
            QVERIFY(m_keyboard.press(held + QList<int>{pressed}));
            QVERIFY(pressesHandled());
            QCOMPARE(otherFired, otherBefore);
        }
        m_hotkeys->unregisterHotkey(other);
    }

    // A combination that fails because another application holds one of its keys leaves the keys
    // of our other hot keys grabbed: on US keys Ctrl+Shift+< is on the "<" key and on the comma
    // key (which types "<" with Shift), where Ctrl+Shift+, is.
    void failedGrabLeavesTheOthersKeys() {
        const int comma = m_keyboard.keyNamed("AB08");
        const int less = m_keyboard.keyNamed("LSGT");
        const QList<int> held{m_keyboard.keyNamed("LCTL"), m_keyboard.keyNamed("LFSH")};
        m_hotkeys->registerHotkey(HotkeyManager::Action::quickActions, 43, ctrl | shift);
        QVERIFY(m_hotkeys->isRegistered(HotkeyManager::Action::quickActions));
        QVERIFY(m_keyboard.grab(less, ControlMask | ShiftMask));
        m_hotkeys->registerHotkey(HotkeyManager::Action::history,
                                  CarbonKeys::symbolKeyBase + XK_less, ctrl | shift);
        QCOMPARE(m_hotkeys->registrationFailure(HotkeyManager::Action::history),
                 std::optional<int>(HotkeyManager::takenStatus));
        QVERIFY(m_keyboard.isGrabbed(comma, ControlMask | ShiftMask));
        QVERIFY(pressFires(held + QList<int>{comma}, m_quickActions));
        m_keyboard.ungrab(less, ControlMask | ShiftMask);
        m_hotkeys->unregisterHotkey(HotkeyManager::Action::history);
    }

    // A symbol that no group of the layout types with the shortcut's modifiers (only with AltGr
    // or Shift, or not at all) is grabbed on no key: the shortcut waits for its key, its row says
    // so in words, and a layout that types it brings it back.
    void hotKeyWaitsForItsKey_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<uint>("keysym");
        QTest::addColumn<int>("mask");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("layoutWithIt");
        QTest::addColumn<bool>("onAltGr"); // the layout types it only with AltGr
        QTest::newRow("German Ctrl+Alt+sharp s, French AltGr+S")
            << "fr" << uint(XK_ssharp) << (ctrl | alt) << "ß"
            << "de" << true;
        QTest::newRow("German Ctrl+#, French AltGr+3") << "fr" << uint(XK_numbersign) << ctrl << "#"
                                                       << "de" << true;
        QTest::newRow("US Ctrl+[, German AltGr+8") << "de" << uint(XK_bracketleft) << ctrl << "["
                                                   << "us" << true;
        QTest::newRow("French Ctrl+!, US Shift+1") << "us" << uint(XK_exclam) << ctrl << "!"
                                                   << "fr" << false;
        QTest::newRow("French Ctrl+!, German Shift+1") << "de" << uint(XK_exclam) << ctrl << "!"
                                                       << "fr" << false;
        QTest::newRow("Ctrl+Shift+@ on French, AltGr+0")
            << "fr" << uint(XK_at) << (ctrl | shift) << "@"
            << "us" << true;
        QTest::newRow("Cyrillic on German") << "de" << uint(XK_Cyrillic_ef) << ctrl << "Ф"
                                            << "ru" << false;
    }
    void hotKeyWaitsForItsKey() {
        QFETCH(QString, layout);
        QFETCH(uint, keysym);
        QFETCH(int, mask);
        QFETCH(QString, shown);
        QFETCH(QString, layoutWithIt);
        QFETCH(bool, onAltGr);
        QVERIFY(m_keyboard.useLayout(layout));
        const KeyShortcut shortcut{*CarbonKeys::carbonCodeForKeysym(keysym), mask};
        shortcut.save(KeyShortcut::quickActionsSaved);
        m_hotkeys->registerHotkey(HotkeyManager::Action::quickActions, shortcut.keyCode,
                                  shortcut.modifiers);
        QCOMPARE(m_hotkeys->registrationFailure(HotkeyManager::Action::quickActions),
                 std::optional<int>(onAltGr ? HotkeyManager::altGrKeyStatus
                                            : HotkeyManager::noKeyStatus));
        unsigned int xMask = ControlMask;
        if (mask & alt)
            xMask |= Mod1Mask;
        if (mask & shift)
            xMask |= ShiftMask;
        QCOMPARE(m_keyboard.grabbedKeys(xMask), QList<int>{});

        auto pane = showPane();
        QVERIFY(pane);
        ShortcutRow* row = pane->row(quickActionsRow);
        QVERIFY(row->recorder()->text().endsWith(QLatin1Char('+') + shown));
        QVERIFY(row->failureLabel()->isVisible());
        QCOMPARE(row->failureLabel()->plainText(),
                 (onAltGr ? ShortcutRow::altGrKeyText : ShortcutRow::noKeyText).arg(shown));

        QVERIFY(m_keyboard.useLayout(layoutWithIt));
        QTRY_VERIFY(m_hotkeys->isRegistered(HotkeyManager::Action::quickActions));
        QVERIFY(!row->failureLabel()->isVisible());
        QCOMPARE(m_keyboard.grabbedKeys(xMask).size(), 1);
    }

    // In a group without Latin letters every key records as the symbol it has in the Latin
    // group, punctuation on the letter keys of Greek and Hebrew too: the shortcut then fires on
    // the same key in both groups, not on the key that types that punctuation in the Latin one.
    void keyRecordedInAGroupWithoutLatinLetters_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<uint>("typed"); // in the second group
        QTest::addColumn<QString>("shown");
        QTest::newRow("Greek ; on Q")
            << "us,gr" << QByteArray("AD01") << uint(XK_semicolon) << "Ctrl+Alt+Q";
        QTest::newRow("Hebrew / on Q")
            << "us,il" << QByteArray("AD01") << uint(XK_slash) << "Ctrl+Alt+Q";
        QTest::newRow("Hebrew ' on W")
            << "us,il" << QByteArray("AD02") << uint(XK_apostrophe) << "Ctrl+Alt+W";
        QTest::newRow("Hebrew . on /")
            << "us,il" << QByteArray("AB10") << uint(XK_period) << "Ctrl+Alt+/";
        QTest::newRow("Hebrew , on '")
            << "us,il" << QByteArray("AC11") << uint(XK_comma) << "Ctrl+Alt+'";
        QTest::newRow("Russian . on /")
            << "us,ru" << QByteArray("AB10") << uint(XK_period) << "Ctrl+Alt+/";
    }
    void keyRecordedInAGroupWithoutLatinLetters() {
        QFETCH(QString, layout);
        QFETCH(QByteArray, key);
        QFETCH(uint, typed);
        QFETCH(QString, shown);
        QVERIFY(m_keyboard.useLayout(layout));
        const int pressed = m_keyboard.keyNamed(key.constData());
        QCOMPARE(m_keyboard.typing().typed(pressed, 1), KeySym(typed));
        const QList<int> chord{m_keyboard.keyNamed("LCTL"), m_keyboard.keyNamed("LALT"), pressed};
        QVERIFY(useGroup(1));
        auto pane = showPane();
        QVERIFY(pane);
        ShortcutRecorderView* recorder = pane->row(quickActionsRow)->recorder();
        QVERIFY(recordPress(recorder, chord));
        QCOMPARE(recorder->text(), shown);
        // In the second group a key that types the symbol there fires it too.
        const quint32 id = HotkeyManager::hotkeyId(HotkeyManager::Action::quickActions);
        for (const int group : {0, 1, 0}) {
            QVERIFY(useGroup(group));
            if (group == 0)
                QTRY_COMPARE(sorted(m_grabs->keycodes(id)), QList<int>{pressed});
            else
                QTRY_VERIFY(sorted(m_grabs->keycodes(id)).contains(pressed));
            QVERIFY(pressFires(chord, m_quickActions));
        }
    }

    // Under each layout switch that xkeyboard-config offers on the modifier keys, Caps Lock,
    // Menu and Space, with two layouts: pressing the switch while recording stores nothing (no
    // modifier or group key becomes a shortcut's key), it fires no hot key, and in each group
    // every default hot key either fires from the keys a hand finds first or its row says which
    // of them switch the layout (and they do).
    void layoutSwitchOptions_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArrayList>("switchKeys");
        QTest::addColumn<bool>("eitherOrder");
        const struct {
            const char* option;
            QByteArrayList keys;
            bool eitherOrder;
        } switches[] = {
            {"alt_shift_toggle", {"LALT", "LFSH"}, true},
            {"ctrl_shift_toggle", {"LCTL", "LFSH"}, true},
            {"caps_toggle", {"CAPS"}, false},
            {"win_space_toggle", {"LWIN", "SPCE"}, false},
            {"lalt_lshift_toggle", {"LALT", "LFSH"}, true},
            {"alt_space_toggle", {"LALT", "SPCE"}, false},
            {"ctrl_alt_toggle", {"LCTL", "LALT"}, true},
            {"shifts_toggle", {"LFSH", "RTSH"}, true},
            {"alt_caps_toggle", {"LALT", "CAPS"}, false},
            {"shift_caps_toggle", {"LFSH", "CAPS"}, false},
            {"lctrl_lwin_toggle", {"LCTL", "LWIN"}, false},
            {"lalt_toggle", {"LALT"}, false},
            {"lwin_toggle", {"LWIN"}, false},
            {"menu_toggle", {"COMP"}, false},
        };
        for (const char* layout : {"us,ru", "us,ua", "us,de"}) {
            for (const auto& [option, keys, eitherOrder] : switches)
                QTest::newRow(qPrintable(QString::fromLatin1(layout) + QLatin1Char(' ') +
                                         QString::fromLatin1(option)))
                    << QString::fromLatin1(layout) << QStringLiteral("grp:") + option << keys
                    << eitherOrder;
        }
    }
    void layoutSwitchOptions() {
        QFETCH(QString, layout);
        QFETCH(QString, option);
        QFETCH(QByteArrayList, switchKeys);
        QFETCH(bool, eitherOrder);
        using Action = HotkeyManager::Action;
        QVERIFY(m_keyboard.useLayout(layout, option));
        QVERIFY(useGroup(0));
        const QList<int> switchPress = keysNamed(switchKeys);
        QVERIFY(!switchPress.contains(0));
        // Presses `keys` and tells whether the layout group changed.
        const auto switches = [this](const QList<int>& keys) {
            const int before = m_keyboard.activeGroup();
            return m_keyboard.press(keys) &&
                   QTest::qWaitFor([&] { return m_keyboard.activeGroup() != before; },
                                   Patience::processMs);
        };
        auto pane = showPane();
        QVERIFY(pane);

        // Recording: the switch is held like a modifier, in either order. A bare letter, which
        // both rows refuse, shows that the presses before it were read.
        for (const QString& title : {quickActionsRow, submitRow}) {
            ShortcutRecorderView* recorder = pane->row(title)->recorder();
            const KeyShortcut before = recorder->shortcut();
            for (const bool reversed : {false, true}) {
                if (reversed && !eitherOrder)
                    continue;
                QList<int> press = switchPress;
                if (reversed)
                    std::reverse(press.begin(), press.end());
                recorder->startRecording();
                QSignalSpy refused(recorder, &ShortcutRecorderView::refused);
                QVERIFY(switches(press));
                QVERIFY(m_keyboard.press({m_keyboard.keyNamed("AC01")}));
                QVERIFY2(refused.wait(20000), qPrintable(title + ": " + recorder->text()));
                QVERIFY(recorder->isRecording());
                QCOMPARE(recorder->shortcut(), before);
                recorder->stopRecording();
            }
        }

        // The switch fires no hot key; Ctrl+F9 on history shows that its presses were handled.
        QVERIFY(useGroup(0));
        KeyShortcut::resetToDefaults();
        m_hotkeys->registerHotkey(Action::quickActions, CarbonKeys::spaceKey, alt);
        m_hotkeys->registerHotkey(Action::floatingChat, CarbonKeys::spaceKey, alt | shift);
        m_hotkeys->registerHotkey(Action::history, 101, ctrl);
        const QList<int> handled{m_keyboard.keyNamed("LCTL"), m_keyboard.keyNamed("FK09")};
        for (int group = 0; group < 2; ++group) {
            QVERIFY(useGroup(group));
            const int fired = m_quickActions + m_floatingChat;
            QVERIFY(switches(switchPress));
            QVERIFY(pressFires(handled, m_history));
            QCOMPARE(m_quickActions + m_floatingChat, fired);
        }

        // The defaults in each group.
        const KeyShortcut history = KeyShortcut::history();
        m_hotkeys->registerHotkey(Action::history, history.keyCode, history.modifiers);
        const QHash<QString, QByteArray> keyOf{{"Alt", "LALT"},   {"Shift", "LFSH"},
                                               {"Ctrl", "LCTL"},  {"Super", "LWIN"},
                                               {"Space", "SPCE"}, {"H", "AC06"}};
        const struct {
            const char* row;
            QStringList keys;
            int* count;
        } defaults[] = {
            {"Show Quick Actions", {"Alt", "Space"}, &m_quickActions},
            {"Show Floating AI Chat", {"Alt", "Shift", "Space"}, &m_floatingChat},
            {"Show Conversation History", {"Alt", "H"}, &m_history},
        };
        const QString switchWords = ShortcutChordReader::layoutSwitchText.arg(QString());
        for (int group = 0; group < 2; ++group) {
            QVERIFY(useGroup(group));
            for (const auto& [title, names, count] : defaults) {
                ShortcutRow* row = pane->row(QString::fromLatin1(title));
                const QString what = QStringLiteral("%1 in group %2").arg(title).arg(group);
                if (!row->failureLabel()->isVisible()) {
                    QList<int> chord;
                    for (const QString& name : names)
                        chord.append(m_keyboard.keyNamed(keyOf[name].constData()));
                    QVERIFY2(pressFires(chord, *count), qPrintable(what));
                    continue;
                }
                const QString words = row->failureLabel()->plainText();
                QVERIFY2(words.endsWith(switchWords), qPrintable(what + ": " + words));
                QList<int> chord;
                for (const QString& name : words.chopped(switchWords.size()).split('+')) {
                    QVERIFY2(keyOf.contains(name), qPrintable(what + ": " + words));
                    chord.append(m_keyboard.keyNamed(keyOf[name].constData()));
                }
                QVERIFY2(switches(chord), qPrintable(what + ": " + words));
                QVERIFY(useGroup(group));
            }
        }
    }

    // A modifier or a layout switch stored as a shortcut's key before (the recorder took Shift
    // under Alt+Shift switching) is no hot key: grabbed, every layout switch would fire it.
    void storedModifierKeyIsNoHotKey_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<uint>("keysym");
        QTest::addColumn<int>("mask");
        QTest::addColumn<QByteArrayList>("switchKeys");
        QTest::newRow("Alt+Shift L")
            << "grp:alt_shift_toggle" << uint(XK_Shift_L) << alt << QByteArrayList{"LALT", "LFSH"};
        QTest::newRow("Ctrl+ISO Next Group") << "grp:caps_toggle" << uint(XK_ISO_Next_Group) << ctrl
                                             << QByteArrayList{"LCTL", "CAPS"};
    }
    void storedModifierKeyIsNoHotKey() {
        QFETCH(QString, option);
        QFETCH(uint, keysym);
        QFETCH(int, mask);
        QFETCH(QByteArrayList, switchKeys);
        QVERIFY(m_keyboard.useLayout(QStringLiteral("us,ru"), option));
        m_hotkeys->registerHotkey(HotkeyManager::Action::quickActions,
                                  CarbonKeys::symbolKeyBase + int(keysym), mask);
        QCOMPARE(m_hotkeys->registrationFailure(HotkeyManager::Action::quickActions),
                 std::optional<int>(HotkeyManager::unusableKeyStatus));
        const int before = m_quickActions;
        const QList<int> press = keysNamed(switchKeys);
        QVERIFY(m_keyboard.press(press));
        QVERIFY(pressesHandled());
        QCOMPARE(m_quickActions, before);
    }

    // While recording, the recorder holds the keyboard: a chord that another application holds
    // reaches it, and the row says at once that it is taken; a chord of one of our own hot keys
    // reaches it and fires nothing.
    void recorderHoldsTheKeyboard() {
        const int j = m_keyboard.keyNamed("AC07");
        const int k = m_keyboard.keyNamed("AC08");
        const QList<int> ctrlAlt{m_keyboard.keyNamed("LCTL"), m_keyboard.keyNamed("LALT")};
        QVERIFY(m_keyboard.grab(j, ControlMask | Mod1Mask));
        m_hotkeys->registerHotkey(HotkeyManager::Action::history, 40, ctrl | alt); // Ctrl+Alt+K
        QVERIFY(m_hotkeys->isRegistered(HotkeyManager::Action::history));
        auto pane = showPane();
        QVERIFY(pane);
        ShortcutRow* row = pane->row(quickActionsRow);

        const int history = m_history;
        QVERIFY(recordPress(row->recorder(), ctrlAlt + QList<int>{k}));
        QCOMPARE(KeyShortcut::quickActions(), (KeyShortcut{40, ctrl | alt}));
        m_hotkeys->unregisterHotkey(HotkeyManager::Action::history);
        QVERIFY(pressesHandled());
        QCOMPARE(m_history, history);

        QVERIFY(recordPress(row->recorder(), ctrlAlt + QList<int>{j}));
        QCOMPARE(KeyShortcut::quickActions(), (KeyShortcut{38, ctrl | alt}));
        QVERIFY(row->failureLabel()->isVisible());
        QCOMPARE(row->failureLabel()->plainText(), ShortcutRow::takenText);
        m_keyboard.ungrab(j, ControlMask | Mod1Mask);
    }

    // The keyboard is held only while the application is in use: when the user turns to another
    // application, the recording ends and that application gets its keys.
    void recordingEndsWhenAnotherApplicationTakesTheFocus() {
        auto pane = showPane();
        QVERIFY(pane);
        ShortcutRecorderView* recorder = pane->row(quickActionsRow)->recorder();
        recorder->startRecording();
        QVERIFY(!m_keyboard.canGrabKeyboard());
        QVERIFY(m_keyboard.takeFocus());
        QTRY_VERIFY(!recorder->isRecording());
        QTRY_VERIFY(m_keyboard.canGrabKeyboard());
        QCOMPARE(KeyShortcut::quickActions(), (KeyShortcut{98, ctrl}));
    }

    // Where the right Alt switches the layout (grp:toggle), Qt marks the left Alt as a group
    // switch too; the keymap says it is Alt: chords with it are recorded whole and fire in both
    // groups.
    void leftAltWhereTheRightAltSwitches_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QByteArrayList>("chord");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("mask");
        QTest::addColumn<QString>("shown");
        for (const char* layout : {"us,ru", "us,de", "us,gr", "us,il"}) {
            const QString name = QString::fromLatin1(layout);
            QTest::newRow(qPrintable(name + " Ctrl+Alt+M"))
                << name << QByteArrayList{"LCTL", "LALT", "AB07"} << 46 << (ctrl | alt)
                << "Ctrl+Alt+M";
            QTest::newRow(qPrintable(name + " Alt+Shift+K"))
                << name << QByteArrayList{"LALT", "LFSH", "AC08"} << 40 << (alt | shift)
                << "Alt+Shift+K";
        }
    }
    void leftAltWhereTheRightAltSwitches() {
        QFETCH(QString, layout);
        QFETCH(QByteArrayList, chord);
        QFETCH(int, code);
        QFETCH(int, mask);
        QFETCH(QString, shown);
        QVERIFY(m_keyboard.useLayout(layout, QStringLiteral("grp:toggle")));
        QVERIFY(useGroup(0));
        auto pane = showPane();
        QVERIFY(pane);
        ShortcutRow* row = pane->row(quickActionsRow);
        const QList<int> keys = keysNamed(chord);
        QVERIFY2(recordPress(row->recorder(), keys), qPrintable(row->messageLabel()->plainText()));
        QCOMPARE(KeyShortcut::quickActions(), (KeyShortcut{code, mask}));
        QCOMPARE(row->recorder()->text(), shown);
        for (const int group : {0, 1}) {
            QVERIFY(useGroup(group));
            QVERIFY(pressFires(keys, m_quickActions));
        }
    }

    // The keyboard is held only while the user records on purpose: Escape, or a click anywhere
    // but on the recorder (on the pane, a few pixels beside another row's recorder, on another
    // window of ours), ends the recording with the shortcut as it was; the keyboard is then free
    // for another client, and the next chord changes no row. A refused chord keeps the recording
    // going and says how to end it.
    void recordingEndsOnEscapeOrAClickElsewhere_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("refusedFirst");
        for (const bool refusedFirst : {false, true}) {
            const QString after =
                refusedFirst ? QStringLiteral(" after a refused chord") : QString();
            for (const char* how : {"Escape", "click on the pane", "click beside another recorder",
                                    "click on another window"})
                QTest::newRow(qPrintable(QString::fromLatin1(how) + after))
                    << QString::fromLatin1(how) << refusedFirst;
        }
    }
    void recordingEndsOnEscapeOrAClickElsewhere() {
        QFETCH(QString, how);
        QFETCH(bool, refusedFirst);
        auto pane = showPane();
        QVERIFY(pane);
        QWidget other;
        other.resize(200, 100);
        other.move(pane->frameGeometry().right() + 20, 0);
        other.show();
        QVERIFY(waitExposed(&other));
        QVERIFY(focus(pane.get()));
        QList<KeyShortcut> before;
        for (ShortcutRow* row : pane->rows())
            before.append(row->recorder()->shortcut());
        ShortcutRow* row = pane->row(quickActionsRow);
        ShortcutRecorderView* recorder = row->recorder();
        QVERIFY(clickAt(recorder, recorder->rect().center()));
        QTRY_VERIFY(recorder->isRecording());
        QVERIFY(!m_keyboard.canGrabKeyboard());

        if (refusedFirst) {
            QSignalSpy refused(recorder, &ShortcutRecorderView::refused);
            QVERIFY(m_keyboard.press({m_keyboard.keyNamed("AC01")}));
            QVERIFY(refused.wait(Patience::processMs));
            QCOMPARE(row->messageLabel()->plainText(),
                     ShortcutRow::refusalText(ShortcutChordReader::needsModifierText));
            QVERIFY(recorder->isRecording());
            QVERIFY(!m_keyboard.canGrabKeyboard());
        }
        if (how == QLatin1String("Escape")) {
            QVERIFY(m_keyboard.press({m_keyboard.keyNamed("ESC")}));
        } else if (how == QLatin1String("click on the pane")) {
            QVERIFY(clickAt(pane.get(), QPoint(pane->width() / 2, 10)));
        } else if (how == QLatin1String("click beside another recorder")) {
            ShortcutRecorderView* beside = pane->row(historyRow)->recorder();
            QVERIFY(clickAt(beside, QPoint(-3, beside->height() / 2)));
        } else {
            QVERIFY(clickAt(&other, other.rect().center()));
        }
        QTRY_VERIFY(!recorder->isRecording());
        QVERIFY(row->messageLabel()->isHidden());
        QTRY_VERIFY(m_keyboard.canGrabKeyboard());

        // The next chord goes where keys go without a recording.
        QVERIFY(focus(pane.get()));
        QVERIFY(m_keyboard.press({m_keyboard.keyNamed("LCTL"), m_keyboard.keyNamed("LALT"),
                                  m_keyboard.keyNamed("AC08")}));
        QVERIFY(pressesHandled());
        QList<KeyShortcut> after;
        for (ShortcutRow* each : pane->rows()) {
            QVERIFY2(!each->recorder()->isRecording(), qPrintable(each->title()));
            after.append(each->recorder()->shortcut());
        }
        QCOMPARE(after, before);
    }

    // A chord that holds the keys of the layout switch is refused with words that name the
    // switch, and never stored without the modifier the switch took; the recording goes on. So is
    // one that holds a key that switches the layout by itself (Right Alt under grp:toggle), which
    // the chord would otherwise be stored without. Chords the switch leaves alone are stored whole
    // and fire.
    void chordWithTheLayoutSwitchsKeys_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArrayList>("chord");
        QTest::addColumn<QString>("switching"); // empty: taken
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("mask");
        const int super = CarbonKeys::controlMask;
        QTest::newRow("ctrl_shift_toggle Ctrl+Shift+1")
            << "grp:ctrl_shift_toggle" << QByteArrayList{"LCTL", "LFSH", "AE01"} << "Ctrl+Shift"
            << 0 << 0;
        QTest::newRow("ctrl_shift_toggle Shift first")
            << "grp:ctrl_shift_toggle" << QByteArrayList{"LFSH", "LCTL", "AE01"} << "Ctrl+Shift"
            << 0 << 0;
        QTest::newRow("ctrl_shift_toggle Ctrl+Alt+Shift+K")
            << "grp:ctrl_shift_toggle" << QByteArrayList{"LCTL", "LALT", "LFSH", "AC08"}
            << "Ctrl+Shift" << 0 << 0;
        QTest::newRow("ctrl_shift_toggle Ctrl+Alt+K")
            << "grp:ctrl_shift_toggle" << QByteArrayList{"LCTL", "LALT", "AC08"} << QString() << 40
            << (ctrl | alt);
        QTest::newRow("alt_shift_toggle Alt+Shift+K")
            << "grp:alt_shift_toggle" << QByteArrayList{"LALT", "LFSH", "AC08"} << "Alt+Shift" << 0
            << 0;
        QTest::newRow("alt_shift_toggle Shift first")
            << "grp:alt_shift_toggle" << QByteArrayList{"LFSH", "LALT", "AC08"} << "Alt+Shift" << 0
            << 0;
        QTest::newRow("alt_shift_toggle Ctrl+Shift+K")
            << "grp:alt_shift_toggle" << QByteArrayList{"LCTL", "LFSH", "AC08"} << QString() << 40
            << (ctrl | shift);
        QTest::newRow("win_space_toggle Super+Space")
            << "grp:win_space_toggle" << QByteArrayList{"LWIN", "SPCE"} << "Super+Space" << 0 << 0;
        QTest::newRow("win_space_toggle Super+K")
            << "grp:win_space_toggle" << QByteArrayList{"LWIN", "AC08"} << QString() << 40 << super;
        QTest::newRow("lwin_toggle Super+K")
            << "grp:lwin_toggle" << QByteArrayList{"LWIN", "AC08"} << "Super" << 0 << 0;
        QTest::newRow("alt_space_toggle Alt+Space")
            << "grp:alt_space_toggle" << QByteArrayList{"LALT", "SPCE"} << "Alt+Space" << 0 << 0;
        QTest::newRow("toggle Right Alt+K")
            << "grp:toggle" << QByteArrayList{"RALT", "AC08"} << "Right\u00a0Alt" << 0 << 0;
        QTest::newRow("toggle Ctrl+Right Alt+K")
            << "grp:toggle" << QByteArrayList{"LCTL", "RALT", "AC08"} << "Right\u00a0Alt" << 0 << 0;
        QTest::newRow("toggle Alt+K")
            << "grp:toggle" << QByteArrayList{"LALT", "AC08"} << QString() << 40 << alt;
        QTest::newRow("alt_shift_toggle Right Alt+K")
            << "grp:alt_shift_toggle" << QByteArrayList{"RALT", "AC08"} << QString() << 40 << alt;
        QTest::newRow("rctrl_toggle Alt+Right Ctrl+K")
            << "grp:rctrl_toggle" << QByteArrayList{"LALT", "RCTL", "AC08"} << "Right\u00a0Ctrl"
            << 0 << 0;
        QTest::newRow("rshift_toggle Ctrl+Right Shift+K")
            << "grp:rshift_toggle" << QByteArrayList{"LCTL", "RTSH", "AC08"} << "Right\u00a0Shift"
            << 0 << 0;
        QTest::newRow("rwin_toggle Alt+Right Super+K")
            << "grp:rwin_toggle" << QByteArrayList{"LALT", "RWIN", "AC08"} << "Right\u00a0Super"
            << 0 << 0;
        QTest::newRow("caps_toggle Ctrl+Caps Lock+K")
            << "grp:caps_toggle" << QByteArrayList{"LCTL", "CAPS", "AC08"} << "Caps\u00a0Lock" << 0
            << 0;
        QTest::newRow("menu_toggle Ctrl+Menu+K")
            << "grp:menu_toggle" << QByteArrayList{"LCTL", "COMP", "AC08"} << "Menu" << 0 << 0;
        QTest::newRow("sclk_toggle Ctrl+Scroll Lock+K")
            << "grp:sclk_toggle" << QByteArrayList{"LCTL", "SCLK", "AC08"} << "Scroll\u00a0Lock"
            << 0 << 0;
        QTest::newRow("lalt_toggle Alt+K")
            << "grp:lalt_toggle" << QByteArrayList{"LALT", "AC08"} << "Alt" << 0 << 0;
        QTest::newRow("lshift_toggle Ctrl+Shift+K")
            << "grp:lshift_toggle" << QByteArrayList{"LCTL", "LFSH", "AC08"} << "Shift" << 0 << 0;
    }
    void chordWithTheLayoutSwitchsKeys() {
        QFETCH(QString, option);
        QFETCH(QByteArrayList, chord);
        QFETCH(QString, switching);
        QFETCH(int, code);
        QFETCH(int, mask);
        QVERIFY(m_keyboard.useLayout(QStringLiteral("us,ru"), option));
        QVERIFY(useGroup(0));
        auto pane = showPane();
        QVERIFY(pane);
        ShortcutRow* row = pane->row(quickActionsRow);
        ShortcutRecorderView* recorder = row->recorder();
        const QList<int> keys = keysNamed(chord);
        if (switching.isEmpty()) {
            QVERIFY2(recordPress(recorder, keys), qPrintable(row->messageLabel()->plainText()));
            QCOMPARE(KeyShortcut::quickActions(), (KeyShortcut{code, mask}));
            QVERIFY(pressFires(keys, m_quickActions));
            return;
        }
        QVERIFY(!recordPress(recorder, keys));
        QCOMPARE(row->messageLabel()->plainText(),
                 ShortcutRow::refusalText(ShortcutChordReader::layoutSwitchText.arg(switching)));
        QVERIFY(recorder->isRecording());
        QCOMPARE(KeyShortcut::quickActions(), (KeyShortcut{98, ctrl}));
        recorder->stopRecording();
    }

    // Shift alone on a key that types a character would take that character from every
    // application: refused, and the recording goes on. Shift with a function or navigation key is
    // a shortcut like any other. Where Ctrl and Caps Lock are swapped, the key labelled Ctrl is
    // Caps Lock, and Shift+1 pressed with it is Shift+1.
    void shiftAloneOnACharacterKey_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArrayList>("chord");
        QTest::addColumn<int>("code"); // -1: refused
        for (const char* key : {"AE01", "AC01", "SPCE", "AB10", "AC10"})
            QTest::newRow(qPrintable(QStringLiteral("Shift+") + QLatin1String(key)))
                << QString() << QByteArrayList{"LFSH", key} << -1;
        QTest::newRow("Shift+F5") << QString() << QByteArrayList{"LFSH", "FK05"} << 96;
        QTest::newRow("Shift+Left") << QString() << QByteArrayList{"LFSH", "LEFT"} << 123;
        QTest::newRow("Shift+Tab") << QString() << QByteArrayList{"LFSH", "TAB"} << 48;
        QTest::newRow("Shift+Delete") << QString() << QByteArrayList{"LFSH", "DELE"} << 117;
        QTest::newRow("ctrl:swapcaps Ctrl key+Shift+1")
            << "ctrl:swapcaps" << QByteArrayList{"LCTL", "LFSH", "AE01"} << -1;
    }
    void shiftAloneOnACharacterKey() {
        QFETCH(QString, option);
        QFETCH(QByteArrayList, chord);
        QFETCH(int, code);
        QVERIFY(m_keyboard.useLayout(QStringLiteral("us"), option));
        auto pane = showPane();
        QVERIFY(pane);
        ShortcutRow* row = pane->row(quickActionsRow);
        ShortcutRecorderView* recorder = row->recorder();
        const QList<int> keys = keysNamed(chord);
        if (code >= 0) {
            QVERIFY2(recordPress(recorder, keys), qPrintable(row->messageLabel()->plainText()));
            QCOMPARE(KeyShortcut::quickActions(), (KeyShortcut{code, shift}));
            QVERIFY(pressFires(keys, m_quickActions));
            return;
        }
        const bool refused = !recordPress(recorder, keys);
        // The key labelled Ctrl locked the capitals there: unlocked again.
        if (!option.isEmpty())
            QVERIFY(m_keyboard.press({keys.first()}));
        QVERIFY(refused);
        QCOMPARE(row->messageLabel()->plainText(),
                 ShortcutRow::refusalText(ShortcutChordReader::shiftOnlyText));
        QVERIFY(recorder->isRecording());
        QCOMPARE(KeyShortcut::quickActions(), (KeyShortcut{98, ctrl}));
        recorder->stopRecording();
    }

    // Where another application holds the keyboard, no key can reach the recorder: the row says
    // so instead of waiting. Once the other lets go, a click records.
    void anotherApplicationHoldsTheKeyboard() {
        auto pane = showPane();
        QVERIFY(pane);
        ShortcutRow* row = pane->row(quickActionsRow);
        ShortcutRecorderView* recorder = row->recorder();
        QVERIFY(m_keyboard.holdKeyboard());
        const auto release = qScopeGuard([this] { m_keyboard.releaseKeyboard(); });
        QVERIFY(clickAt(recorder, recorder->rect().center()));
        QTRY_VERIFY(!row->messageLabel()->isHidden());
        m_keyboard.releaseKeyboard();
        QCOMPARE(row->messageLabel()->plainText(), ShortcutRecorderView::keyboardHeldText);
        QVERIFY(!recorder->isRecording());
        QCOMPARE(recorder->text(), QStringLiteral("Ctrl+F7"));

        QVERIFY(clickAt(recorder, recorder->rect().center()));
        QTRY_VERIFY(recorder->isRecording());
        QVERIFY(row->messageLabel()->isHidden());
        QVERIFY(recordPress(recorder, {m_keyboard.keyNamed("LCTL"), m_keyboard.keyNamed("LALT"),
                                       m_keyboard.keyNamed("AC08")}));
        QCOMPARE(KeyShortcut::quickActions(), (KeyShortcut{40, ctrl | alt}));
    }

    // Keys typed into another window of ours (the chat) go there: the recording ends and takes
    // none of them.
    void typingIntoAnotherWindowEndsTheRecording() {
        auto pane = showPane();
        QVERIFY(pane);
        QLineEdit chat;
        chat.move(pane->frameGeometry().right() + 20, 0);
        chat.show();
        QVERIFY(waitExposed(&chat));
        QVERIFY(focus(pane.get()));
        ShortcutRecorderView* recorder = pane->row(quickActionsRow)->recorder();
        recorder->startRecording();
        QVERIFY(recorder->isRecording());
        QVERIFY(focus(&chat));
        QVERIFY(xdotool({"type", "hi"}));
        QTRY_COMPARE(chat.text(), QStringLiteral("hi"));
        QVERIFY(!recorder->isRecording());
        QCOMPARE(KeyShortcut::quickActions(), (KeyShortcut{98, ctrl}));
    }

    // A chord another application held is tried again when the pane is shown, when the keyboard
    // layout or its group changes, and every half minute (shortened here): once the other lets
    // it go, it is ours and its row says nothing.
    void takenHotKeyIsTriedAgain_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("pane shown") << "shown";
        QTest::newRow("layout change") << "layout";
        QTest::newRow("group change") << "group";
        QTest::newRow("half minute") << "timer";
    }
    void takenHotKeyIsTriedAgain() {
        QFETCH(QString, when);
        QVERIFY(m_keyboard.useLayout(QStringLiteral("us,de")));
        QVERIFY(useGroup(0));
        // Only the trigger of the row may try again.
        m_hotkeys->setTakenRetryInterval(when == QLatin1String("timer") ? 200 : 3600 * 1000);
        const int j = m_keyboard.keyNamed("AC07");
        QVERIFY(m_keyboard.grab(j, ControlMask | Mod1Mask));
        KeyShortcut{38, ctrl | alt}.save(KeyShortcut::quickActionsSaved);
        m_hotkeys->registerHotkey(HotkeyManager::Action::quickActions, 38, ctrl | alt);
        QCOMPARE(m_hotkeys->registrationFailure(HotkeyManager::Action::quickActions),
                 std::optional<int>(HotkeyManager::takenStatus));
        auto pane = showPane();
        QVERIFY(pane);
        ShortcutRow* row = pane->row(quickActionsRow);
        QVERIFY(row->failureLabel()->isVisible());
        pane->hide();
        m_keyboard.ungrab(j, ControlMask | Mod1Mask);
        if (when == QLatin1String("shown")) {
            pane->show();
            QVERIFY(m_hotkeys->isRegistered(HotkeyManager::Action::quickActions));
        } else if (when == QLatin1String("layout")) {
            QVERIFY(m_keyboard.useLayout(QStringLiteral("us")));
        } else if (when == QLatin1String("group")) {
            QVERIFY(m_keyboard.lockGroup(1));
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_hotkeys->isRegistered(HotkeyManager::Action::quickActions),
                                 20000);
        pane->show();
        QVERIFY(!row->failureLabel()->isVisible());
        QVERIFY(pressFires({m_keyboard.keyNamed("LCTL"), m_keyboard.keyNamed("LALT"), j},
                           m_quickActions));
        m_hotkeys->setTakenRetryInterval(HotkeyManager::takenRetryMs);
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
        QVERIFY(openbox.waitForStarted(Patience::processMs));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), Patience::processMs);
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
        QVERIFY(openbox.waitForFinished(Patience::processMs));
    }
};

QTEST_MAIN(ShortcutKeysX11Test)
#include "ShortcutKeysX11Test.moc"
