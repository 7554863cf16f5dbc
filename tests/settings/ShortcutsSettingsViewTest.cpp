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
        QTest::addColumn<int>("code"); // -1: refused
        QTest::addColumn<int>("mask");
        QTest::addColumn<QString>("display");
        const int ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier,
                  meta = Qt::MetaModifier;
        QTest::newRow("global bare Escape refused")
            << "Show Quick Actions" << int(Qt::Key_Escape) << 0 << -1 << 0 << "";
        QTest::newRow("global Ctrl+Escape")
            << "Show Quick Actions" << int(Qt::Key_Escape) << ctrl << 53 << 256 << "Ctrl+Escape";
        QTest::newRow("global bare H refused")
            << "Show Conversation History" << int(Qt::Key_H) << 0 << -1 << 0 << "";
        QTest::newRow("global Shift+A")
            << "Show Conversation History" << int(Qt::Key_A) << shift << 0 << 512 << "Shift+A";
        QTest::newRow("all four modifiers")
            << "Show Floating AI Chat" << int(Qt::Key_K) << (ctrl | alt | meta | shift) << 40
            << 0x1B00 << "Super+Ctrl+Alt+Shift+K";
        QTest::newRow("chat key may be bare")
            << "Submit Prompt" << int(Qt::Key_Escape) << 0 << 53 << 0 << "Escape";
        QTest::newRow("arrow with Ctrl")
            << "New Chat" << int(Qt::Key_Left) << ctrl << 123 << 256 << "Ctrl+Left";
        QTest::newRow("Shift+Tab")
            << "New Chat" << int(Qt::Key_Backtab) << shift << 48 << 512 << "Shift+Tab";
        QTest::newRow("keypad is not the main key")
            << "Show Quick Actions" << int(Qt::Key_5) << int(Qt::KeypadModifier | ctrl) << 87 << 256
            << "Ctrl+Keypad 5";
        // The chat keys are read while the user types: none may be a key that types text.
        QTest::newRow("chat bare letter refused")
            << "Submit Prompt" << int(Qt::Key_Q) << 0 << -1 << 0 << "";
        QTest::newRow("chat Shift+letter refused")
            << "New Chat" << int(Qt::Key_Q) << shift << -1 << 0 << "";
        QTest::newRow("chat Space refused")
            << "Submit Prompt" << int(Qt::Key_Space) << 0 << -1 << 0 << "";
        QTest::newRow("chat keypad digit refused")
            << "Submit Prompt" << int(Qt::Key_5) << int(Qt::KeypadModifier) << -1 << 0 << "";
        QTest::newRow("chat Alt+letter")
            << "New Chat" << int(Qt::Key_Q) << alt << 12 << 2048 << "Alt+Q";
        QTest::newRow("chat Shift+Return")
            << "Submit Prompt" << int(Qt::Key_Return) << shift << 36 << 512 << "Shift+Enter";
        QTest::newRow("key without a code refused")
            << "Submit Prompt" << int(Qt::Key_F20) << 0 << -1 << 0 << "";
    }
    void recorderTakesTheNextKey() {
        QFETCH(QString, row);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, code);
        QFETCH(int, mask);
        QFETCH(QString, display);
        ShortcutsSettingsView pane;
        pane.show();
        ShortcutRecorderView* recorder = pane.row(row)->recorder();
        const KeyShortcut before = recorder->shortcut();
        QTest::mouseClick(recorder, Qt::LeftButton);
        QVERIFY(recorder->isRecording());
        QVERIFY(recorder->isFiltering());
        QCOMPARE(recorder->text(), QStringLiteral("Type Shortcut..."));

        // The key goes to whatever has the focus: the recorder takes it first.
        QLineEdit elsewhere;
        elsewhere.show();
        QTest::keyClick(&elsewhere, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(elsewhere.text(), QString()); // swallowed
        if (code < 0) {
            QTest::qWait(20);
            QVERIFY(recorder->isRecording());
            QCOMPARE(recorder->shortcut(), before);
            QVERIFY(!pane.row(row)->messageLabel()->isHidden());
            QVERIFY(!pane.row(row)->messageLabel()->plainText().isEmpty());
            return;
        }
        QTRY_VERIFY(!recorder->isRecording());
        QVERIFY(!recorder->isFiltering());
        QCOMPARE(recorder->shortcut(), (KeyShortcut{code, mask}));
        QCOMPARE(recorder->text(), display);
        QVERIFY(pane.row(row)->messageLabel()->isHidden());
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
        QTest::qWait(20);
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
        QTest::qWait(20);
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
        QTest::qWait(20);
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
        QVERIFY(recording->isRecording()); // the reset leaves a recording alone
        recording->stopRecording();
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
