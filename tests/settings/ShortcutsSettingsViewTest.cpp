#include "SettingsTestSupport.h"

#include "models/CarbonKeys.h"
#include "settings/ShortcutRecorderView.h"
#include "settings/ShortcutRow.h"
#include "settings/ShortcutsSettingsView.h"
#include "theme/PlainButton.h"
#include "theme/ThemedLabel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>

class ShortcutsSettingsViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<SettingsEnvironment> m_env;

    static QStringList shown(ShortcutsSettingsView& pane) {
        QStringList texts;
        for (ShortcutRow* row : pane.rows())
            texts.append(row->recorder()->text());
        return texts;
    }
    static const QStringList defaults;
    // What recorderTakesTheNextKey expects in place of a code.
    static constexpr int refused = -1;
    static constexpr int cancelled = -2;

    // The lines a wrapped label shows its text in, at its width.
    static QStringList shownLines(const QLabel& label) {
        QStringList lines;
        for (const QString& paragraph : label.text().split(QLatin1Char('\n'))) {
            QTextLayout layout(paragraph, label.font());
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(label.contentsRect().width());
                lines.append(paragraph.mid(line.textStart(), line.textLength()).trimmed());
            }
            layout.endLayout();
        }
        return lines;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        useSettingsFile(m_dir);
    }
    void init() {
        clearSettings();
        m_env = std::make_unique<SettingsEnvironment>();
    }
    void cleanup() { m_env.reset(); }

    void showsTheDefaults() {
        ShortcutsSettingsView pane;
        pane.show();
        QStringList titles;
        for (ShortcutRow* row : pane.rows())
            titles.append(row->title());
        QCOMPARE(titles, (QStringList{"Show Quick Actions", "Show Floating AI Chat",
                                      "Show Conversation History", "Submit Prompt", "New Chat"}));
        QCOMPARE(shown(pane), defaults);
        for (ShortcutRow* row : pane.rows())
            QVERIFY(!row->recorder()->isRecording());
    }

    void recorderTakesTheNextKey_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("code"); // refused, or cancelled
        QTest::addColumn<int>("mask");
        QTest::addColumn<QString>("display");
        const int ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier,
                  meta = Qt::MetaModifier;
        // A bare Escape ends the recording and keeps the shortcut, in every row.
        QTest::newRow("global bare Escape cancels")
            << "Show Quick Actions" << int(Qt::Key_Escape) << 0 << cancelled << 0 << "";
        QTest::newRow("chat bare Escape cancels")
            << "Submit Prompt" << int(Qt::Key_Escape) << 0 << cancelled << 0 << "";
        QTest::newRow("global Ctrl+Escape")
            << "Show Quick Actions" << int(Qt::Key_Escape) << ctrl << 53 << 256 << "Ctrl+Escape";
        QTest::newRow("global Shift+Escape")
            << "Show Quick Actions" << int(Qt::Key_Escape) << shift << 53 << 512 << "Shift+Escape";
        QTest::newRow("global bare H refused")
            << "Show Conversation History" << int(Qt::Key_H) << 0 << refused << 0 << "";
        // Shift alone on a key that types a character would take the character from everyone.
        QTest::newRow("global Shift+A refused")
            << "Show Conversation History" << int(Qt::Key_A) << shift << refused << 0 << "";
        QTest::newRow("global Shift+1 refused")
            << "Show Quick Actions" << int(Qt::Key_Exclam) << shift << refused << 0 << "";
        QTest::newRow("global Shift+Space refused")
            << "Show Quick Actions" << int(Qt::Key_Space) << shift << refused << 0 << "";
        QTest::newRow("global Shift+F5")
            << "Show Conversation History" << int(Qt::Key_F5) << shift << 96 << 512 << "Shift+F5";
        QTest::newRow("global Shift+Left")
            << "Show Quick Actions" << int(Qt::Key_Left) << shift << 123 << 512 << "Shift+Left";
        QTest::newRow("global Shift+keypad 5")
            << "Show Quick Actions" << int(Qt::Key_5) << int(Qt::KeypadModifier | shift) << 87
            << 512 << "Shift+Keypad 5";
        QTest::newRow("global Ctrl+Shift+A") << "Show Conversation History" << int(Qt::Key_A)
                                             << (ctrl | shift) << 0 << 768 << "Ctrl+Shift+A";
        QTest::newRow("all four modifiers")
            << "Show Floating AI Chat" << int(Qt::Key_K) << (ctrl | alt | meta | shift) << 40
            << 0x1B00 << "Super+Ctrl+Alt+Shift+K";
        QTest::newRow("chat key may be bare")
            << "Submit Prompt" << int(Qt::Key_F5) << 0 << 96 << 0 << "F5";
        QTest::newRow("arrow with Ctrl")
            << "New Chat" << int(Qt::Key_Left) << ctrl << 123 << 256 << "Ctrl+Left";
        QTest::newRow("Shift+Tab")
            << "New Chat" << int(Qt::Key_Backtab) << shift << 48 << 512 << "Shift+Tab";
        QTest::newRow("global Shift+Tab")
            << "Show Quick Actions" << int(Qt::Key_Backtab) << shift << 48 << 512 << "Shift+Tab";
        QTest::newRow("keypad is not the main key")
            << "Show Quick Actions" << int(Qt::Key_5) << int(Qt::KeypadModifier | ctrl) << 87 << 256
            << "Ctrl+Keypad 5";
        // The chat keys are read while the user types: none may be a key that types text.
        QTest::newRow("chat bare letter refused")
            << "Submit Prompt" << int(Qt::Key_Q) << 0 << refused << 0 << "";
        QTest::newRow("chat Shift+letter refused")
            << "New Chat" << int(Qt::Key_Q) << shift << refused << 0 << "";
        QTest::newRow("chat Space refused")
            << "Submit Prompt" << int(Qt::Key_Space) << 0 << refused << 0 << "";
        QTest::newRow("chat keypad digit refused")
            << "Submit Prompt" << int(Qt::Key_5) << int(Qt::KeypadModifier) << refused << 0 << "";
        QTest::newRow("chat Alt+letter")
            << "New Chat" << int(Qt::Key_Q) << alt << 12 << 2048 << "Alt+Q";
        QTest::newRow("chat Shift+Return")
            << "Submit Prompt" << int(Qt::Key_Return) << shift << 36 << 512 << "Shift+Enter";
        QTest::newRow("key without a code refused")
            << "Submit Prompt" << int(Qt::Key_F20) << 0 << refused << 0 << "";
    }
    void recorderTakesTheNextKey() {
        QFETCH(QString, row);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, code);
        QFETCH(int, mask);
        QFETCH(QString, display);
        ShortcutsSettingsView pane;
        // Where the user types in the settings window: the recorder takes the key first.
        auto* field = new QLineEdit(&pane);
        pane.show();
        ShortcutRecorderView* recorder = pane.row(row)->recorder();
        const KeyShortcut before = recorder->shortcut();
        QTest::mouseClick(recorder, Qt::LeftButton);
        QVERIFY(recorder->isRecording());
        QVERIFY(recorder->isFiltering());
        QCOMPARE(recorder->text(), QStringLiteral("Type Shortcut..."));

        QSignalSpy refusals(recorder, &ShortcutRecorderView::refused);
        QTest::keyClick(field, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(field->text(), QString()); // swallowed
        ThemedLabel* message = pane.row(row)->messageLabel();
        if (code == refused) {
            QCOMPARE(refusals.size(), 1);
            QVERIFY(recorder->isRecording());
            QCOMPARE(recorder->shortcut(), before);
            QVERIFY(!message->isHidden());
            // Says why, and how to end the recording.
            QCOMPARE(message->plainText(),
                     ShortcutRow::refusalText(refusals.first().first().toString()));
            QVERIFY(message->plainText().endsWith(ShortcutRecorderView::cancelText));
            return;
        }
        if (code == cancelled) {
            QVERIFY(!recorder->isRecording());
            QVERIFY(!recorder->isFiltering());
            QCOMPARE(refusals.size(), 0);
            QCOMPARE(recorder->shortcut(), before);
            QCOMPARE(recorder->text(), before.displayString());
            QVERIFY(message->isHidden());
            return;
        }
        QTRY_VERIFY(!recorder->isRecording());
        QVERIFY(!recorder->isFiltering());
        QCOMPARE(recorder->shortcut(), (KeyShortcut{code, mask}));
        QCOMPARE(recorder->text(), display);
        QVERIFY(message->isHidden());
    }

    // The keyboard is held only while the user records on purpose: a click anywhere but on the
    // recorder ends the recording with the shortcut as it was, and the click goes on.
    void clickElsewhereEndsTheRecording_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("on the recorder itself") << "recorder";
        QTest::newRow("on the pane") << "pane";
        QTest::newRow("on another row") << "row";
        QTest::newRow("on another recorder") << "other recorder";
        QTest::newRow("on the reset button") << "reset";
        QTest::newRow("on another window") << "window";
    }
    void clickElsewhereEndsTheRecording() {
        QFETCH(QString, where);
        ShortcutsSettingsView pane;
        pane.resize(640, 720);
        pane.show();
        ShortcutRecorderView* recorder = pane.row(QStringLiteral("Show Quick Actions"))->recorder();
        ShortcutRecorderView* other = pane.row(QStringLiteral("New Chat"))->recorder();
        QTest::mouseClick(recorder, Qt::LeftButton);
        QVERIFY(recorder->isRecording());
        QWidget* target = recorder;
        if (where == QLatin1String("pane"))
            target = &pane;
        else if (where == QLatin1String("row"))
            target = pane.row(QStringLiteral("Show Conversation History"));
        else if (where == QLatin1String("other recorder"))
            target = other;
        else if (where == QLatin1String("reset"))
            target = pane.resetButton();
        QLineEdit window;
        if (where == QLatin1String("window")) {
            window.show();
            target = &window;
        }
        QTest::mouseClick(target, Qt::LeftButton);
        QCOMPARE(recorder->isRecording(), where == QLatin1String("recorder"));
        QCOMPARE(recorder->isFiltering(), where == QLatin1String("recorder"));
        // The click itself still does what it does there.
        QCOMPARE(other->isRecording(), where == QLatin1String("other recorder"));
        QTest::keyClick(&pane, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        if (where == QLatin1String("recorder")) {
            QTRY_COMPARE(KeyShortcut::quickActions(), (KeyShortcut{40, 256 | 2048}));
            return;
        }
        // A key taken would be stored by a call the press posted.
        QCoreApplication::processEvents();
        QCOMPARE(KeyShortcut::quickActions(), (KeyShortcut{49, 2048}));
    }

    // Keys typed into another window of ours (the chat) go there: the recording ends instead of
    // taking them.
    void keysForAnotherWindowEndTheRecording_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("throughTheWindow"); // as the platform delivers them
        for (const char* row : {"Show Quick Actions", "New Chat"}) {
            for (const bool window : {false, true})
                QTest::newRow(qPrintable(QString::fromLatin1(row) +
                                         (window ? QStringLiteral(", to the window")
                                                 : QStringLiteral(", to the field"))))
                    << QString::fromLatin1(row) << window;
        }
    }
    void keysForAnotherWindowEndTheRecording() {
        QFETCH(QString, row);
        QFETCH(bool, throughTheWindow);
        ShortcutsSettingsView pane;
        pane.show();
        QLineEdit chat;
        chat.show();
        QVERIFY(waitExposed(&chat));
        ShortcutRecorderView* recorder = pane.row(row)->recorder();
        const KeyShortcut before = recorder->shortcut();
        recorder->startRecording();
        QVERIFY(recorder->isRecording());
        chat.setFocus();
        if (throughTheWindow) {
            QTest::keyClick(chat.windowHandle(), Qt::Key_H);
            QTest::keyClick(chat.windowHandle(), Qt::Key_I);
        } else {
            QTest::keyClicks(&chat, QStringLiteral("hi"));
        }
        QCOMPARE(chat.text(), QStringLiteral("hi"));
        QVERIFY(!recorder->isRecording());
        QVERIFY(!recorder->isFiltering());
        QCOMPARE(recorder->shortcut(), before);
    }

    // Another window taking the focus ends the recording.
    void focusElsewhereEndsTheRecording() {
        ShortcutsSettingsView pane;
        pane.show();
        pane.activateWindow();
        QVERIFY(waitActive(&pane));
        ShortcutRecorderView* recorder = pane.row(QStringLiteral("Show Quick Actions"))->recorder();
        recorder->startRecording();
        QVERIFY(recorder->isRecording());
        QLineEdit chat;
        chat.show();
        chat.activateWindow();
        QVERIFY(waitActive(&chat));
        QTRY_VERIFY(!recorder->isRecording());
        QVERIFY(!recorder->isFiltering());
        QTest::keyClick(&chat, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(KeyShortcut::quickActions(), (KeyShortcut{49, 2048}));
    }

    void refusalMessageGoesWhenAKeyIsTaken() {
        ShortcutsSettingsView pane;
        pane.show();
        ShortcutRow* row = pane.row(QStringLiteral("Show Quick Actions"));
        row->recorder()->startRecording();
        QTest::keyClick(&pane, Qt::Key_Q);
        QVERIFY(!row->messageLabel()->isHidden());
        QTest::keyClick(&pane, Qt::Key_Q, Qt::AltModifier);
        QTRY_VERIFY(!row->recorder()->isRecording());
        QVERIFY(row->messageLabel()->isHidden());
        QCOMPARE(row->recorder()->text(), QStringLiteral("Alt+Q"));
    }

    void modifierAloneKeepsRecording() {
        ShortcutsSettingsView pane;
        pane.show();
        ShortcutRecorderView* recorder = pane.row(QStringLiteral("Show Quick Actions"))->recorder();
        recorder->startRecording();
        QTest::keyPress(&pane, Qt::Key_Shift, Qt::ShiftModifier);
        QTest::keyRelease(&pane, Qt::Key_Shift);
        QVERIFY(nextTurn());
        QVERIFY(recorder->isRecording());
        recorder->startRecording(); // a second click keeps it recording
        QVERIFY(recorder->isRecording());
        QCOMPARE(recorder->text(), QStringLiteral("Type Shortcut..."));
    }

    void globalShortcutsAreRegisteredAgain() {
        ShortcutsSettingsView pane;
        pane.show();
        FakeHotkeys& grabs = *m_env->desktop.hotkeys;
        ShortcutRecorderView* history =
            pane.row(QStringLiteral("Show Conversation History"))->recorder();
        history->startRecording();
        QTest::keyClick(&pane, Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(!history->isRecording());
        const quint32 id = HotkeyManager::hotkeyId(HotkeyManager::Action::history);
        QVERIFY(grabs.grabs.contains(id));
        QCOMPARE(grabs.grabs[id].keysym, quint32(0x1000 + 38));
        QVERIFY(grabs.grabs[id].modifiers == HotkeyManager::modifierKeysFromCarbon(
                                                 CarbonKeys::commandMask | CarbonKeys::shiftMask));

        // The chat keys are read by the chat input: nothing is grabbed for them.
        const int calls = grabs.grabCalls;
        ShortcutRecorderView* submit = pane.row(QStringLiteral("Submit Prompt"))->recorder();
        submit->startRecording();
        QTest::keyClick(&pane, Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY(!submit->isRecording());
        QCOMPARE(grabs.grabCalls, calls);
    }

    // A global hot key that could not be registered says so in its row, from the start and as
    // registrations fail and succeed; the chat keys never do.
    void failedRegistrationShowsInItsRow() {
        FakeHotkeys& grabs = *m_env->desktop.hotkeys;
        HotkeyManager& hotkeys = HotkeyManager::shared();
        grabs.nextStatus = HotkeyManager::takenStatus;
        hotkeys.registerHotkey(HotkeyManager::Action::quickActions, 49, 2048);
        ShortcutsSettingsView pane;
        pane.show();
        ShortcutRow* quick = pane.row(QStringLiteral("Show Quick Actions"));
        QVERIFY(!quick->failureLabel()->isHidden());
        QCOMPARE(quick->failureLabel()->plainText(),
                 QStringLiteral("Taken by another application"));
        QCOMPARE(quick->recorder()->text(), QStringLiteral("Alt+Space"));
        for (ShortcutRow* row : pane.rows()) {
            if (row != quick)
                QVERIFY(row->failureLabel()->isHidden());
        }

        // A failure of another kind is no success either; each says why in words.
        ShortcutRow* history = pane.row(QStringLiteral("Show Conversation History"));
        grabs.nextStatus = HotkeyManager::noKeyStatus;
        hotkeys.registerHotkey(HotkeyManager::Action::history, CarbonKeys::symbolKeyBase + 0xdf,
                               CarbonKeys::commandMask | CarbonKeys::optionMask);
        QVERIFY(!history->failureLabel()->isHidden());
        QCOMPARE(
            history->failureLabel()->plainText(),
            QStringLiteral("No ß key in this keyboard\u00a0layout.\nWorks again in a layout with "
                           "a ß\u00a0key."));
        // Another key missing: the row names that one.
        hotkeys.registerHotkey(HotkeyManager::Action::history, CarbonKeys::symbolKeyBase + 0x23,
                               CarbonKeys::commandMask);
        QCOMPARE(
            history->failureLabel()->plainText(),
            QStringLiteral("No # key in this keyboard\u00a0layout.\nWorks again in a layout with "
                           "a #\u00a0key."));
        grabs.nextStatus = 2; // BadValue
        hotkeys.registerHotkey(HotkeyManager::Action::history, 4, 2048);
        QCOMPARE(history->failureLabel()->plainText(), QStringLiteral("Could not be registered"));
        grabs.nextStatus = HotkeyManager::takenStatus;
        hotkeys.registerHotkey(HotkeyManager::Action::history, 999, 2048);
        QVERIFY(!history->failureLabel()->isHidden());
        QCOMPARE(history->failureLabel()->plainText(),
                 QStringLiteral("That key cannot be used in a shortcut."));
        grabs.nextStatus = HotkeyManager::takenStatus;

        // Recording the same taken combination keeps the mark; a free one clears it.
        quick->recorder()->startRecording();
        QTest::keyClick(&pane, Qt::Key_Space, Qt::AltModifier);
        QTRY_VERIFY(!quick->recorder()->isRecording());
        QVERIFY(!quick->failureLabel()->isHidden());
        grabs.nextStatus = 0;
        quick->recorder()->startRecording();
        QTest::keyClick(&pane, Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
        QTRY_VERIFY(!quick->recorder()->isRecording());
        QVERIFY(quick->failureLabel()->isHidden());
        QVERIFY(hotkeys.isRegistered(HotkeyManager::Action::quickActions));
        QVERIFY(!history->failureLabel()->isHidden());

        // "Reset to Defaults" registers the history key again, on a key that exists.
        QTest::mouseClick(pane.resetButton(), Qt::LeftButton);
        QVERIFY(history->failureLabel()->isHidden());
    }

    // Why a global hot key does not work, in the words of its row.
    void failureWords_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("switching"); // with layoutSwitchStatus: the modifiers that switch
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QString>("words");
        const int alt = CarbonKeys::optionMask, shift = CarbonKeys::shiftMask,
                  ctrl = CarbonKeys::commandMask, super = CarbonKeys::controlMask;
        QTest::newRow("taken") << HotkeyManager::takenStatus << 49 << alt << 0 << false
                               << "Taken by another application";
        QTest::newRow("no key")
            << HotkeyManager::noKeyStatus << CarbonKeys::symbolKeyBase + 0xdf << ctrl << 0 << false
            << "No ß key in this keyboard\u00a0layout.\nWorks again in a layout "
               "with a ß\u00a0key.";
        QTest::newRow("only on AltGr") << HotkeyManager::altGrKeyStatus << 33 << ctrl << 0 << false
                                       << "This layout types [ only with AltGr, which no "
                                          "shortcut\u00a0holds.\nWorks again in a "
                                          "layout with a [\u00a0key.";
        QTest::newRow("Alt+Shift switch")
            << HotkeyManager::layoutSwitchStatus << 49 << (alt | shift) << (alt | shift) << false
            << "Alt+Shift switches the keyboard layout\u00a0here";
        QTest::newRow("Ctrl+Shift switch of a longer chord")
            << HotkeyManager::layoutSwitchStatus << 40 << (ctrl | alt | shift) << (ctrl | shift)
            << false << "Ctrl+Shift switches the keyboard layout\u00a0here";
        QTest::newRow("Alt alone switches")
            << HotkeyManager::layoutSwitchStatus << 4 << alt << alt << false
            << "Alt switches the keyboard layout\u00a0here";
        QTest::newRow("Alt+Space switches")
            << HotkeyManager::layoutSwitchStatus << 49 << alt << alt << true
            << "Alt+Space switches the keyboard layout\u00a0here";
        QTest::newRow("Super+Space switches")
            << HotkeyManager::layoutSwitchStatus << 49 << super << super << true
            << "Super+Space switches the keyboard layout\u00a0here";
    }
    void failureWords() {
        QFETCH(int, status);
        QFETCH(int, keyCode);
        QFETCH(int, modifiers);
        QFETCH(int, switching);
        QFETCH(bool, withKey);
        QFETCH(QString, words);
        FakeHotkeys& grabs = *m_env->desktop.hotkeys;
        grabs.nextStatus = status;
        grabs.nextLayoutSwitch = {HotkeyManager::modifierKeysFromCarbon(switching), withKey};
        KeyShortcut{keyCode, modifiers}.save(KeyShortcut::floatingChatSaved);
        HotkeyManager::shared().registerHotkey(HotkeyManager::Action::floatingChat, keyCode,
                                               modifiers);
        grabs.nextStatus = 0;
        ShortcutsSettingsView pane;
        pane.resize(640, 720);
        pane.show();
        ShortcutRow* row = pane.row(QStringLiteral("Show Floating AI Chat"));
        QVERIFY(!row->failureLabel()->isHidden());
        QCOMPARE(row->failureLabel()->plainText(), words);
        // However narrow the window, no line of them holds a word alone.
        for (const int width : {640, 600, 560, 520, 480}) {
            pane.resize(width, 720);
            QTRY_COMPARE(pane.width(), width);
            QCoreApplication::processEvents();
            const QStringList lines = shownLines(*row->failureLabel());
            for (const QString& line : lines) {
                QVERIFY2(line.split(QRegularExpression(QStringLiteral("[ \u00a0]"))).size() > 1 ||
                             lines.size() == 1,
                         qPrintable(QStringLiteral("%1 px: %2").arg(width).arg(lines.join('|'))));
            }
        }
    }

    // Showing the pane tries the taken hot keys again, so that the rows say how they are now.
    void showingThePaneTriesTakenHotKeysAgain() {
        FakeHotkeys& grabs = *m_env->desktop.hotkeys;
        grabs.nextStatus = HotkeyManager::takenStatus;
        HotkeyManager::shared().registerHotkey(HotkeyManager::Action::quickActions, 49, 2048);
        grabs.nextStatus = 0;
        grabs.takenAreFree = true;
        const int retries = grabs.retries;
        ShortcutsSettingsView pane;
        pane.show();
        QCOMPARE(grabs.retries, retries + 1);
        QVERIFY(pane.row(QStringLiteral("Show Quick Actions"))->failureLabel()->isHidden());
        QVERIFY(HotkeyManager::shared().isRegistered(HotkeyManager::Action::quickActions));
    }

    // A recording left open must not turn a later key press elsewhere into a shortcut.
    void closingTheWindowEndsTheRecording() {
        auto pane = std::make_unique<ShortcutsSettingsView>();
        pane->show();
        ShortcutRecorderView* recorder =
            pane->row(QStringLiteral("Show Quick Actions"))->recorder();
        recorder->startRecording();
        pane->hide();
        QVERIFY(!recorder->isRecording());
        QVERIFY(!recorder->isFiltering());
        QLineEdit elsewhere;
        elsewhere.show();
        QTest::keyClick(&elsewhere, Qt::Key_X, Qt::ControlModifier);
        QTest::keyClick(&elsewhere, Qt::Key_Y);
        QVERIFY(nextTurn());
        QCOMPARE(KeyShortcut::quickActions(), (KeyShortcut{49, 2048}));
        QCOMPARE(elsewhere.text(), QStringLiteral("y"));
    }

    void leavingThePaneEndsTheRecording() {
        auto pane = std::make_unique<ShortcutsSettingsView>();
        pane->show();
        pane->row(QStringLiteral("New Chat"))->recorder()->startRecording();
        pane.reset();
        QLineEdit elsewhere;
        elsewhere.show();
        QTest::keyClick(&elsewhere, Qt::Key_Z);
        QVERIFY(nextTurn());
        QCOMPARE(elsewhere.text(), QStringLiteral("z"));
        QCOMPARE(KeyShortcut::newChat(), (KeyShortcut{36, 2048}));
    }

    void startingAnotherRecordingEndsTheFirst() {
        ShortcutsSettingsView pane;
        pane.show();
        ShortcutRecorderView* first = pane.row(QStringLiteral("Show Quick Actions"))->recorder();
        ShortcutRecorderView* second = pane.row(QStringLiteral("New Chat"))->recorder();
        first->startRecording();
        second->startRecording();
        QVERIFY(!first->isRecording());
        QVERIFY(!first->isFiltering());
        QVERIFY(second->isRecording());
        QTest::keyClick(&pane, Qt::Key_N, Qt::ControlModifier);
        QTRY_VERIFY(!second->isRecording());
        QCOMPARE(KeyShortcut::newChat(), (KeyShortcut{45, 256}));
        QCOMPARE(KeyShortcut::quickActions(), (KeyShortcut{49, 2048}));
    }

    void keysPassWhileNothingRecords() {
        ShortcutsSettingsView pane;
        pane.show();
        QLineEdit elsewhere;
        elsewhere.show();
        QTest::keyClicks(&elsewhere, QStringLiteral("ok"));
        QCOMPARE(elsewhere.text(), QStringLiteral("ok"));
    }

    void resetRestoresAndRegistersTheDefaults() {
        for (const auto& saved :
             {KeyShortcut::quickActionsSaved, KeyShortcut::floatingChatSaved,
              KeyShortcut::historySaved, KeyShortcut::chatSendSaved, KeyShortcut::newChatSaved})
            KeyShortcut{7, 256}.save(saved);
        ShortcutsSettingsView pane;
        pane.show();
        QCOMPARE(shown(pane).first(), QStringLiteral("Ctrl+X"));
        ShortcutRecorderView* recording = pane.row(QStringLiteral("Submit Prompt"))->recorder();
        recording->startRecording();
        QTest::mouseClick(pane.resetButton(), Qt::LeftButton);
        QCOMPARE(KeyShortcut::quickActions(), (KeyShortcut{49, 2048}));
        QCOMPARE(KeyShortcut::floatingChat(), (KeyShortcut{49, 2560}));
        QCOMPARE(KeyShortcut::history(), (KeyShortcut{4, 2048}));
        QCOMPARE(KeyShortcut::chatSend(), (KeyShortcut{36, 0}));
        QCOMPARE(KeyShortcut::newChat(), (KeyShortcut{36, 2048}));
        // A click on the button ends the recording, as any click elsewhere does.
        QVERIFY(!recording->isRecording());
        QTRY_COMPARE(shown(pane), defaults);
        const auto& grabs = m_env->desktop.hotkeys->grabs;
        QCOMPARE(grabs.size(), 3);
        QCOMPARE(grabs[HotkeyManager::hotkeyId(HotkeyManager::Action::floatingChat)].keysym,
                 quint32(0x1000 + 49));
    }
};

const QStringList ShortcutsSettingsViewTest::defaults{"Alt+Space", "Alt+Shift+Space", "Alt+H",
                                                      "Enter", "Alt+Enter"};

QTEST_MAIN(ShortcutsSettingsViewTest)
#include "ShortcutsSettingsViewTest.moc"
