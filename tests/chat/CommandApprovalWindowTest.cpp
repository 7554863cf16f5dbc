#include "chat/CommandApprovalWindow.h"

#include <QLabel>
#include <QPointer>
#include <QtTest>

class CommandApprovalWindowTest : public QObject {
    Q_OBJECT

private slots:
    void isTheDialogWindowOfOneRequest() {
        auto* window = new CommandApprovalWindow(new QLabel(QStringLiteral("ls -la")));
        QPointer<CommandApprovalWindow> alive(window);
        window->showCentred();
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Command Approval"));
        QCOMPARE(window->size(), QSize(450, 350));
        QVERIFY(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        window->closeAnswered();
        QTRY_VERIFY(!alive);
    }

    void theCloseButtonReportsOnceAndAnAnswerNever_data() {
        QTest::addColumn<bool>("answered");
        QTest::newRow("closed by the user") << false;
        QTest::newRow("closed after an answer") << true;
    }
    void theCloseButtonReportsOnceAndAnAnswerNever() {
        QFETCH(bool, answered);
        auto* window = new CommandApprovalWindow(nullptr);
        int reported = 0;
        window->onClosedByUser = [&] { ++reported; };
        window->showCentred();
        if (answered)
            window->closeAnswered();
        else
            window->close(); // what the close button does
        QCOMPARE(reported, answered ? 0 : 1);
    }
};

QTEST_MAIN(CommandApprovalWindowTest)
#include "CommandApprovalWindowTest.moc"
