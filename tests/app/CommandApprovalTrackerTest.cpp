#include "app/CommandApprovalTracker.h"

#include <QtTest>

class CommandApprovalTrackerTest : public QObject {
    Q_OBJECT

    QStringList m_answers;
    CommandApprovalTracker m_tracker;

private slots:
    void init() {
        m_answers.clear();
        m_tracker = CommandApprovalTracker();
        m_tracker.onAnswer = [this](const QString& id, bool approved) {
            m_answers.append(id +
                             (approved ? QStringLiteral(" approved") : QStringLiteral(" denied")));
        };
    }

    void answersTheOpenRequestOnce_data() {
        QTest::addColumn<bool>("approved");
        QTest::newRow("approve") << true;
        QTest::newRow("deny") << false;
    }
    void answersTheOpenRequestOnce() {
        QFETCH(bool, approved);
        m_tracker.begin("r1");
        QVERIFY(m_tracker.answer("r1", approved));
        QCOMPARE(m_answers, QStringList{approved ? "r1 approved" : "r1 denied"});
        // The countdown or the closing dialog after the answer sends nothing more.
        QVERIFY(!m_tracker.answer("r1", false));
        QVERIFY(!m_tracker.dialogClosed("r1"));
        QCOMPARE(m_answers.size(), 1);
        QCOMPARE(m_tracker.openRequest(), std::nullopt);
    }

    void aReplacedRequestIsDenied() {
        m_tracker.begin("r1");
        m_tracker.begin("r2");
        QCOMPARE(m_answers, QStringList{"r1 denied"});
        QCOMPARE(m_tracker.openRequest(), std::optional<QString>("r2"));
        // A late click in the replaced dialog changes nothing.
        QVERIFY(!m_tracker.answer("r1", true));
        QVERIFY(m_tracker.answer("r2", true));
        QCOMPARE(m_answers, (QStringList{"r1 denied", "r2 approved"}));
    }

    void aClosedDialogIsDenied() {
        m_tracker.begin("r1");
        QVERIFY(m_tracker.dialogClosed("r1"));
        QCOMPARE(m_answers, QStringList{"r1 denied"});
    }

    void theSameRequestTwiceKeepsOneAnswer() {
        QVERIFY(m_tracker.begin("r1"));
        // Its dialog is open already: no second one.
        QVERIFY(!m_tracker.begin("r1"));
        QVERIFY(m_answers.isEmpty());
        QVERIFY(m_tracker.answer("r1", true));
        QCOMPARE(m_answers, QStringList{"r1 approved"});
    }

    // A request sent again after it ended, however it ended, opens no dialog, sends nothing and
    // leaves the request that is open now alone.
    void anEndedRequestSentAgainOpensNothing_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("answer");
        QTest::newRow("approved") << "approve"
                                  << "r1 approved";
        QTest::newRow("denied") << "deny"
                                << "r1 denied";
        QTest::newRow("dialog closed") << "close"
                                       << "r1 denied";
        QTest::newRow("replaced") << "replace"
                                  << "r1 denied";
    }
    void anEndedRequestSentAgainOpensNothing() {
        QFETCH(QString, ending);
        QFETCH(QString, answer);
        QVERIFY(m_tracker.begin("r1"));
        if (ending == "approve")
            m_tracker.answer("r1", true);
        else if (ending == "deny")
            m_tracker.answer("r1", false);
        else if (ending == "close")
            m_tracker.dialogClosed("r1");
        QVERIFY(m_tracker.begin("r2"));
        QCOMPARE(m_answers, QStringList{answer});

        QVERIFY(!m_tracker.begin("r1"));
        QCOMPARE(m_tracker.openRequest(), std::optional<QString>("r2"));
        QVERIFY(!m_tracker.answer("r1", true));
        QCOMPARE(m_answers, QStringList{answer});
        QVERIFY(m_tracker.answer("r2", true));
        QVERIFY(!m_tracker.begin("r2"));
        QCOMPARE(m_answers, (QStringList{answer, "r2 approved"}));
    }

    // The ended requests are remembered in a bounded list: the oldest make room for new ones,
    // and a long run of requests is remembered well beyond the last few.
    void endedRequestsAreRememberedWithinABound() {
        const int many = CommandApprovalTracker::rememberedRequests;
        for (int i = 0; i < many + 1; ++i) {
            QVERIFY(m_tracker.begin(QString::number(i)));
            m_tracker.answer(QString::number(i), true);
        }
        QVERIFY(!m_tracker.begin(QString::number(many)));
        QVERIFY(!m_tracker.begin(QStringLiteral("1")));
        // The first one has made room.
        QVERIFY(m_tracker.begin(QStringLiteral("0")));
        // A long id counts like a short one.
        const QString huge(1 << 20, QLatin1Char('x'));
        QVERIFY(m_tracker.begin(huge));
        m_tracker.answer(huge, false);
        QVERIFY(!m_tracker.begin(huge));
    }

    void anAnsweredRequestIsNotDeniedByTheNextOne() {
        m_tracker.begin("r1");
        m_tracker.answer("r1", true);
        m_tracker.begin("r2");
        QCOMPARE(m_answers, QStringList{"r1 approved"});
    }
};

QTEST_GUILESS_MAIN(CommandApprovalTrackerTest)
#include "CommandApprovalTrackerTest.moc"
