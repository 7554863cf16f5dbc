#include "Hover.h"
#include "SettingsTestSupport.h"
#include "platform/Clock.h"

#include "models/KeyableWindow.h"
#include "settings/MagicLinkForm.h"
#include "settings/OnboardingView.h"
#include "settings/OnboardingWindowController.h"
#include "settings/SocialLoginButton.h"
#include "theme/PlainButton.h"
#include "theme/TextField.h"
#include "theme/ThemedLabel.h"

#include "support/Gallery.h"
#include "support/SlowSecretStore.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

class OnboardingWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<SettingsEnvironment> m_env;

    static constexpr int shortDelay = 150;

    // The controller as the application core drives it: build, show, mark visible.
    std::unique_ptr<OnboardingWindowController> shownController(int* completions) {
        auto controller = std::make_unique<OnboardingWindowController>();
        controller->setCompletionDelay(shortDelay);
        controller->onComplete = [completions] { ++*completions; };
        controller->showOnboarding();
        controller->window()->makeKeyAndOrderFront();
        controller->setVisible(true);
        return controller;
    }

    static void type(OnboardingView* view, const QString& text) {
        QLineEdit* field = view->magicLinkForm()->field()->lineEdit();
        field->clear();
        QTest::keyClicks(field, text);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        useSettingsFile(m_dir);
    }
    void init() {
        m_env = std::make_unique<SettingsEnvironment>();
        QVERIFY(m_env->start(false));
    }
    void cleanup() { m_env.reset(); }

    void constructionMakesNoWindow() {
        OnboardingWindowController controller;
        QVERIFY(!controller.window());
        QVERIFY(!controller.isVisible());
        QVERIFY(!controller.onComplete);
    }

    void windowIsABorderlessFixedPanelThatTakesTyping() {
        int completions = 0;
        auto controller = shownController(&completions);
        KeyableWindow* window = controller->window();
        QVERIFY(window);
        QCOMPARE(window->size(), QSize(480, 600));
        QVERIFY(window->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(!window->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(controller->isVisible());

        // Showing builds a fresh window and releases the earlier one.
        QPointer<KeyableWindow> earlier = window;
        controller->showOnboarding();
        QVERIFY(controller->window() != earlier);
        QTRY_VERIFY(!earlier);
        QVERIFY(controller->isVisible()); // left as it was
    }

    void sendLinkNeedsAnAddressAndSendsItAsTyped() {
        int completions = 0;
        auto controller = shownController(&completions);
        OnboardingView* view = controller->view();
        PlainButton* send = view->magicLinkForm()->sendButton();
        QVERIFY(!send->isEnabled());

        // A single space is an address as far as the window is concerned.
        type(view, QStringLiteral(" "));
        QVERIFY(send->isEnabled());
        QTest::mouseClick(send, Qt::LeftButton);
        QVERIFY(m_env->auth->isLoading());
        QVERIFY(send->isBusy());
        QVERIFY(!send->isEnabled());
        QVERIFY(view->googleButton()->isEnabled());
        QTRY_VERIFY(!m_env->auth->isLoading());
        const QList<QJsonObject> otp = m_env->backend->requestsTo("/auth/v1/otp");
        QCOMPARE(otp.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(otp.first().value("body").toString().toUtf8())
                     .object()
                     .value("email")
                     .toString(),
                 QStringLiteral(" "));
    }

    // The notice claims a mail was sent: only after a request that succeeded.
    void noticeOnlyAfterSuccessErrorOtherwise() {
        int completions = 0;
        auto controller = shownController(&completions);
        OnboardingView* view = controller->view();
        MagicLinkForm* form = view->magicLinkForm();

        type(view, QStringLiteral("not-an-address"));
        form->sendMagicLink();
        QTRY_VERIFY(!m_env->auth->isLoading());
        QVERIFY(!m_env->auth->lastError().isEmpty());
        QVERIFY(!form->magicLinkSent());
        QVERIFY(form->notice()->isHidden());
        QVERIFY(!view->errorLabel()->isHidden());
        QCOMPARE(view->errorLabel()->plainText(), m_env->auth->lastError());

        type(view, SettingsEnvironment::email);
        form->sendMagicLink();
        QTRY_VERIFY(!m_env->auth->isLoading());
        QVERIFY(form->magicLinkSent());
        QVERIFY(!form->notice()->isHidden());
        QCOMPARE(form->notice()->plainText(),
                 QStringLiteral("Check your email for the login link!"));
        QVERIFY(view->errorLabel()->isHidden()); // the new request cleared the error

        // A later failure takes the notice back.
        m_env->backend->fail("/auth/v1/otp", 500, R"({"msg":"mail service down"})");
        form->sendMagicLink();
        QTRY_VERIFY(!m_env->auth->isLoading());
        QVERIFY(!form->magicLinkSent());
        QVERIFY(form->notice()->isHidden());
        QVERIFY(!view->errorLabel()->isHidden());
    }

    void googleButtonOpensTheProvidersPage() {
        int completions = 0;
        auto controller = shownController(&completions);
        SocialLoginButton* google = controller->view()->googleButton();
        QCOMPARE(google->title(), QStringLiteral("Continue with Google"));
        QTest::mouseClick(google, Qt::LeftButton);
        QTest::mouseClick(google, Qt::LeftButton);
        QCOMPARE(m_env->opened.size(), 2); // every tap opens the browser
        const QUrl url = m_env->opened.first();
        QCOMPARE(url.path(), QStringLiteral("/auth/v1/authorize"));
        QCOMPARE(QUrlQuery(url).queryItemValue("provider"), QStringLiteral("google"));
        QCOMPARE(QUrlQuery(url).queryItemValue("redirect_to", QUrl::FullyDecoded),
                 QStringLiteral("tovix://login-callback"));
    }

    void socialButtonIcon_data() {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("remote");
        QTest::newRow("address") << "https://auth.example/logos/google.svg" << true;
        QTest::newRow("letter") << "G" << false;
        QTest::newRow("emoji") << "🙂" << false;
        QTest::newRow("no scheme separator") << "auth.example/google.svg" << false;
        QTest::newRow("separator but no address") << "://" << false;
    }
    void socialButtonIcon() {
        QFETCH(QString, icon);
        QFETCH(bool, remote);
        QCOMPARE(SocialLoginButton::isRemoteIcon(icon), remote);
    }

    void socialButtonTable() {
        const auto& icons = SocialLoginButton::providerIcons();
        QCOMPARE(icons.size(), 4);
        for (const char* provider : {"github", "google", "discord", "twitter"})
            QVERIFY(!icons.value(QString::fromLatin1(provider)).isEmpty());
        QCOMPARE(SocialLoginButton::iconText(QStringLiteral("apple")), QString());
    }

    void socialButtonHover() {
        SocialLoginButton button(QStringLiteral("Continue with Google"), QStringLiteral("google"));
        button.resize(300, 40);
        button.show();
        QVERIFY(!button.isHovered());
        hover(&button, true);
        QVERIFY(button.isHovered());
        hover(&button, false);
        QVERIFY(!button.isHovered());
    }

    void completionFollowsSignInOnce() {
        int completions = 0;
        auto controller = shownController(&completions);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(m_env->signIn());
        QTRY_COMPARE(completions, 1);
        QVERIFY(clock.elapsed() >= shortDelay); // the window stayed up for the delay

        // A session that goes and comes back while the window is up completes nothing more.
        m_env->auth->signOut();
        QTRY_VERIFY(!m_env->auth->session());
        QVERIFY(m_env->signIn());
        QTest::qWait(shortDelay * 3);
        QCOMPARE(completions, 1);
    }

    void completionNeedsASessionWhenItFires() {
        int completions = 0;
        const std::unique_ptr<Clock> clock(Clock::manual());
        auto controller = std::make_unique<OnboardingWindowController>();
        controller->setCompletionDelay(800);
        controller->setClock(clock.get());
        controller->onComplete = [&] { ++completions; };
        controller->showOnboarding();
        controller->window()->show();
        QVERIFY(m_env->signIn());
        // Signed out again before the delay ran out: nobody is signed in to complete.
        m_env->auth->signOut();
        QTRY_VERIFY(!m_env->auth->session());
        clock->advance(800);
        QVERIFY(nextTurn());
        QCOMPARE(completions, 0);
    }

    void windowShownWithASessionCompletes() {
        QVERIFY(m_env->signIn());
        int completions = 0;
        auto controller = shownController(&completions);
        QTRY_COMPARE(completions, 1);
    }

    void closeButtonEndsOnboardingWithoutCompletion() {
        int completions = 0;
        auto controller = shownController(&completions);
        QSignalSpy visible(controller.get(), &OnboardingWindowController::isVisibleChanged);
        QPointer<KeyableWindow> window = controller->window();
        QTest::mouseClick(controller->view()->closeButton(), Qt::LeftButton);
        QVERIFY(!controller->window());
        QVERIFY(!controller->isVisible());
        QCOMPARE(visible.size(), 1);
        QTRY_VERIFY(!window);
        QTest::qWait(shortDelay * 2);
        QCOMPARE(completions, 0);
    }

    void completionScheduledBeforeCloseStillArrives() {
        int completions = 0;
        auto controller = shownController(&completions);
        QVERIFY(m_env->signIn());
        controller->closeOnboarding();
        QTRY_COMPARE(completions, 1);
    }

    // A keyring still locked at start gives no session yet: the window says why it is there, and
    // the saved session signs the user in once the keyring answers, also when its reads ran out
    // of time before (the keyring is asked again until it answers).
    void aKeyringThatHasNotAnsweredIsTold_data() {
        QTest::addColumn<int>("timeOuts");
        QTest::newRow("answers late") << 0;
        QTest::newRow("times out first") << 3;
    }
    void aKeyringThatHasNotAnsweredIsTold() {
        QFETCH(int, timeOuts);
        QVERIFY(m_env->signIn());
        SlowSecretStore locked;
        locked.contents.insert(BackendClient::sessionKey,
                               *m_env->secrets.value(BackendClient::sessionKey));
        locked.setRetryPauses(std::chrono::milliseconds(1), std::chrono::milliseconds(1));
        locked.hold();
        AuthManager restarted(m_env->backend->config(), locked, ServerReadiness::shared());
        restarted.client().setSessionWait(50);
        AuthManager::setShared(&restarted);
        QTRY_VERIFY(restarted.isReady());
        QVERIFY(!restarted.session());
        QVERIFY(restarted.isSavedSessionAwaited());

        int completions = 0;
        auto controller = shownController(&completions);
        ThemedLabel* note = controller->view()->keyringNoteLabel();
        QVERIFY(note->isVisible());
        QCOMPARE(note->plainText(), OnboardingView::keyringNote);
        for (const Gallery::Appearance appearance : Gallery::appearances()) {
            Gallery::apply(appearance);
            GALLERY_SAVE(controller->window(), "settings/onboarding-keyring-locked", appearance);
        }

        for (int i = 0; i < timeOuts; ++i) {
            QTRY_COMPARE(locked.waitingReads(), 1);
            locked.timeOutWaitingReads();
            QVERIFY(note->isVisible());
            QVERIFY(!restarted.session());
        }
        QTRY_COMPARE(locked.waitingReads(), 1);
        locked.release();
        QTRY_VERIFY(restarted.session());
        QVERIFY(!note->isVisible());
        QTRY_COMPARE(completions, 1);
        controller.reset();
        AuthManager::setShared(m_env->auth.get());
    }

    // Nothing to tell when the keyring answered, even late, and even when it could not give the
    // session (no keyring at all keeps no session either).
    void aKeyringThatAnsweredIsNotMentioned() {
        int completions = 0;
        auto controller = shownController(&completions);
        QVERIFY(!m_env->auth->isSavedSessionAwaited());
        QVERIFY(controller->view()->keyringNoteLabel()->isHidden());
        controller.reset();

        SlowSecretStore failing;
        failing.unreadable.insert(BackendClient::sessionKey);
        failing.hold();
        AuthManager restarted(m_env->backend->config(), failing, ServerReadiness::shared());
        restarted.client().setSessionWait(50);
        AuthManager::setShared(&restarted);
        QTRY_VERIFY(restarted.isReady());
        controller = shownController(&completions);
        QVERIFY(controller->view()->keyringNoteLabel()->isVisible());
        failing.release();
        QTRY_VERIFY(controller->view()->keyringNoteLabel()->isHidden());
        QVERIFY(!restarted.session());
        controller.reset();
        AuthManager::setShared(m_env->auth.get());
    }

    void completionAfterTheControllerWentDoesNothing() {
        int completions = 0;
        auto controller = shownController(&completions);
        QVERIFY(m_env->signIn());
        controller.reset();
        QTest::qWait(shortDelay * 3);
        QCOMPARE(completions, 0);
    }
};

QTEST_MAIN(OnboardingWindowTest)
#include "OnboardingWindowTest.moc"
