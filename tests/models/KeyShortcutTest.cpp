#include "models/KeyShortcut.h"
#include "models/CarbonKeys.h"
#include "models/SettingsStore.h"
#include "platform/KeyboardLayout.h"

#include <QKeyEvent>
#include <QTemporaryDir>
#include <QtTest>

#include <utility>

namespace {
// A keyboard whose AltGr is Mod5 (0x80), as X keymaps bind it.
class Mod5AltGrLayout : public KeyboardLayout {
public:
    std::optional<quint32> keySymbol(quint32, quint32) override { return 0x6d; } // m
    bool isModifierPress(quint32, quint32) override { return false; }
    bool holdsAltGr(quint32 state) override { return (state & 0x80) != 0; }
    Qt::KeyboardModifiers modifiersOfKey(quint32) override { return {}; }
    Qt::KeyboardModifiers layoutSwitchOf(Qt::KeyboardModifiers) override { return {}; }
    bool switchesLayout(quint32, quint32) override { return false; }
};

// Installs `layout` for the application's key events while it lives.
// A press of the key with X key code `scanCode`.
QKeyEvent keyPress(int key, Qt::KeyboardModifiers modifiers, quint32 scanCode,
                   quint32 nativeModifiers) {
    return QKeyEvent(QEvent::KeyPress, key, modifiers, scanCode, 0, nativeModifiers);
}

class LayoutInUse {
public:
    explicit LayoutInUse(KeyboardLayout* layout) { KeyboardLayout::setForKeyEvents(layout); }
    ~LayoutInUse() { KeyboardLayout::setForKeyEvents(nullptr); }
    LayoutInUse(const LayoutInUse&) = delete;
    LayoutInUse& operator=(const LayoutInUse&) = delete;
};
} // namespace

// Xlib last: its macros collide with Qt names.
#include <X11/Xlib.h>

class KeyShortcutTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_fileNumber = 0;

private slots:
    void init() {
        SettingsStore::useFile(m_dir.filePath(QStringLiteral("s%1.ini").arg(++m_fileNumber)));
    }

    void defaultsOfAnEmptyStore() {
        QCOMPARE(KeyShortcut::quickActions(), (KeyShortcut{49, 2048}));
        QCOMPARE(KeyShortcut::floatingChat(), (KeyShortcut{49, 2560}));
        QCOMPARE(KeyShortcut::history(), (KeyShortcut{4, 2048}));
        QCOMPARE(KeyShortcut::chatSend(), (KeyShortcut{36, 0}));
        QCOMPARE(KeyShortcut::newChat(), (KeyShortcut{36, 2048}));
        QCOMPARE(KeyShortcut::quickActions().displayString(), QStringLiteral("Alt+Space"));
        QCOMPARE(KeyShortcut::floatingChat().displayString(), QStringLiteral("Alt+Shift+Space"));
        QCOMPARE(KeyShortcut::history().displayString(), QStringLiteral("Alt+H"));
        QCOMPARE(KeyShortcut::chatSend().displayString(), QStringLiteral("Enter"));
        QCOMPARE(KeyShortcut::newChat().displayString(), QStringLiteral("Alt+Enter"));
    }

    void halvesLoadIndependently() {
        // A stored 0 is key A, not "missing"; the missing mask keeps its default.
        SettingsStore::shared().setInt(QStringLiteral("shortcut_qa_code"), 0);
        QCOMPARE(KeyShortcut::quickActions(), (KeyShortcut{0, 2048}));
        QCOMPARE(KeyShortcut::quickActions().displayString(), QStringLiteral("Alt+A"));
        // A present value that is no integer reads as 0.
        SettingsStore::shared().setString(QStringLiteral("shortcut_hp_mods"), QStringLiteral("x"));
        QCOMPARE(KeyShortcut::history(), (KeyShortcut{4, 0}));
    }

    void saveAndResetPersist() {
        const KeyShortcut custom{CarbonKeys::escapeKey, CarbonKeys::commandMask};
        custom.save(KeyShortcut::floatingChatSaved);
        QCOMPARE(KeyShortcut::floatingChat(), custom);
        // Other shortcuts are untouched.
        QCOMPARE(KeyShortcut::quickActions(), (KeyShortcut{49, 2048}));

        KeyShortcut::resetToDefaults();
        const QStringList keys{"shortcut_qa_code", "shortcut_qa_mods", "shortcut_fc_code",
                               "shortcut_fc_mods", "shortcut_hp_code", "shortcut_hp_mods",
                               "shortcut_cs_code", "shortcut_cs_mods", "shortcut_nc_code",
                               "shortcut_nc_mods"};
        const QList<qint64> values{49, 2048, 49, 2560, 4, 2048, 36, 0, 36, 2048};
        for (int i = 0; i < keys.size(); ++i) {
            QVERIFY2(SettingsStore::shared().contains(keys[i]), qPrintable(keys[i]));
            QCOMPARE(SettingsStore::shared().intValue(keys[i], -1), values[i]);
        }
    }

    void display_data() {
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::newRow("all four, fixed order")
            << 0 << (256 | 512 | 2048 | 4096) << QStringLiteral("Super+Ctrl+Alt+Shift+A");
        QTest::newRow("command is Ctrl") << 49 << 256 << QStringLiteral("Ctrl+Space");
        QTest::newRow("control is Super") << 4 << 4096 << QStringLiteral("Super+H");
        QTest::newRow("Escape") << 53 << 256 << QStringLiteral("Ctrl+Escape");
        QTest::newRow("digit position 22 is 6") << 22 << 0 << QStringLiteral("6");
        QTest::newRow("F1") << 122 << 0 << QStringLiteral("F1");
        QTest::newRow("F12") << 111 << 512 << QStringLiteral("Shift+F12");
        QTest::newRow("arrow") << 123 << 0 << QStringLiteral("Left");
        QTest::newRow("punctuation") << 47 << 0 << QStringLiteral(".");
        QTest::newRow("unknown code") << 52 << 0 << QStringLiteral("Code 52");
        QTest::newRow("unknown large code") << 300 << 2048 << QStringLiteral("Alt+Code 300");
        // Keys known by an X key symbol without a Carbon code show that symbol's character,
        // letters in upper case as in the table.
        const int base = CarbonKeys::symbolKeyBase;
        QTest::newRow("O umlaut") << base + 0xf6 << 256 << QStringLiteral("Ctrl+Ö");
        QTest::newRow("sharp s has no single capital") << base + 0xdf << 0 << QStringLiteral("ß");
        QTest::newRow("plus") << base + 0x2b << 256 << QStringLiteral("Ctrl++");
        QTest::newRow("Latin-9 oe") << base + 0x13bd << 0 << QStringLiteral("Œ");
        QTest::newRow("Cyrillic ef") << base + 0x6c6 << 2048 << QStringLiteral("Alt+Ф");
        QTest::newRow("Unicode key symbol") << base + 0x1000259 << 0 << QStringLiteral("\u018F");
        QTest::newRow("dead circumflex") << base + 0xfe52 << 256 << QStringLiteral("Ctrl+^");
        QTest::newRow("key without a character") << base + 0xff61 << 0 << QStringLiteral("Print");
        // Media keys by their X names, also the newer ones named after the kernel's codes.
        QTest::newRow("mute") << base + 0x1008ff12 << 256 << QStringLiteral("Ctrl+XF86AudioMute");
        QTest::newRow("play") << base + 0x1008ff14 << 0 << QStringLiteral("XF86AudioPlay");
        QTest::newRow("macro 18") << base + 0x100812a1 << 0 << QStringLiteral("XF86Macro18");
        QTest::newRow("symbol of no known name")
            << base + 0x1008fe00 << 0 << QStringLiteral("Code %1").arg(base + 0x1008fe00);
        // A letter whose capital is another letter's too is shown as it is.
        QTest::newRow("Turkish dotless i") << base + 0x2b9 << 256 << QStringLiteral("Ctrl+ı");
        QTest::newRow("Turkish i") << 34 << 256 << QStringLiteral("Ctrl+I");
        QTest::newRow("Greek final sigma") << base + 0x7f3 << 256 << QStringLiteral("Ctrl+ς");
        QTest::newRow("Greek sigma") << base + 0x7f2 << 256 << QStringLiteral("Ctrl+Σ");
    }

    // Every media, launcher and other key that X names is shown by that name, one that X reads
    // back as the same key: none is "Code ...".
    void keysOutsideThePrintableTableAreShownByName() {
        int named = 0;
        for (const auto& [first, last] : {std::pair<KeySym, KeySym>{0x1008ff00, 0x1008ffff},
                                          {0x10081000, 0x100812ff},
                                          {0xff00, 0xffff}}) {
            for (KeySym sym = first; sym <= last; ++sym) {
                const char* xName = XKeysymToString(sym);
                if (!xName)
                    continue;
                ++named;
                const QString shown =
                    CarbonKeys::name(CarbonKeys::symbolKeyBase + static_cast<int>(sym));
                QVERIFY2(!shown.startsWith(QLatin1String("Code ")), xName);
                // Keys of the main table show their words ("Scroll Lock").
                QString asX = shown;
                asX.replace(QLatin1Char(' '), QLatin1Char('_'));
                QVERIFY2(XStringToKeysym(asX.toLatin1().constData()) == sym,
                         qPrintable(shown + QStringLiteral(" for ") + QLatin1String(xName)));
            }
        }
        QVERIFY(named > 400);
    }

    void display() {
        QFETCH(int, keyCode);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QCOMPARE((KeyShortcut{keyCode, modifiers}).displayString(), text);
    }

    void fromKeyEvent_data() {
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<int>("qtModifiers");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<int>("mask");
        QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << 36 << 512;
        QTest::newRow("keypad flag ignored for the mask")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier | Qt::AltModifier) << 76 << 2048;
        QTest::newRow("Ctrl+Meta+K")
            << int(Qt::Key_K) << int(Qt::ControlModifier | Qt::MetaModifier) << 40 << (256 | 4096);
        QTest::newRow("keypad 5") << int(Qt::Key_5) << int(Qt::KeypadModifier) << 87 << 0;
        QTest::newRow("main 5") << int(Qt::Key_5) << 0 << 23 << 0;
    }

    void fromKeyEvent() {
        QFETCH(int, qtKey);
        QFETCH(int, qtModifiers);
        QFETCH(int, keyCode);
        QFETCH(int, mask);
        const auto shortcut =
            KeyShortcut::fromKeyEvent(qtKey, Qt::KeyboardModifiers::fromInt(qtModifiers));
        QVERIFY(shortcut);
        QCOMPARE(*shortcut, (KeyShortcut{keyCode, mask}));
        // Shift+Return is neither chat shortcut.
        if (qtKey == Qt::Key_Return) {
            QVERIFY(*shortcut != KeyShortcut::chatSend());
            QVERIFY(*shortcut != KeyShortcut::newChat());
        }
    }

    // AltGr is what the keymap says picks further symbols: Qt's group-switch flag also marks the
    // left Alt where the right Alt switches the layout (grp:toggle). Without an X key code in the
    // event there is no keymap to ask, and the flag stands for AltGr.
    void altGrIsReadFromTheKeymap_data() {
        QTest::addColumn<quint32>("scanCode");
        QTest::addColumn<quint32>("nativeModifiers");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("altGr");
        const int alt = Qt::AltModifier, ctrl = Qt::ControlModifier,
                  groupSwitch = Qt::GroupSwitchModifier;
        QTest::newRow("left Alt flagged as a group switch")
            << 58u << 0x0cu << (ctrl | alt | groupSwitch) << false;
        QTest::newRow("AltGr") << 58u << 0x84u << (ctrl | groupSwitch) << true;
        QTest::newRow("AltGr unflagged") << 58u << 0x80u << 0 << true;
        QTest::newRow("no key code, flagged") << 0u << 0u << groupSwitch << true;
        QTest::newRow("no key code, Alt") << 0u << 0u << alt << false;
    }
    void altGrIsReadFromTheKeymap() {
        QFETCH(quint32, scanCode);
        QFETCH(quint32, nativeModifiers);
        QFETCH(int, modifiers);
        QFETCH(bool, altGr);
        Mod5AltGrLayout layout;
        LayoutInUse inUse(&layout);
        const QKeyEvent press = keyPress(Qt::Key_M, Qt::KeyboardModifiers::fromInt(modifiers),
                                         scanCode, nativeModifiers);
        QCOMPARE(KeyShortcut::holdsAltGr(press), altGr);
        QCOMPARE(KeyShortcut::fromKeyEvent(press).has_value(), !altGr);
    }

    // Which keys type a character: Shift alone makes no global shortcut of those.
    void typesCharacter_data() {
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<bool>("character");
        const int base = CarbonKeys::symbolKeyBase;
        QTest::newRow("A") << 0 << true;
        QTest::newRow("1") << 18 << true;
        QTest::newRow("/") << 44 << true;
        QTest::newRow("Space") << int(CarbonKeys::spaceKey) << true;
        QTest::newRow("German sharp s") << base + 0xdf << true;
        QTest::newRow("dead circumflex") << base + 0xfe52 << true;
        QTest::newRow("Cyrillic letter") << base + 0x6c6 << true;
        QTest::newRow("Enter") << int(CarbonKeys::returnKey) << false;
        QTest::newRow("Tab") << 48 << false;
        QTest::newRow("Escape") << int(CarbonKeys::escapeKey) << false;
        QTest::newRow("F5") << 96 << false;
        QTest::newRow("Left") << 123 << false;
        QTest::newRow("Delete") << 117 << false;
        QTest::newRow("keypad 5") << 87 << false;
        QTest::newRow("XF86AudioMute") << base + 0x1008ff12 << false;
        QTest::newRow("no key") << 999 << false;
    }
    void typesCharacter() {
        QFETCH(int, keyCode);
        QFETCH(bool, character);
        QCOMPARE((KeyShortcut{keyCode, CarbonKeys::shiftMask}).typesCharacter(), character);
    }

    // On X11 a key is known by the digit it carries, else by what it types without Shift; the
    // Carbon table then gives its code.
    void keyFromItsLevels_data() {
        QTest::addColumn<uint>("first");
        QTest::addColumn<uint>("second");
        QTest::addColumn<int>("code"); // -1: no code
        QTest::newRow("US 1 types 1 and !") << 0x31u << 0x21u << 18;
        QTest::newRow("AZERTY 1 types & and 1") << 0x26u << 0x31u << 18;
        QTest::newRow("AZERTY 4 types ' and 4") << 0x27u << 0x34u << 21;
        QTest::newRow("AZERTY 6 types - and 6") << 0x2du << 0x36u << 22;
        QTest::newRow("US / types / and ?") << 0x2fu << 0x3fu << 44;
        QTest::newRow("AZERTY A") << 0x61u << 0x41u << 0;
        QTest::newRow("upper-case first level") << 0x51u << 0u << 12;
        QTest::newRow("keypad 1 without Num Lock") << 0xff9cu << 0xffb1u << 83;
        QTest::newRow("keypad decimal") << 0xff9fu << 0xffaeu << 65;
        QTest::newRow("keypad Enter") << 0xff8du << 0u << 76;
        QTest::newRow("Return") << 0xff0du << 0u << 36;
        QTest::newRow("Tab with its shifted level") << 0xff09u << 0xfe20u << 48;
        // Symbols without a Carbon code are kept as they are.
        const int base = CarbonKeys::symbolKeyBase;
        QTest::newRow("AZERTY u-grave") << 0xf9u << 0x25u << base + 0xf9;
        QTest::newRow("German sharp s") << 0xdfu << 0x3fu << base + 0xdf;
        QTest::newRow("German +") << 0x2bu << 0x2au << base + 0x2b;
        QTest::newRow("German dead circumflex") << 0xfe52u << 0xb0u << base + 0xfe52;
        QTest::newRow("Cyrillic letter") << 0x6c6u << 0x6e6u << base + 0x6c6;
    }
    void keyFromItsLevels() {
        QFETCH(uint, first);
        QFETCH(uint, second);
        QFETCH(int, code);
        const quint32 symbol = KeyboardLayout::symbolOfLevels(first, second);
        QCOMPARE(CarbonKeys::carbonCodeForKeysym(symbol), std::optional<int>(code));
        // And back: the code names the same symbol, the one the key is grabbed by.
        QCOMPARE(CarbonKeys::keysym(code), std::optional<unsigned long>(symbol));
    }

    // Each table entry must agree with itself in all directions, or a grabbed key would differ from
    // the displayed or recorded one.
    void carbonTableIsConsistent() {
        int known = 0;
        for (int code = 0; code < 128; ++code) {
            const auto sym = CarbonKeys::keysym(code);
            const auto key = CarbonKeys::qtKey(code);
            QCOMPARE(sym.has_value(), key.has_value());
            if (!sym) {
                QCOMPARE(CarbonKeys::name(code), QStringLiteral("Code %1").arg(code));
                continue;
            }
            ++known;
            QCOMPARE(CarbonKeys::carbonCodeForKeysym(*sym), std::optional<int>(code));
            const Qt::KeyboardModifiers mods =
                CarbonKeys::isKeypad(code) ? Qt::KeypadModifier : Qt::NoModifier;
            QCOMPARE(CarbonKeys::carbonCodeForQtKey(*key, mods), std::optional<int>(code));
        }
        QVERIFY(known > 90);
        QCOMPARE(CarbonKeys::keysym(49), std::optional<unsigned long>(0x20));
        QCOMPARE(CarbonKeys::keysym(36), std::optional<unsigned long>(0xff0d));
        QCOMPARE(CarbonKeys::keysym(4), std::optional<unsigned long>(0x68));
        QCOMPARE(CarbonKeys::carbonCodeForKeysym(0x48), std::optional<int>(4)); // XK_H
    }

    void modifierMasksRoundTrip() {
        for (int mask = 0; mask <= (256 | 512 | 2048 | 4096); mask += 256) {
            const int relevant = mask & (256 | 512 | 2048 | 4096);
            QCOMPARE(CarbonKeys::carbonModifiers(CarbonKeys::qtModifiers(mask)), relevant);
        }
        QCOMPARE(CarbonKeys::qtModifiers(2048), Qt::KeyboardModifiers(Qt::AltModifier));
        QCOMPARE(CarbonKeys::qtModifiers(256), Qt::KeyboardModifiers(Qt::ControlModifier));
        QCOMPARE(CarbonKeys::qtModifiers(4096), Qt::KeyboardModifiers(Qt::MetaModifier));
    }
};

QTEST_GUILESS_MAIN(KeyShortcutTest)
#include "KeyShortcutTest.moc"
