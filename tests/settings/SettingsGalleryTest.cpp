#include "SettingsTestSupport.h"

#include "support/Gallery.h"

#include "models/CarbonKeys.h"
#include "settings/AccountSettingsView.h"
#include "settings/FeedbackButton.h"
#include "settings/MagicLinkForm.h"
#include "settings/OnboardingView.h"
#include "settings/OnboardingWindowController.h"
#include "settings/SettingsSaveNotice.h"
#include "settings/SettingsView.h"
#include "settings/ShortcutRecorderView.h"
#include "settings/ShortcutRow.h"
#include "settings/ShortcutsSettingsView.h"
#include "theme/TextEditor.h"
#include "theme/TextField.h"
#include "theme/ThemeManager.h"
#include "theme/ThemedLabel.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <sys/stat.h>

// Pictures of the onboarding window and of every pane of the settings window, light and dark.
class SettingsGalleryTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<SettingsEnvironment> m_env;

    void onboarding(const char* state, Gallery::Appearance appearance,
                    const std::function<void(OnboardingView*)>& prepare) {
        OnboardingWindowController controller;
        controller.setCompletionDelay(600000);
        controller.showOnboarding();
        controller.window()->show();
        prepare(controller.view());
        // Its edge is drawn only where no compositor shadows the window: both looks.
        QString why;
        QVERIFY2(Gallery::saveOnEachDesktop(controller.window(),
                                            QStringLiteral("settings/onboarding-") + state,
                                            appearance, &why),
                 qPrintable(why));
    }

    void pane(const QString& id, const QString& picture, Gallery::Appearance appearance,
              const std::function<void(SettingsView*)>& prepare = {}) {
        SettingsView view(m_env->connection.get(), [] {});
        view.selectTab(id);
        view.show();
        if (prepare)
            prepare(&view);
        Gallery::pause(50);
        QString why;
        // The window's edge is the one difference a compositor makes: one pane shows both looks.
        const QString path = QStringLiteral("settings/") + picture;
        QVERIFY2(picture == QLatin1String("general")
                     ? Gallery::saveOnEachDesktop(&view, path, appearance, &why)
                     : Gallery::save(&view, path, appearance, &why),
                 qPrintable(why));
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        useSettingsFile(m_dir);
        m_env = std::make_unique<SettingsEnvironment>();
        QVERIFY(m_env->start());
        QVERIFY(m_env->connect());
    }
    void cleanupTestCase() { m_env.reset(); }

    void onboardingWindow() {
        for (const auto appearance : Gallery::appearances()) {
            Gallery::apply(appearance);
            onboarding("signed-out", appearance, [](OnboardingView*) {});
            onboarding("link-sent", appearance, [](OnboardingView* view) {
                QTest::keyClicks(view->magicLinkForm()->field()->lineEdit(),
                                 SettingsEnvironment::email);
                view->magicLinkForm()->sendMagicLink();
                QTRY_VERIFY(view->magicLinkForm()->magicLinkSent());
            });
            onboarding("error", appearance, [](OnboardingView* view) {
                QTest::keyClicks(view->magicLinkForm()->field()->lineEdit(), QStringLiteral("ada"));
                view->magicLinkForm()->sendMagicLink();
                QTRY_VERIFY(!AuthManager::shared().lastError().isEmpty());
            });
        }
    }

    void signedOutPanes() {
        for (const auto appearance : Gallery::appearances()) {
            Gallery::apply(appearance);
            pane("general", "general", appearance);
            pane("general", "general-scrolled", appearance, [](SettingsView* view) {
                auto* scroll = view->currentPane()->findChild<QScrollArea*>();
                QVERIFY(scroll);
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            });
            pane("account", "account-signed-out", appearance);
            pane("appearance", "appearance", appearance);
            pane("appearance", "appearance-scrolled", appearance, [](SettingsView* view) {
                auto* scroll = view->currentPane()->findChild<QScrollArea*>();
                QVERIFY(scroll);
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            });
            pane("shortcuts", "shortcuts", appearance);
            pane("shortcuts", "shortcuts-recording", appearance, [](SettingsView* view) {
                auto* shortcuts = qobject_cast<ShortcutsSettingsView*>(view->currentPane());
                ShortcutRow* row = shortcuts->row(QStringLiteral("Show Conversation History"));
                row->recorder()->startRecording();
                QTest::keyClick(view, Qt::Key_H);
                QTRY_VERIFY(!row->messageLabel()->isHidden());
            });
            // The window manager holds the quick-actions key.
            pane("shortcuts", "shortcuts-taken", appearance, [this](SettingsView* view) {
                m_env->desktop.hotkeys->nextStatus = HotkeyManager::takenStatus;
                HotkeyManager::shared().registerHotkey(HotkeyManager::Action::quickActions,
                                                       CarbonKeys::spaceKey,
                                                       CarbonKeys::optionMask);
                m_env->desktop.hotkeys->nextStatus = 0;
                auto* shortcuts = qobject_cast<ShortcutsSettingsView*>(view->currentPane());
                QVERIFY(!shortcuts->row(QStringLiteral("Show Quick Actions"))
                             ->failureLabel()
                             ->isHidden());
            });
            HotkeyManager::shared().unregisterAllHotkeys();
            // Keys the layout lacks or types only with AltGr, and a chord its switch takes.
            pane("shortcuts", "shortcuts-waiting", appearance, [this](SettingsView*) {
                FakeHotkeys& grabs = *m_env->desktop.hotkeys;
                const auto wait = [&](HotkeyManager::Action action, KeyShortcut::Saved saved,
                                      KeyShortcut shortcut, int status) {
                    shortcut.save(saved);
                    grabs.nextStatus = status;
                    HotkeyManager::shared().registerHotkey(action, shortcut.keyCode,
                                                           shortcut.modifiers);
                };
                grabs.nextLayoutSwitch = {ModifierKey::option | ModifierKey::shift, false};
                wait(HotkeyManager::Action::quickActions, KeyShortcut::quickActionsSaved,
                     {CarbonKeys::symbolKeyBase + 0xdf, CarbonKeys::commandMask},
                     HotkeyManager::noKeyStatus);
                wait(HotkeyManager::Action::floatingChat, KeyShortcut::floatingChatSaved,
                     {CarbonKeys::spaceKey, CarbonKeys::optionMask | CarbonKeys::shiftMask},
                     HotkeyManager::layoutSwitchStatus);
                wait(HotkeyManager::Action::history, KeyShortcut::historySaved,
                     {33, CarbonKeys::commandMask}, HotkeyManager::altGrKeyStatus);
                grabs.nextStatus = 0;
            });
            HotkeyManager::shared().unregisterAllHotkeys();
            KeyShortcut::resetToDefaults();
            pane("privacy", "privacy", appearance);
            pane("about", "about", appearance);
            pane("general", "sidebar-hidden", appearance, [](SettingsView* view) {
                view->toggleSidebar();
                GALLERY_SETTLE_VERIFY(!view->isSidebarAnimating());
            });
        }
    }

    // A preset of its own over either desktop palette: the window's background shows between
    // the rows of a scrolling pane, whether the pane fills the scroll area's column or hands it
    // content of its own.
    void presetPanes() {
        for (const auto appearance : Gallery::appearances()) {
            Gallery::apply(appearance);
            ThemeManager::shared().setPreset(ThemePreset::midnight);
            pane("general", "general-midnight", appearance);
            pane("browser", "browser-midnight", appearance);
            ThemeManager::shared().setPreset(ThemePreset::system);
        }
    }

    void feedbackPopover() {
        for (const auto appearance : Gallery::appearances()) {
            Gallery::apply(appearance);
            SettingsView view(m_env->connection.get(), [] {});
            view.show();
            FeedbackButton* feedback = view.feedbackButton();
            feedback->showPopover();
            QString why;
            QVERIFY2(Gallery::save(feedback->popover(), QStringLiteral("settings/feedback-empty"),
                                   appearance, &why),
                     qPrintable(why));
            QTest::keyClicks(feedback->textEditor()->editor(),
                             QStringLiteral("The quick actions menu is great."));
            feedback->selectSentiment(FeedbackSentiment::happy);
            Gallery::pause(300);
            QVERIFY2(Gallery::save(feedback->popover(), QStringLiteral("settings/feedback-typed"),
                                   appearance, &why),
                     qPrintable(why));
            feedback->hidePopover();
        }
    }

    // A change the settings file could not take: the notice above the pane. Here the file is a
    // pipe, which is never used; a full disk shows the same notice with its own reason.
    void changeNotSaved() {
        const QString pipe = m_dir.filePath(QStringLiteral("settings.fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        SettingsStore::useFile(pipe);
        const auto back = qScopeGuard([this] { useSettingsFile(m_dir); });
        SettingsStore::shared().setValue(SettingsKeys::launchAtLogin, true);
        QVERIFY(!SettingsStore::shared().saveFailure().isEmpty());
        for (const auto appearance : Gallery::appearances()) {
            Gallery::apply(appearance);
            pane("general", "general-not-saved", appearance,
                 [](SettingsView* view) { QVERIFY(view->saveNotice()->isVisible()); });
        }
    }

    void signedInPanes() {
        QVERIFY(m_env->signIn(SettingsEnvironment::email, QStringLiteral("pro")));
        QTRY_VERIFY(m_env->auth->usage());
        for (const auto appearance : Gallery::appearances()) {
            Gallery::apply(appearance);
            pane("account", "account-signed-in", appearance);
        }
    }
};

QTEST_MAIN(SettingsGalleryTest)
#include "SettingsGalleryTest.moc"
