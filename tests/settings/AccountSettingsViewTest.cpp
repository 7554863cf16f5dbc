#include "SettingsTestSupport.h"

#include "settings/AccountSettingsView.h"
#include "settings/CreditsUsage.h"
#include "settings/MagicLinkForm.h"
#include "settings/SocialLoginButton.h"
#include "settings/UsageBar.h"
#include "theme/BusyIndicator.h"
#include "theme/PlainButton.h"
#include "theme/TextField.h"
#include "theme/Theme.h"
#include "theme/ThemedLabel.h"

#include <QLineEdit>
#include <QTest>

class AccountSettingsViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<SettingsEnvironment> m_env;

    void answerUsage(double used, qint64 limit, const QString& reset) {
        m_env->local->setScript(QJsonObject{
            {"http", QJsonObject{{"/api/usage",
                                  QJsonObject{{"status", 200},
                                              {"body", QJsonObject{{"creditsUsed", used},
                                                                   {"creditLimit", limit},
                                                                   {"planType", "pro"},
                                                                   {"nextResetDate", reset}}}}}}}});
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        useSettingsFile(m_dir);
        qputenv("TZ", "UTC");
    }
    void init() {
        m_env = std::make_unique<SettingsEnvironment>();
        QVERIFY(m_env->start());
    }
    void cleanup() { m_env.reset(); }

    void signedOutFaceSendsALink() {
        AccountSettingsView pane;
        pane.show();
        QVERIFY(!pane.isSignedInFace());
        QVERIFY(pane.signedOutFace()->isVisible());
        QVERIFY(pane.errorLabel()->isHidden());
        MagicLinkForm* form = pane.magicLinkForm();
        QLineEdit* field = form->field()->lineEdit();
        QVERIFY(!form->sendButton()->isEnabled());
        // Return in an empty field sends nothing (a request would be under way at once).
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!m_env->auth->isLoading());
        QTest::keyClicks(field, QStringLiteral("   "));
        QVERIFY(form->sendButton()->isEnabled()); // spaces are sent as they are

        // Return in the field sends the link as the button does; a second one while the request
        // runs sends nothing more.
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(m_env->auth->isLoading());
        QVERIFY(form->sendButton()->isBusy());
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(!m_env->auth->isLoading());
        QCOMPARE(m_env->backend->requestsTo("/auth/v1/otp").size(), 1);
        QVERIFY(!form->magicLinkSent()); // the backend refused the address
        QVERIFY(form->notice()->isHidden());
        QVERIFY(!pane.errorLabel()->isHidden());

        // The keypad's Enter too.
        QTest::keyClick(field, Qt::Key_Enter);
        QVERIFY(m_env->auth->isLoading());
        QTRY_VERIFY(!m_env->auth->isLoading());
        QCOMPARE(m_env->backend->requestsTo("/auth/v1/otp").size(), 2);

        QTest::mouseClick(form->sendButton(), Qt::LeftButton);
        QVERIFY(form->sendButton()->isBusy());
        QTRY_VERIFY(!m_env->auth->isLoading());
        QCOMPARE(m_env->backend->requestsTo("/auth/v1/otp").size(), 3);

        form->field()->lineEdit()->setText(SettingsEnvironment::email);
        QTest::mouseClick(form->sendButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_env->auth->isLoading());
        QVERIFY(form->magicLinkSent());
        QVERIFY(!form->notice()->isHidden());
        QVERIFY(pane.errorLabel()->isHidden());
        QCOMPARE(form->email(), SettingsEnvironment::email); // the field keeps the address
    }

    void googleSignInOpensTheBrowser() {
        AccountSettingsView pane;
        pane.show();
        QTest::mouseClick(pane.googleButton(), Qt::LeftButton);
        QCOMPARE(m_env->opened.size(), 1);
        QCOMPARE(QUrlQuery(m_env->opened.first()).queryItemValue("provider"),
                 QStringLiteral("google"));
    }

    void signedInFaceShowsUserPlanAndUsage() {
        answerUsage(91, 100, QStringLiteral("2025-07-01T00:00:00.000Z"));
        AccountSettingsView pane;
        pane.show();
        QVERIFY(m_env->signIn(QStringLiteral("ada@example.com"), QStringLiteral("pro_byok")));
        QVERIFY(pane.isSignedInFace());
        QVERIFY(!pane.signedOutFace()->isVisible());
        QCOMPARE(pane.avatarLabel()->plainText(), QStringLiteral("A"));
        QCOMPARE(pane.emailLabel()->plainText(), QStringLiteral("ada@example.com"));
        QCOMPARE(pane.roleLabel()->plainText(), QStringLiteral("authenticated"));
        QTRY_COMPARE(pane.planLabel()->plainText(), QStringLiteral("Pro (BYOK)"));
        QTRY_VERIFY(pane.usageBlock()->isVisible());
        QVERIFY(pane.usageSpinner()->isHidden());
        QCOMPARE(pane.creditsLabel()->plainText(), QStringLiteral("91 / 100 credits"));
        QCOMPARE(pane.usageBar()->fillWidth(), 240 * 0.91);
        QCOMPARE(pane.usageBar()->fillColor(), Theme::red());
        QCOMPARE(
            pane.resetLabel()->plainText(),
            QStringLiteral("Credits reset on ") +
                QLocale().toString(QDate(2025, 7, 1), CreditsUsage::mediumDateFormat(QLocale())));
    }

    void usageOutOfRangeIsClamped() {
        answerUsage(1e300, 100, QStringLiteral("2025-07-01"));
        AccountSettingsView pane;
        pane.show();
        QVERIFY(m_env->signIn(QStringLiteral("ada@example.com"), QStringLiteral("pro")));
        QTRY_VERIFY(pane.usageBlock()->isVisible());
        QCOMPARE(pane.creditsLabel()->plainText(),
                 QStringLiteral("9223372036854775807 / 100 credits"));
        QCOMPARE(pane.usageBar()->fillWidth(), 240.0);
        QCOMPARE(pane.resetLabel()->plainText(), QStringLiteral("Credits reset on 2025-07-01"));
    }

    void withoutProfileOrUsage() {
        m_env->local->setScript(QJsonObject{
            {"http",
             QJsonObject{{"/api/usage", QJsonObject{{"status", 500}, {"body", QJsonObject{}}}}}}});
        AccountSettingsView pane;
        pane.show();
        QVERIFY(m_env->signIn()); // no profile row
        QTest::qWait(300);
        QCOMPARE(pane.planLabel()->plainText(), QStringLiteral("Free"));
        QVERIFY(pane.usageSpinner()->isVisible());
        QVERIFY(pane.usageSpinner()->isSpinning());
        QVERIFY(!pane.usageBlock()->isVisible());
    }

    void planNames_data() {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("name");
        QTest::newRow("free") << "free"
                              << "Free";
        QTest::newRow("pro") << "pro"
                             << "Pro";
        QTest::newRow("pro_byok") << "pro_byok"
                                  << "Pro (BYOK)";
        QTest::newRow("lifetime_no_updates") << "lifetime_no_updates"
                                             << "Lifetime";
        QTest::newRow("lifetime_with_updates") << "lifetime_with_updates"
                                               << "Lifetime+";
        QTest::newRow("business") << "business"
                                  << "Business";
    }
    void planNames() {
        QFETCH(QString, plan);
        QFETCH(QString, name);
        AccountSettingsView pane;
        QVERIFY(m_env->signIn(QStringLiteral("lin@example.com"), plan));
        QTRY_COMPARE(pane.planLabel()->plainText(), name);
    }

    void signOutReturnsToTheSignedOutFace() {
        QVERIFY(m_env->signIn());
        AccountSettingsView pane;
        pane.show();
        QVERIFY(pane.isSignedInFace());
        QCOMPARE(pane.signOutButton()->text(), QStringLiteral("Sign Out"));
        QTest::mouseClick(pane.signOutButton(), Qt::LeftButton);
        QTRY_VERIFY(!pane.isSignedInFace());
        QVERIFY(!m_env->auth->session());
        QCOMPARE(m_env->backend->requestsTo("/auth/v1/logout").size(), 1);
        QCOMPARE(pane.magicLinkForm()->email(), QString());
    }
};

QTEST_MAIN(AccountSettingsViewTest)
#include "AccountSettingsViewTest.moc"
