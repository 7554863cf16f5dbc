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
        m_tracker.begin("r1");
        m_tracker.begin("r1");
        QVERIFY(m_answers.isEmpty());
        QVERIFY(m_tracker.answer("r1", true));
        QCOMPARE(m_answers, QStringList{"r1 approved"});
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
