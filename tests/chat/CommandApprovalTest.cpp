#include "app/AppCoordinator.h"
#include "chat/CommandApprovalView.h"
#include "chat/CommandApprovalWindow.h"
#include "chat/LongTextView.h"
#include "server/ServerReadiness.h"
#include "theme/ScrollArea.h"

#include "WindowsTestSupport.h"
#include "app/AppTestEnvironment.h"
#include "server/FakeLocalServer.h"
#include "server/ModelDriver.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <memory>

namespace {

// A view with its answers counted. A window that takes the view takes it over.
struct Dialog {
    std::unique_ptr<CommandApprovalView> owned;
    CommandApprovalView* view;
    int approvals = 0;
    int denials = 0;
    int dismissals = 0;

    explicit Dialog(const QString& risk = QStringLiteral("normal"), int seconds = 60)
        : owned(std::make_unique<CommandApprovalView>(
              QStringLiteral("r1"), QStringLiteral("rm -rf build"),
              QStringLiteral("Removes the build folder"), risk, seconds)),
          view(owned.get()) {
        view->onApprove = [this] { ++approvals; };
        view->onDeny = [this] { ++denials; };
        view->dismiss = [this] { ++dismissals; };
    }

    CommandApprovalView* handOver() { return owned.release(); }
};

// What the user gets by selecting the whole command and copying it.
QString copiedCommand(CommandApprovalView* view) {
    QGuiApplication::clipboard()->clear();
    view->commandView()->selectAll();
    view->commandView()->copy();
    return QGuiApplication::clipboard()->text();
}

// How many characters of the command's document have been laid out.
qsizetype laidOut(const QPlainTextEdit* text) {
    qsizetype count = 0;
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
        if (block.layout() && block.layout()->lineCount() > 0)
            count += block.length();
    }
    return count;
}

// Where a view's wrapping of `original` departs from one width: a line laid out at another width
// than the first, or a line ended short of the text's own line breaks although the next line's
// first word would have fitted on it. Empty when there is none.
QString wrapFault(const QPlainTextEdit* text, const QString& original) {
    const QFontMetricsF metrics(text->font());
    auto* layout = text->document()->documentLayout();
    qreal width = -1;
    struct Line {
        qreal natural;
        QString text;
        bool endsParagraph;
    };
    QList<Line> lines;
    qsizetype offset = 0;
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
        layout->blockBoundingRect(block); // lays the block out
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            const QTextLine line = block.layout()->lineAt(i);
            if (width < 0)
                width = line.width();
            if (line.width() != width)
                return QStringLiteral("line %1 is laid out %2 wide, the first %3")
                    .arg(lines.size())
                    .arg(line.width())
                    .arg(width);
            const QString shown = block.text().mid(line.textStart(), line.textLength());
            lines.append({line.naturalTextWidth(), shown, shown.endsWith(QChar::LineSeparator)});
        }
        offset += block.text().size();
        if (offset < original.size() && original.at(offset) == QLatin1Char('\n')) {
            if (!lines.isEmpty())
                lines.last().endsParagraph = true;
            ++offset;
        }
    }
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].endsParagraph || !lines[i].text.endsWith(QLatin1Char(' ')))
            continue; // the text's own break, or one within a word too long for a line
        const QString next = lines[i + 1].text.section(QLatin1Char(' '), 0, 0);
        const qreal needed = lines[i].natural + metrics.horizontalAdvance(QLatin1Char(' ') + next);
        if (needed <= width)
            return QStringLiteral("line %1 ends %2 short of %3, before \"%4\"")
                .arg(i)
                .arg(width - lines[i].natural)
                .arg(width)
                .arg(next);
    }
    return lines.size() > 1 ? QString() : QStringLiteral("fewer than two lines");
}

// Whether a scroll bar has arrow buttons at its ends.
bool hasArrows(const QScrollBar* bar) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.subControls = QStyle::SC_All;
    QStyle* style = bar->style();
    return !style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar)
                .isEmpty() ||
           !style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, bar)
                .isEmpty();
}

} // namespace

class CommandApprovalTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        useOwnSettings(m_dir);
    }

    void riskLevelSelectsTheLook_data() {
        QTest::addColumn<QString>("risk");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("symbolColor");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("approveColor");
        QTest::newRow("dangerous") << "dangerous"
                                   << "exclamationmark.triangle.fill"
                                   << "red" << true << "orange";
        QTest::newRow("normal") << "normal"
                                << "exclamationmark.circle.fill"
                                << "orange" << false << "green";
        QTest::newRow("capital D is not dangerous") << "Dangerous"
                                                    << "checkmark.circle.fill"
                                                    << "green" << false << "green";
        QTest::newRow("low") << "low"
                             << "checkmark.circle.fill"
                             << "green" << false << "green";
        QTest::newRow("empty") << ""
                               << "checkmark.circle.fill"
                               << "green" << false << "green";
    }
    void riskLevelSelectsTheLook() {
        QFETCH(QString, risk);
        QFETCH(QString, symbol);
        QFETCH(QString, symbolColor);
        QFETCH(bool, warning);
        QFETCH(QString, approveColor);
        auto name = [](const QColor& color) {
            if (color.green() > color.red())
                return QStringLiteral("green");
            return color.green() < 100 ? QStringLiteral("red") : QStringLiteral("orange");
        };
        CommandApprovalView view("r", "ls", "Lists files", risk);
        QCOMPARE(view.riskSymbol(), symbol);
        QCOMPARE(name(view.riskColor()), symbolColor);
        QCOMPARE(view.warningRow() != nullptr, warning);
        QCOMPARE(name(view.approveTint()), approveColor);
    }

    void countsDownAndDeniesOneTickAfterZero() {
        Dialog d;
        QCOMPARE(d.view->countdownLabel()->text(), QStringLiteral("60s"));
        for (int i = 0; i < 60; ++i)
            d.view->tick();
        QCOMPARE(d.view->timeRemaining(), 0);
        QCOMPARE(d.view->countdownLabel()->text(), QStringLiteral("0s"));
        QCOMPARE(d.denials, 0);
        d.view->tick();
        QCOMPARE(d.denials, 1);
        QCOMPARE(d.dismissals, 1);
        QVERIFY(d.view->hasAnswered());
        d.view->tick();
        d.view->approve();
        d.view->deny();
        QCOMPARE(d.denials, 1);
        QCOMPARE(d.approvals, 0);
        QCOMPARE(d.dismissals, 1);
    }

    void theTimerRunsWhileShown() {
        Dialog d(QStringLiteral("normal"), 3);
        d.view->tickIntervalMs = 10;
        QVERIFY(!d.view->isCounting());
        d.view->show();
        QVERIFY(d.view->isCounting());
        QTRY_COMPARE(d.denials, 1);
        QCOMPARE(d.view->timeRemaining(), 0);
        QVERIFY(!d.view->isCounting());
        QCOMPARE(d.approvals, 0);
    }

    void approvingAtTheLastSecondIsTheOnlyAnswer() {
        const std::unique_ptr<Clock> clock(Clock::manual());
        Dialog d(QStringLiteral("normal"), 1);
        d.view->setClock(clock.get());
        d.view->tickIntervalMs = 10;
        d.view->show();
        d.view->approve();
        QVERIFY(!d.view->isCounting());
        for (int step = 0; step < 5; ++step)
            clock->advance(d.view->tickIntervalMs);
        d.view->tick();
        QCOMPARE(d.approvals, 1);
        QCOMPARE(d.denials, 0);
        QCOMPARE(d.dismissals, 1);
    }

    void aDoubleClickAnswersOnce() {
        Dialog d;
        d.view->show();
        QTest::mouseClick(d.view->approveButton(), Qt::LeftButton);
        QTest::mouseClick(d.view->approveButton(), Qt::LeftButton);
        QTest::mouseClick(d.view->denyButton(), Qt::LeftButton);
        QCOMPARE(d.approvals, 1);
        QCOMPARE(d.denials, 0);
    }

    void restartingTheCountdownKeepsOneTimer() {
        const std::unique_ptr<Clock> clock(Clock::manual());
        Dialog d;
        d.view->setClock(clock.get());
        d.view->tickIntervalMs = 200;
        d.view->show();
        d.view->startCountdown();
        d.view->hide();
        d.view->show();
        d.view->startCountdown();
        clock->advance(300);
        // One tick in 300 ms, not one per start.
        QCOMPARE(d.view->timeRemaining(), 59);
        clock->advance(100);
        QCOMPARE(d.view->timeRemaining(), 58);
    }

    void returnAndEnterDoNotAnswer() {
        Dialog d;
        std::unique_ptr<CommandApprovalWindow> window(new CommandApprovalWindow(d.handOver()));
        window->showCentred();
        QVERIFY(waitExposed(window.get()));
        for (QAbstractButton* button : {d.view->approveButton(), d.view->denyButton()}) {
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Return);
            QTest::keyClick(button, Qt::Key_Enter);
        }
        QTest::keyClick(window.get(), Qt::Key_Return);
        QCOMPARE(d.approvals + d.denials, 0);
        // Space on a focused button still presses it.
        d.view->approveButton()->setFocus();
        QTest::keyClick(d.view->approveButton(), Qt::Key_Space);
        QCOMPARE(d.approvals, 1);
    }

    void closingTheWindowStopsWithoutAnswer() {
        const std::unique_ptr<Clock> clock(Clock::manual());
        Dialog d(QStringLiteral("dangerous"), 2);
        d.view->setClock(clock.get());
        d.view->tickIntervalMs = 20;
        QPointer<CommandApprovalWindow> window(new CommandApprovalWindow(d.handOver()));
        QPointer<CommandApprovalView> view(d.view);
        window->showCentred();
        QVERIFY(view->isCounting());
        window->close(); // what the close button does
        QVERIFY(!view || !view->isCounting());
        // Well past the end of the countdown.
        for (int step = 0; step < 5; ++step)
            clock->advance(20);
        QCOMPARE(d.approvals + d.denials + d.dismissals, 0);
        QTRY_VERIFY(!window);
    }

    void longTextsWrapAndTheCommandScrolls() {
        const QString longCommand =
            QString("find / -name '*.tmp' -delete; ").repeated(80) + QString(300, QLatin1Char('x'));
        const QString longDescription =
            QString("This explains at length what happens. ").repeated(12);
        auto* view = new CommandApprovalView("r", longCommand, longDescription, "dangerous");
        std::unique_ptr<CommandApprovalWindow> window(new CommandApprovalWindow(view));
        window->showCentred();
        QVERIFY(waitExposed(window.get()));
        QCOMPARE(view->width(), 450);
        QPlainTextEdit* box = view->commandView();
        QCOMPARE(copiedCommand(view), longCommand);
        QCOMPARE(box->parentWidget()->height(), CommandApprovalView::commandMaximumHeight);
        QVERIFY(box->verticalScrollBar()->maximum() > 0);
        // The description shows whole.
        QCOMPARE(view->descriptionView()->verticalScrollBar()->maximum(), 0);
        // Everything fits in the window: the buttons are inside it.
        const QRect buttons = view->approveButton()->geometry().translated(view->pos());
        QVERIFY(window->height() > 350);
        QVERIFY(window->rect().contains(buttons));

        auto* shortOne = new CommandApprovalView("r", "ls", "Lists files", "normal");
        std::unique_ptr<CommandApprovalWindow> small(new CommandApprovalWindow(shortOne));
        small->showCentred();
        QVERIFY(waitExposed(small.get()));
        QVERIFY(shortOne->commandView()->parentWidget()->height() <
                CommandApprovalView::commandMaximumHeight);
        // A command that fits shows whole, without a scroll bar.
        QCOMPARE(shortOne->commandView()->verticalScrollBar()->maximum(), 0);
        QVERIFY(!shortOne->commandView()->verticalScrollBar()->isVisible());
        QCOMPARE(small->size(), QSize(450, 350));
        // The content stays together in the middle of the taller window.
        QVERIFY(shortOne->approveButton()->geometry().bottom() < 330);
    }

    // However long the command (a server frame may hold 64 MB), the dialog lays out only the
    // part of it in view, however often its layout is worked out again, and scrolling to the
    // end lays out only what comes into view there. Copying still gives the whole command.
    void aLongCommandIsLaidOutOnlyWhereItShows_data() {
        QTest::addColumn<QString>("command");
        const QString words = QStringLiteral("find / -name '*.tmp' -delete; ");
        const QString line = words.repeated((1 << 20) / words.size());
        QTest::newRow("one line of a megabyte") << line;
        QString lines = line;
        for (qsizetype at = 79; at < lines.size(); at += 80)
            lines[at] = QLatin1Char('\n');
        QTest::newRow("lines of 80") << lines;
        QTest::newRow("no space at all") << QString(1 << 20, QLatin1Char('x'));
        QTest::newRow("pairs of surrogates") << QStringLiteral("😀").repeated(1 << 19);
    }
    void aLongCommandIsLaidOutOnlyWhereItShows() {
        QFETCH(QString, command);
        // Far more than can be in view, far less than the command.
        const qsizetype bound = 64 * 1024;
        auto* view = new CommandApprovalView("r", command, "Runs it", "normal");
        std::unique_ptr<CommandApprovalWindow> window(new CommandApprovalWindow(view));
        window->showCentred();
        QVERIFY(waitExposed(window.get()));
        (void)window->grab();
        QPlainTextEdit* text = view->commandView();
        QCOMPARE(text->parentWidget()->height(), CommandApprovalView::commandMaximumHeight);
        QVERIFY(text->verticalScrollBar()->maximum() > 0);
        QVERIFY2(laidOut(text) < bound, qPrintable(QString::number(laidOut(text))));

        // More layout passes lay out nothing more.
        for (int i = 0; i < 3; ++i) {
            window->layout()->invalidate();
            window->layout()->activate();
            view->updateGeometry();
            QCoreApplication::processEvents();
        }
        (void)window->grab();
        QVERIFY2(laidOut(text) < bound, qPrintable(QString::number(laidOut(text))));

        // The end of the command can be scrolled to.
        text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        (void)window->grab();
        QVERIFY(text->document()->lastBlock().layout()->lineCount() > 0);
        QTextCursor end(text->document());
        end.movePosition(QTextCursor::End);
        QVERIFY(text->viewport()->rect().contains(text->cursorRect(end).center()));
        QVERIFY2(laidOut(text) < 2 * bound, qPrintable(QString::number(laidOut(text))));

        QCOMPARE(copiedCommand(view), command);
    }

    // A description too long for the screen scrolls; the window and its buttons stay on the
    // screen, title bar included.
    void theDialogStaysOnTheScreen_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("command");
        const QString sentence = QStringLiteral("This explains at length what happens. ");
        QTest::newRow("5,760 characters")
            << sentence.repeated(5760 / sentence.size() + 1).left(5760) << "ls";
        QTest::newRow("and a long command")
            << sentence.repeated(400) << QString("rm -rf ./build; ").repeated(500);
        QTest::newRow("one word of 20,000 characters") << QString(20000, QLatin1Char('w')) << "ls";
    }
    void theDialogStaysOnTheScreen() {
        QFETCH(QString, description);
        QFETCH(QString, command);
        auto* view = new CommandApprovalView("r", command, description, "dangerous");
        std::unique_ptr<CommandApprovalWindow> window(new CommandApprovalWindow(view));
        window->showCentred();
        QVERIFY(waitExposed(window.get()));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(window->height() + CommandApprovalWindow::decorationAllowance <= screen.height(),
                 qPrintable(QString::number(window->height())));
        QVERIFY(screen.contains(window->frameGeometry()));
        QCOMPARE(window->width(), 450);
        // The buttons, the warning and the command are whole inside it; the description scrolls.
        for (QWidget* part : {static_cast<QWidget*>(view->approveButton()),
                              static_cast<QWidget*>(view->denyButton()), view->warningRow(),
                              view->commandView()->parentWidget()})
            QVERIFY(window->rect().contains(
                QRect(part->mapTo(window.get(), QPoint(0, 0)), part->size())));
        QVERIFY(view->descriptionView()->height() > 0);
        QVERIFY(view->descriptionView()->verticalScrollBar()->maximum() > 0);
        QTest::mouseClick(view->approveButton(), Qt::LeftButton);
        QVERIFY(view->hasAnswered());
    }

    // A long description wraps at the one width its box leaves, from its first line to its
    // last: no line is cut short where a chunk of the text ends, however long the text.
    void aLongDescriptionWrapsAtOneWidth_data() {
        QTest::addColumn<QString>("description");
        const QString sentence =
            QStringLiteral("The agent explains at length what the command does and why. ");
        QTest::newRow("one paragraph of 96 sentences") << sentence.repeated(96);
        QTest::newRow("20 paragraphs of 20 sentences")
            << (sentence.repeated(20) + QLatin1Char('\n')).repeated(20);
        QTest::newRow("a few lines") << sentence.repeated(3);
    }
    void aLongDescriptionWrapsAtOneWidth() {
        QFETCH(QString, description);
        auto* view = new CommandApprovalView(
            "r", QStringLiteral("find / -name '*.tmp' -delete; ").repeated(400), description,
            "dangerous");
        std::unique_ptr<CommandApprovalWindow> window(new CommandApprovalWindow(view));
        window->showCentred();
        QVERIFY(waitExposed(window.get()));
        (void)window->grab();
        const QString fault = wrapFault(view->descriptionView(), description);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // Both boxes scroll with the slim, arrowless bar of every other scroll area.
    void bothBoxesScrollWithTheThinBar() {
        auto* view = new CommandApprovalView(
            "r", QStringLiteral("rm -rf ./build; ").repeated(500),
            QStringLiteral("This explains at length what happens. ").repeated(400), "dangerous");
        std::unique_ptr<CommandApprovalWindow> window(new CommandApprovalWindow(view));
        window->showCentred();
        QVERIFY(waitExposed(window.get()));
        ScrollArea reference;
        auto* tall = new QWidget;
        tall->setMinimumHeight(2000);
        reference.contentLayout()->addWidget(tall);
        reference.resize(200, 200);
        reference.show();
        QVERIFY(waitExposed(&reference));
        const QScrollBar* thin = reference.verticalScrollBar();
        QVERIFY(thin->isVisible());
        QVERIFY(!hasArrows(thin));
        for (const QPlainTextEdit* box : {static_cast<QPlainTextEdit*>(view->descriptionView()),
                                          static_cast<QPlainTextEdit*>(view->commandView())}) {
            const QScrollBar* bar = box->verticalScrollBar();
            QVERIFY(bar->isVisible());
            QCOMPARE(bar->width(), thin->width());
            QVERIFY(!hasArrows(bar));
        }
    }

    // A window manager minimising the dialog does not stop its countdown: the request is denied
    // in time all the same, whether the dialog is shown again meanwhile or not.
    void minimisingTheWindowKeepsTheCountdown() {
        const std::unique_ptr<Clock> clock(Clock::manual());
        Dialog d(QStringLiteral("normal"), 4);
        d.view->setClock(clock.get());
        d.view->tickIntervalMs = 200;
        QPointer<CommandApprovalWindow> window(new CommandApprovalWindow(d.handOver()));
        QPointer<CommandApprovalView> view(d.view);
        window->showCentred();
        QVERIFY(waitExposed(window.data()));
        window->showMinimized();
        QTRY_VERIFY(window->isMinimized());
        QVERIFY(view->isCounting());
        clock->advance(200);
        QCOMPARE(view->timeRemaining(), 3);
        window->showNormal();
        QTRY_VERIFY(!window->isMinimized());
        QVERIFY(view->isCounting());
        for (int step = 0; step < 4; ++step)
            clock->advance(200);
        QCOMPARE(d.denials, 1);
        QCOMPARE(d.approvals, 0);
        delete window.data();
    }

    void eachAnswerReachesTheServer_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("approved");
        QTest::newRow("approve") << "approve" << true;
        QTest::newRow("deny") << "deny" << false;
        QTest::newRow("countdown runs out") << "wait" << false;
    }
    void eachAnswerReachesTheServer() {
        QFETCH(QString, answer);
        QFETCH(bool, approved);
        FakeLocalServer server;
        QVERIFY(server.start());
        AppTestEnvironment environment(true);
        AppCoordinator::Environment parts = environment.coordinator(m_dir.filePath("no-server"));
        parts.connection.isAccountReady = [] { return true; };
        parts.connection.currentUserId = [] { return std::optional<QString>("U1"); };
        AppCoordinator coordinator(parts);
        ServerReadiness::shared().setServerPort(server.port());
        coordinator.wsManager().connect();
        QTRY_VERIFY(coordinator.wsManager().isConnected());

        server.send(QJsonObject{{"type", "command_approval_request"},
                                {"id", "req-7"},
                                {"command", "ls"},
                                {"description", "Lists files"},
                                {"riskLevel", "normal"}});
        QTRY_VERIFY(coordinator.approvalWindow());
        QPointer<CommandApprovalWindow> window = coordinator.approvalWindow();
        auto* view = window->findChild<CommandApprovalView*>();
        QVERIFY(view);
        QCOMPARE(view->requestId(), QStringLiteral("req-7"));
        if (answer == "approve") {
            QTest::mouseClick(view->approveButton(), Qt::LeftButton);
        } else if (answer == "deny") {
            QTest::mouseClick(view->denyButton(), Qt::LeftButton);
        } else {
            view->stopCountdown();
            view->tickIntervalMs = 5;
            view->startCountdown();
        }
        QTRY_COMPARE(server.objects("command_approval_response").size(), 1);
        QCOMPARE(server.objects("command_approval_response").first(),
                 (QJsonObject{{"type", "command_approval_response"},
                              {"requestId", "req-7"},
                              {"approved", approved}}));
        QTRY_VERIFY(!window);
        QCOMPARE(coordinator.approvalWindow(), nullptr);
        // Whatever the connection writes after the answer has reached the server.
        QVERIFY(allWritten(coordinator.wsManager()));
        QCOMPARE(server.objects("command_approval_response").size(), 1);
        coordinator.stop();
    }

    // A request sent again, while its dialog is open or after it was answered, opens no second
    // dialog and ends nothing: the open dialog stays and only one answer goes out per request.
    void aRequestSentAgainOpensNoSecondDialog() {
        FakeLocalServer server;
        QVERIFY(server.start());
        AppTestEnvironment environment(true);
        AppCoordinator::Environment parts = environment.coordinator(m_dir.filePath("no-server"));
        parts.connection.isAccountReady = [] { return true; };
        parts.connection.currentUserId = [] { return std::optional<QString>("U1"); };
        AppCoordinator coordinator(parts);
        ServerReadiness::shared().setServerPort(server.port());
        coordinator.wsManager().connect();
        QTRY_VERIFY(coordinator.wsManager().isConnected());
        const auto request = [&](const QString& id) {
            server.send(QJsonObject{{"type", "command_approval_request"},
                                    {"id", id},
                                    {"command", "ls"},
                                    {"description", "Lists files"},
                                    {"riskLevel", "normal"}});
        };
        const auto openDialogs = [] {
            int count = 0;
            for (QWidget* widget : QApplication::topLevelWidgets())
                count += qobject_cast<CommandApprovalWindow*>(widget) && widget->isVisible();
            return count;
        };

        request("r1");
        QTRY_VERIFY(coordinator.approvalWindow());
        QPointer<CommandApprovalWindow> first = coordinator.approvalWindow();
        request("r1");
        // The connection has handled the request sent again.
        QVERIFY(settle(server, coordinator.wsManager()));
        QCOMPARE(coordinator.approvalWindow(), first.data());
        QCOMPARE(openDialogs(), 1);
        QTest::mouseClick(first->findChild<CommandApprovalView*>()->approveButton(),
                          Qt::LeftButton);
        QTRY_VERIFY(!first);

        request("r2");
        QTRY_VERIFY(coordinator.approvalWindow());
        QPointer<CommandApprovalWindow> second = coordinator.approvalWindow();
        // The answered request comes back while another is open.
        request("r1");
        QVERIFY(settle(server, coordinator.wsManager()));
        QCOMPARE(coordinator.approvalWindow(), second.data());
        QCOMPARE(openDialogs(), 1);
        QCOMPARE(second->findChild<CommandApprovalView*>()->requestId(), QStringLiteral("r2"));
        QTest::mouseClick(second->findChild<CommandApprovalView*>()->denyButton(), Qt::LeftButton);
        QTRY_COMPARE(server.objects("command_approval_response").size(), 2);
        QVERIFY(allWritten(coordinator.wsManager()));
        const QList<QJsonObject> answers = server.objects("command_approval_response");
        QCOMPARE(answers.size(), 2);
        QCOMPARE(answers.at(0).value("requestId").toString(), QStringLiteral("r1"));
        QCOMPARE(answers.at(0).value("approved").toBool(), true);
        QCOMPARE(answers.at(1).value("requestId").toString(), QStringLiteral("r2"));
        QCOMPARE(answers.at(1).value("approved").toBool(), false);
        coordinator.stop();
    }
};

QTEST_MAIN(CommandApprovalTest)
#include "CommandApprovalTest.moc"
