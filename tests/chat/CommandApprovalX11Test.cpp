// The command-approval dialog under a real window manager (openbox on Xvfb), driven by xdotool:
// minimised by the window manager it goes on counting down, and with a very long description it
// stays on the screen, title bar included, with its buttons where a click reaches them.
#include "chat/CommandApprovalView.h"
#include "chat/CommandApprovalWindow.h"

#include "capture/TestClient.h"

#include <QAbstractButton>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <memory>

// Xlib last: its macros collide with Qt names.
#include "support/X11Windows.h"

namespace {

// A dialog with its answers counted.
struct Dialog {
    QPointer<CommandApprovalWindow> window;
    QPointer<CommandApprovalView> view;
    int approvals = 0;
    int denials = 0;

    Dialog(const QString& description, int seconds) {
        view = new CommandApprovalView(QStringLiteral("r1"), QStringLiteral("rm -rf build"),
                                       description, QStringLiteral("dangerous"), seconds);
        view->onApprove = [this] { ++approvals; };
        view->onDeny = [this] { ++denials; };
        window = new CommandApprovalWindow(view);
    }
    ~Dialog() { delete window.data(); }
};

} // namespace

class CommandApprovalX11Test : public QObject {
    Q_OBJECT
    QProcess m_windowManager;

private slots:
    void initTestCase() {
        m_windowManager.start(QStringLiteral("openbox"), X11Windows::openboxArguments());
        QVERIFY(m_windowManager.waitForStarted(Patience::processMs));
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::openboxReady(m_windowManager), Patience::processMs);
    }

    void cleanupTestCase() {
        m_windowManager.terminate();
        m_windowManager.waitForFinished(5000);
    }

    void minimisedByTheWindowManagerItStillDenies() {
        // The countdown moves only once the window manager has minimised the dialog.
        const std::unique_ptr<Clock> clock(Clock::manual());
        Dialog d(QStringLiteral("Removes the build folder"), 3);
        d.view->setClock(clock.get());
        d.view->tickIntervalMs = 200;
        d.window->showCentred();
        QVERIFY(waitExposed(d.window.data()));
        QVERIFY(d.view->isCounting());
        QVERIFY(xdotool({"windowminimize", QString::number(d.window->winId())}));
        QTRY_VERIFY(d.window->isMinimized());
        for (int left = 2; left >= 0; --left) {
            clock->advance(200);
            QTRY_COMPARE(d.view->timeRemaining(), left);
        }
        QCOMPARE(d.denials, 0);
        clock->advance(200);
        QCOMPARE(d.denials, 1);
        QCOMPARE(d.approvals, 0);
    }

    void aVeryLongDescriptionKeepsTheDialogOnTheScreen() {
        const QString sentence = QStringLiteral("The agent explains at length what happens. ");
        Dialog d(sentence.repeated(5760 / sentence.size() + 1).left(5760), 60);
        d.window->showCentred();
        QVERIFY(waitExposed(d.window.data()));
        // Framed by the window manager, with a title bar.
        QTRY_VERIFY(d.window->frameGeometry().top() < d.window->geometry().top());
        const QRect screen = d.window->screen()->availableGeometry();
        QVERIFY2(screen.contains(d.window->frameGeometry()),
                 qPrintable(QStringLiteral("frame %1,%2 %3x%4 on a screen of %5x%6")
                                .arg(d.window->frameGeometry().x())
                                .arg(d.window->frameGeometry().y())
                                .arg(d.window->frameGeometry().width())
                                .arg(d.window->frameGeometry().height())
                                .arg(screen.width())
                                .arg(screen.height())));
        QAbstractButton* approve = d.view->approveButton();
        const QPoint target = approve->mapToGlobal(approve->rect().center());
        QVERIFY(screen.contains(target));
        QVERIFY(xdotool({"mousemove", QString::number(target.x()), QString::number(target.y())}));
        QVERIFY(xdotool({"click", "1"}));
        QTRY_COMPARE(d.approvals, 1);
        QCOMPARE(d.denials, 0);
    }
};

QTEST_MAIN(CommandApprovalX11Test)
#include "CommandApprovalX11Test.moc"
