// The chat input's send and new-chat keys on a real X server (Xvfb), pressed with xdotool and as
// physical keys under the US, German and French (AZERTY) layouts: a key press matches a shortcut
// by the key, whatever character the held modifiers make it type, and a key that types text is
// always text.
#include "ChatTestSupport.h"
#include "capture/TestClient.h"
#include "models/CarbonKeys.h"
#include "models/KeyShortcut.h"
#include "platform/KeyboardLayout.h"
#include "platform/x11/X11Keymap.h"
#include "support/Patience.h"

#include <QTest>
#include <QTextEdit>

#include <memory>

// Xlib last: its macros collide with Qt names.
#include "support/XKeyboard.h"

class ChatShortcutsX11Test : public QObject {
    Q_OBJECT

    std::unique_ptr<ChatFixture> chat;
    XKeyboard keyboard;

private slots:
    // As the application does at start.
    void initTestCase() { KeyboardLayout::setForKeyEvents(X11Keymap::forQtKeyEvents()); }
    void init() {
        QVERIFY(keyboard.isOpen());
        chat = std::make_unique<ChatFixture>();
        QVERIFY(chat->start());
    }
    void cleanup() {
        chat.reset();
        QVERIFY(keyboard.useLayout(QStringLiteral("us")));
    }

    void keysMatchByTheKeyPressed_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("mask");
        const int ctrl = CarbonKeys::commandMask, shift = CarbonKeys::shiftMask,
                  alt = CarbonKeys::optionMask;
        QTest::newRow("Ctrl+Shift+1 types !") << "us"
                                              << "ctrl+shift+1" << 18 << (ctrl | shift);
        QTest::newRow("Ctrl+Shift+/ types ?") << "us"
                                              << "ctrl+shift+slash" << 44 << (ctrl | shift);
        QTest::newRow("AZERTY Ctrl+1 types &") << "fr"
                                               << "ctrl+ampersand" << 18 << ctrl;
        QTest::newRow("AZERTY Ctrl+Shift+1") << "fr"
                                             << "ctrl+shift+ampersand" << 18 << (ctrl | shift);
        QTest::newRow("AZERTY Alt+A") << "fr"
                                      << "alt+a" << 0 << alt;
        // Keys whose symbol has no Carbon code are known by that symbol.
        QTest::newRow("German Ctrl+O umlaut")
            << "de"
            << "ctrl+odiaeresis" << CarbonKeys::symbolKeyBase + XK_odiaeresis << ctrl;
        QTest::newRow("AZERTY Alt+u grave")
            << "fr"
            << "alt+ugrave" << CarbonKeys::symbolKeyBase + XK_ugrave << alt;
    }
    void keysMatchByTheKeyPressed() {
        QFETCH(QString, layout);
        QFETCH(QString, keys);
        QFETCH(int, code);
        QFETCH(int, mask);
        QVERIFY(keyboard.useLayout(layout));
        KeyShortcut{code, mask}.save(KeyShortcut::chatSendSaved);
        // New chat on the same key with Super added: only the exact combination matches.
        KeyShortcut{code, mask | CarbonKeys::controlMask}.save(KeyShortcut::newChatSaved);

        FloatingChatView* view = chat->open();
        QVERIFY(view);
        QVERIFY(xdotool({"windowfocus", "--sync", QString::number(view->window()->winId())}));
        QTRY_VERIFY_WITH_TIMEOUT(view->isInputFocused(), Patience::processMs);
        view->session()->setInputText(QStringLiteral("hello"));
        QVERIFY(xdotool({"key", keys}));
        QTRY_COMPARE_WITH_TIMEOUT(chat->sent(QStringLiteral("chat")).size(), 1,
                                  Patience::processMs);
        QCOMPARE(view->session()->messages().last().userPrompt, QStringLiteral("hello"));
        QCOMPARE(chat->newChats, 0);

        QVERIFY(chat->answer({QStringLiteral("x")}, "a1", "u1"));
        QVERIFY(xdotool({"key", "super+" + keys}));
        QTRY_COMPARE_WITH_TIMEOUT(chat->newChats, 1, Patience::processMs);
        QVERIFY(view->session()->messages().isEmpty());
        QCOMPARE(chat->sent(QStringLiteral("chat")).size(), 1);
    }

    // A press that is no stored chat key types into the input (or nothing) and sends nothing: no
    // shortcut holds AltGr, so Ctrl+AltGr+Q is not Ctrl+Q, and shortcuts stored before keys that
    // type text were refused stay text, with AltGr too. The stored key itself still sends.
    void pressesThatAreNoChatKeySendNothing_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("sendMods");    // the send key is Q with these
        QTest::addColumn<int>("newChatMods"); // and the new-chat key too
        QTest::addColumn<QList<QList<uint>>>("presses");
        QTest::addColumn<QString>("typed"); // how the input ends then
        const int ctrl = CarbonKeys::commandMask, shift = CarbonKeys::shiftMask;
        QTest::newRow("Ctrl+AltGr+Q is not Ctrl+Q")
            << "de" << ctrl << CarbonKeys::optionMask
            << QList<QList<uint>>{{XK_Control_L, XK_ISO_Level3_Shift, XK_q}, {XK_x}} << "x";
        QTest::newRow("Q, AltGr+Q and Shift+Q type text")
            << "de" << 0 << shift
            << QList<QList<uint>>{{XK_q}, {XK_ISO_Level3_Shift, XK_q}, {XK_Shift_L, XK_q}} << "q@Q";
    }
    void pressesThatAreNoChatKeySendNothing() {
        QFETCH(QString, layout);
        QFETCH(int, sendMods);
        QFETCH(int, newChatMods);
        QFETCH(QList<QList<uint>>, presses);
        QFETCH(QString, typed);
        QVERIFY(keyboard.useLayout(layout));
        const int q = 12;
        KeyShortcut{q, sendMods}.save(KeyShortcut::chatSendSaved);
        KeyShortcut{q, newChatMods}.save(KeyShortcut::newChatSaved);
        FloatingChatView* view = chat->open();
        QVERIFY(view);
        QVERIFY(xdotool({"windowfocus", "--sync", QString::number(view->window()->winId())}));
        QTRY_VERIFY_WITH_TIMEOUT(view->isInputFocused(), Patience::processMs);
        for (const QList<uint>& press : presses) {
            QList<int> keycodes;
            for (const uint keysym : press)
                keycodes.append(keyboard.firstLevelKey(keysym));
            QVERIFY(keyboard.press(keycodes));
        }
        // The last key typed lands in the input: nothing was sent in between.
        QTRY_VERIFY2_WITH_TIMEOUT(view->session()->inputText().endsWith(typed),
                                  qPrintable(view->session()->inputText()), Patience::processMs);
        QCOMPARE(chat->sent(QStringLiteral("chat")).size(), 0);
        QCOMPARE(chat->newChats, 0);
        if (sendMods != CarbonKeys::commandMask)
            return;
        QVERIFY(
            keyboard.press({keyboard.firstLevelKey(XK_Control_L), keyboard.firstLevelKey(XK_q)}));
        QTRY_COMPARE_WITH_TIMEOUT(chat->sent(QStringLiteral("chat")).size(), 1,
                                  Patience::processMs);
    }
};

QTEST_MAIN(ChatShortcutsX11Test)
#include "ChatShortcutsX11Test.moc"
