#include "SettingsTestSupport.h"

#include "account/LogCapture.h"
#include "settings/FeedbackButton.h"
#include "settings/SentimentButton.h"
#include "theme/TextEditor.h"
#include "theme/Theme.h"
#include "theme/ThemeTestSupport.h"
#include "theme/ThemedLabel.h"

#include <QPlainTextEdit>
#include <QTest>

class FeedbackButtonTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<SettingsEnvironment> m_env;
    // Long enough for a test to act within it on a busy machine.
    static constexpr int resetDelay = 800;

    QList<QJsonObject> rows() {
        QList<QJsonObject> found;
        for (const QJsonObject& request : m_env->backend->requestsTo("/rest/v1/feedbacks"))
            found.append(
                QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object());
        return found;
    }
    std::unique_ptr<FeedbackButton> openButton() {
        auto button = std::make_unique<FeedbackButton>();
        button->setResetDelay(resetDelay);
        button->show();
        button->showPopover();
        return button;
    }
    static void type(FeedbackButton& button, const QString& text) {
        QTest::keyClicks(button.textEditor()->editor(), text);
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

    void triggerOpensThePopover() {
        FeedbackButton button;
        button.show();
        QCOMPARE(button.text(), QStringLiteral("Feedback"));
        QCOMPARE(button.toolTip(), QStringLiteral("Provide your feedback"));
        QVERIFY(!button.isPopoverShown());
        QTest::mouseClick(&button, Qt::LeftButton);
        QVERIFY(button.isPopoverShown());
        QCOMPARE(button.popover()->width(), 320);
        button.hidePopover();
        QVERIFY(!button.isPopoverShown());
    }

    // Every face is drawn from the colour emoji font, never as the text font's black outline.
    void sentimentFacesAreInColour() {
        auto button = openButton();
        QCOMPARE(button->sentimentButtons().size(), 4);
        QStringList outlined;
        for (SentimentButton* face : button->sentimentButtons()) {
            QImage image(face->size(), QImage::Format_ARGB32);
            image.fill(Qt::white);
            face->render(&image);
            if (tintedPixels(image) <= 100)
                outlined.append(face->text());
        }
        QCOMPARE(outlined, QStringList());
    }

    void sendNeedsText() {
        auto button = openButton();
        QVERIFY(!button->sendButton()->isEnabled());
        button->send(); // ignored even when triggered
        QVERIFY(!button->isSubmitting());
        QVERIFY(nextTurn());
        QVERIFY(rows().isEmpty());
        type(*button, QStringLiteral(" "));
        QVERIFY(button->sendButton()->isEnabled());
    }

    void signedOutRowCarriesTheTextAlone() {
        auto button = openButton();
        type(*button, QStringLiteral("  "));
        QTest::mouseClick(button->sendButton(), Qt::LeftButton);
        QVERIFY(button->isSubmitting());
        QVERIFY(button->sendButton()->isBusy());
        QVERIFY(!button->sendButton()->isEnabled());
        QTRY_VERIFY(button->submitSuccess());
        QCOMPARE(rows(), (QList<QJsonObject>{QJsonObject{{"feedback", "  "}}}));
    }

    void signedInRowCarriesUserAndSentiment() {
        QVERIFY(m_env->signIn());
        auto button = openButton();
        type(*button, QStringLiteral("Love it"));
        QTest::mouseClick(button->sentimentButtons().at(3), Qt::LeftButton);
        QTest::mouseClick(button->sentimentButtons().at(3), Qt::LeftButton); // stays chosen
        QVERIFY(button->selectedSentiment() == FeedbackSentiment::happy);
        QVERIFY(button->sentimentButtons().at(3)->isChosen());
        button->send();
        QTRY_VERIFY(button->submitSuccess());
        const QJsonObject row = rows().first();
        QCOMPARE(row.value("feedback").toString(), QStringLiteral("Love it"));
        QCOMPARE(row.value("sentiment").toString(), QStringLiteral("happy"));
        QCOMPARE(row.value("user_id").toString(),
                 m_env->auth->session()->user.id.toString(QUuid::WithoutBraces));
    }

    void successShowsSentThenClears() {
        auto button = openButton();
        type(*button, QStringLiteral("Nice"));
        button->selectSentiment(FeedbackSentiment::neutral);
        button->send();
        QTRY_VERIFY(button->submitSuccess());
        QCOMPARE(button->sendButton()->text(), QStringLiteral("Sent!"));
        QCOMPARE(button->sendButton()->symbol(), QStringLiteral("checkmark"));
        QCOMPARE(button->sendButton()->look().fill, Theme::green());
        QVERIFY(button->sendButton()->isEnabled()); // the same text may be sent again
        QTRY_VERIFY(!button->isPopoverShown());
        QCOMPARE(button->feedbackText(), QString());
        QVERIFY(!button->selectedSentiment());
        QVERIFY(!button->submitSuccess());
        QCOMPARE(button->sendButton()->text(), QStringLiteral("Send"));
    }

    void failureKeepsTheTextAndSaysWhy() {
        LogCapture log;
        // The backend's own text reaches the log only as a short excerpt.
        const QString longMessage = QStringLiteral("database is down ") + QString(4000, u'x');
        m_env->backend->fail(
            "/rest/v1/feedbacks", 500,
            QString::fromUtf8(QJsonDocument(QJsonObject{{"message", longMessage}}).toJson()));
        auto button = openButton();
        type(*button, QStringLiteral("Broken"));
        button->selectSentiment(FeedbackSentiment::confused);
        button->send();
        QTRY_VERIFY(!button->isSubmitting());
        QVERIFY(!button->submitSuccess());
        QVERIFY(button->submitError().startsWith(QStringLiteral("Failed to submit: ")));
        QVERIFY(!button->errorLabel()->isHidden());
        QVERIFY(log.anyStartsWith(QStringLiteral("❌ Feedback submission error: ")));
        for (const QString& line : log.lines())
            QVERIFY2(line.size() < 400, qPrintable(QString::number(line.size())));
        QVERIFY(!log.lines().join('\n').contains(QStringLiteral("Broken")));
        QCOMPARE(button->feedbackText(), QStringLiteral("Broken"));
        QVERIFY(button->selectedSentiment() == FeedbackSentiment::confused);

        // Closing and opening keeps everything; the next send clears the error at once.
        button->hidePopover();
        button->showPopover();
        QVERIFY(!button->errorLabel()->isHidden());
        button->send();
        QCOMPARE(button->submitError(), QString());
        QVERIFY(button->errorLabel()->isHidden());
        QTRY_VERIFY(button->submitSuccess());
    }

    // What the user writes while a send is in flight or during "Sent!" is not wiped.
    void textTypedWhileSendingIsKept() {
        auto button = openButton();
        type(*button, QStringLiteral("First"));
        button->send();
        QTest::qWait(0);
        type(*button, QStringLiteral(" and more"));
        QTRY_VERIFY(button->submitSuccess());
        QCOMPARE(rows().first().value("feedback").toString(), QStringLiteral("First"));
        QTRY_VERIFY(!button->submitSuccess());
        QCOMPARE(button->feedbackText(), QStringLiteral("First and more"));
        QVERIFY(button->isPopoverShown());
    }

    void textTypedDuringSentIsKept() {
        auto button = openButton();
        type(*button, QStringLiteral("One"));
        button->send();
        QTRY_VERIFY(button->submitSuccess());
        type(*button, QStringLiteral(" two"));
        QTRY_VERIFY(!button->submitSuccess());
        QCOMPARE(button->feedbackText(), QStringLiteral("One two"));
        QVERIFY(button->isPopoverShown());
    }

    void sendingAgainDuringSentSendsASecondRow() {
        auto button = openButton();
        type(*button, QStringLiteral("Twice"));
        button->send();
        QTRY_VERIFY(button->submitSuccess());
        button->send();
        QTRY_COMPARE(rows().size(), 2);
        QCOMPARE(rows().at(1).value("feedback").toString(), QStringLiteral("Twice"));
        QTRY_VERIFY(!button->isPopoverShown());
        QCOMPARE(button->feedbackText(), QString());
    }
};

QTEST_MAIN(FeedbackButtonTest)
#include "FeedbackButtonTest.moc"
