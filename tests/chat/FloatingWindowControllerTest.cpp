#include "ChatTestSupport.h"

#include "chat/FloatingChatInputView.h"
#include "chat/FloatingChatResponseView.h"
#include "chat/FloatingChatToolbarView.h"
#include "rendering/MarkdownMessageView.h"
#include "theme/SymbolButton.h"

#include <QPropertyAnimation>
#include <QSignalSpy>

using namespace ChatPanelPlacement;

// The panel on the offscreen screen: placement at a point, following the content's height with
// the anchored edge fixed, expanding to the work area's height and back, hiding and replacing.
class FloatingWindowControllerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ChatFixture> chat;
    QRectF visible;

    QPointF atShare(qreal x, qreal y) const {
        return {visible.left() + visible.width() * x, bottomOf(visible) + visible.height() * y};
    }

private slots:
    void init() {
        chat = std::make_unique<ChatFixture>();
        QVERIFY(chat->start());
        visible = FloatingWindowController::visibleFrame();
        QVERIFY(!visible.isEmpty());
    }
    void cleanup() { chat.reset(); }

    void constructionCreatesNoWindow() {
        FloatingWindowController controller;
        QVERIFY(!controller.chatWindow());
        QVERIFY(!controller.isVisible());
        QVERIFY(!controller.isExpanded());
        QVERIFY(!controller.detectedContent());
        // Without a panel these do nothing.
        controller.toggleExpanded();
        controller.updateHeight(300);
        controller.resetAnchors();
        QVERIFY(!controller.isExpanded());
        QVERIFY(!controller.chatWindow());
    }

    // Opened low: the panel sits 20 above the point; as the chat grows, its bottom stays.
    void lowPointKeepsTheBottomEdge() {
        FloatingWindowController& controller = *chat->controller;
        QSignalSpy visibleSpy(&controller, &FloatingWindowController::isVisibleChanged);
        const QPointF point = atShare(0.2, 0.1);
        QVERIFY(chat->open());
        controller.show(std::nullopt, point);
        QCOMPARE(visibleSpy.count(), 1);
        QVERIFY(controller.isVisible());
        QCOMPARE(controller.activeAnchor(), AnchorRegion::bottom);
        QTRY_COMPARE(bottomOf(controller.panelFrame()), point.y() + 20);
        QCOMPARE(controller.panelFrame().left(), point.x() + 20);
        QCOMPARE(controller.panelFrame().width(), 520.0);

        // A bare input area: the panel is as tall as the chat's content.
        FloatingChatView* view = controller.chatView();
        QTRY_COMPARE(controller.panelFrame().height(), qreal(view->contentHeight()));
        const qreal bareHeight = controller.panelFrame().height();
        QVERIFY(bareHeight < 200);

        // A request starts: the answer area appears and the panel grows upwards.
        view->session()->beginRequest();
        QTRY_VERIFY(controller.panelFrame().height() > bareHeight);
        QTRY_COMPARE(controller.panelFrame().height(), qreal(view->contentHeight()));
        QCOMPARE(bottomOf(controller.panelFrame()), point.y() + 20);
    }

    // Opened high: the panel hangs 20 below the point and grows downwards.
    void highPointKeepsTheTopEdge() {
        FloatingWindowController& controller = *chat->controller;
        const QPointF point = atShare(0.2, 0.9);
        QVERIFY(chat->open());
        controller.show(std::nullopt, point);
        QCOMPARE(controller.activeAnchor(), AnchorRegion::top);
        QTRY_COMPARE(topOf(controller.panelFrame()), point.y() - 20);
        const qreal before = controller.panelFrame().height();
        controller.chatView()->session()->beginRequest();
        QTRY_VERIFY(controller.panelFrame().height() > before);
        QCOMPARE(topOf(controller.panelFrame()), point.y() - 20);
    }

    void expandsToTheWorkAreaAndBack() {
        FloatingWindowController& controller = *chat->controller;
        FloatingChatView* view = chat->open();
        QVERIFY(view);
        controller.show(std::nullopt, atShare(0.2, 0.9));
        QTRY_COMPARE(controller.panelFrame().height(), qreal(view->contentHeight()));
        const qreal top = topOf(controller.panelFrame());

        QSignalSpy expandedSpy(&controller, &FloatingWindowController::isExpandedChanged);
        // The toolbar's expand button.
        view->toolbarView()->expandButton()->click();
        QCOMPARE(expandedSpy.count(), 1);
        QVERIFY(controller.isExpanded());
        QCOMPARE(view->toolbarView()->expandButton()->toolTip(), QStringLiteral("Shrink to Float"));
        QTRY_COMPARE(controller.panelFrame(),
                     QRectF(controller.panelFrame().left(), bottomOf(visible) + 20, 520,
                            visible.height() - 40));
        QVERIFY(view->expandedArea()->isVisible());
        QVERIFY(!view->headerArea()->isVisible());
        QVERIFY(!view->responseArea()->isVisible());

        // Height reports change nothing while expanded.
        const QRectF expanded = controller.panelFrame();
        view->session()->beginRequest();
        controller.updateHeight(123);
        QVERIFY(nextTurn());
        QCOMPARE(controller.panelFrame(), expanded);

        // Collapsing keeps the top edge and returns to 520 x 200 (then follows the content).
        controller.toggleExpanded();
        QVERIFY(!controller.isExpanded());
        QCOMPARE(view->toolbarView()->expandButton()->toolTip(), QStringLiteral("Expand to Chat"));
        QTRY_COMPARE(topOf(controller.panelFrame()), topOf(expanded));
        QTRY_COMPARE(controller.panelFrame().height(), qreal(view->contentHeight()));
        QVERIFY(view->responseArea()->isVisible());
        Q_UNUSED(top);
    }

    // Expanding and collapsing again with nothing changed in between: the panel goes back to the
    // chat's own height, top edge kept, and no area is squeezed. (Once with the real animation,
    // once without.)
    void collapsingReturnsToTheContentsHeight_data() {
        QTest::addColumn<bool>("withAnswer");
        QTest::addColumn<int>("animationMs");
        QTest::newRow("bare input") << false << 0;
        QTest::newRow("with an answer") << true << 0;
        QTest::newRow("with an answer, animated") << true << 250;
    }
    void collapsingReturnsToTheContentsHeight() {
        QFETCH(bool, withAnswer);
        QFETCH(int, animationMs);
        FloatingWindowController& controller = *chat->controller;
        controller.animationMs = animationMs;
        FloatingChatView* view = chat->open();
        QVERIFY(view);
        controller.show(std::nullopt, atShare(0.2, 0.9));
        if (withAnswer) {
            QVERIFY(chat->send(QStringLiteral("Why?")));
            QVERIFY(chat->answer({QStringLiteral("First paragraph of the answer.\n\n"),
                                  QStringLiteral("Second paragraph.\n\nThird paragraph.\n\n"),
                                  QStringLiteral("Fourth and last paragraph.")},
                                 "a1", "u1"));
            // The finished answer laid out at its final height.
            MarkdownMessageView* answer = view->responseView()->answerView();
            answer->renderNow();
            QTRY_VERIFY(view->responseView()->likeButton()->isVisible());
            QTRY_COMPARE(answer->height(), answer->sizeHint().height());
            // The card around it has taken its size too.
            QTRY_COMPARE(view->responseArea()->height(), view->responseArea()->sizeHint().height());
        }
        QTRY_COMPARE(controller.panelFrame().height(), qreal(view->contentHeight()));
        const qreal height = controller.panelFrame().height();
        QCOMPARE(withAnswer, height > FloatingWindowController::windowHeight);
        const int inputHeight = view->inputArea()->height();
        QCOMPARE(inputHeight, view->inputArea()->sizeHint().height());

        controller.toggleExpanded();
        QTRY_COMPARE(controller.panelFrame().height(), visible.height() - 40);
        const qreal top = topOf(controller.panelFrame());
        controller.toggleExpanded();
        // At rest: the frame stops changing once any animation is over.
        QTRY_VERIFY(!controller.findChild<QPropertyAnimation*>());

        QCOMPARE(controller.panelFrame().height(), height);
        QCOMPARE(topOf(controller.panelFrame()), top);
        QCOMPARE(controller.panelFrame().height(), qreal(view->contentHeight()));
        QCOMPARE(view->inputArea()->height(), inputHeight);
        QCOMPARE(*controller.stableTopVisibleY(), top);
        QCOMPARE(*controller.stableBottomVisibleY(), top - height);
    }

    void hidingKeepsTheChat() {
        FloatingWindowController& controller = *chat->controller;
        FloatingChatView* view = chat->open();
        QVERIFY(view);
        view->session()->setInputText(QStringLiteral("draft"));
        controller.hide();
        QVERIFY(!controller.isVisible());
        QVERIFY(!controller.chatWindow()->isVisible());
        QVERIFY(!controller.isFrontmost());
        controller.show(std::nullopt, atShare(0.5, 0.5));
        QCOMPARE(controller.chatView(), view);
        QCOMPARE(view->session()->inputText(), QStringLiteral("draft"));
        QCOMPARE(controller.activeAnchor(), AnchorRegion::center);
    }

    void contentIsKeptUntilHistoryReplacesThePanel() {
        FloatingWindowController& controller = *chat->controller;
        const DetectedContent selection{DetectedContent::ContentType::text, QStringLiteral("alpha"),
                                        std::nullopt};
        FloatingChatView* first = chat->open(selection);
        QVERIFY(first);
        QCOMPARE(first->session()->sessionContexts(), QList<DetectedContent>{selection});
        // No content keeps the last one.
        controller.show(std::nullopt, atShare(0.5, 0.5));
        QCOMPARE(controller.detectedContent(), std::optional<DetectedContent>(selection));

        const QPointer<KeyablePanel> oldPanel = controller.chatWindow();
        controller.showForHistory(atShare(0.5, 0.5));
        QVERIFY(!controller.detectedContent());
        QVERIFY(controller.chatWindow() != nullptr);
        QTRY_VERIFY(!oldPanel);
        QVERIFY(controller.chatView()->session()->sessionContexts().isEmpty());
        QVERIFY(controller.chatView()->session()->messages().isEmpty());
        QVERIFY(controller.isVisible());
        QCOMPARE(controller.chatView()->session()->wsManager(), chat->manager.get());
    }

    // The close button hides through the controller.
    void closeButtonHides() {
        FloatingChatView* view = chat->open();
        QVERIFY(view);
        view->session()->setInputText(QStringLiteral("typed"));
        emit view->inputView()->findChild<SymbolButton*>()->clicked();
        QVERIFY(!chat->controller->isVisible());
        QCOMPARE(view->session()->inputText(), QStringLiteral("typed"));
    }

    // A newly shown panel's window may report where the window manager has it on the way to the
    // screen (a reparenting manager's frame not yet placed, at the screen's corner). A height
    // reported then keeps the panel where it was placed; once the panel is on screen, where the
    // manager put it is where it stays. Whether shown first or again after hiding.
    void placementHoldsUntilThePanelIsOnScreen_data() {
        QTest::addColumn<bool>("shownBefore");
        QTest::addColumn<bool>("heightBeforeOnScreen");
        QTest::newRow("first show, new height on the way") << false << true;
        QTest::newRow("shown again, new height on the way") << true << true;
        QTest::newRow("first show, put there") << false << false;
        QTest::newRow("shown again, put there") << true << false;
    }
    void placementHoldsUntilThePanelIsOnScreen() {
        QFETCH(bool, shownBefore);
        QFETCH(bool, heightBeforeOnScreen);
        FloatingWindowController& controller = *chat->controller;
        if (shownBefore) {
            QVERIFY(chat->open());
            QTRY_VERIFY(controller.chatWindow()->windowHandle()->isExposed());
            controller.hide();
            QTRY_VERIFY(!controller.chatWindow()->windowHandle()->isExposed());
        }
        const QPointF point = atShare(0.2, 0.5);
        controller.show(std::nullopt, point);
        KeyablePanel* panel = controller.chatWindow();
        // The window manager has not shown it yet.
        QVERIFY(!panel->windowHandle()->isExposed());
        const QRectF placed = controller.panelFrame();
        QCOMPARE(placed.left(), point.x() + 20);
        // Away from the screen's edges, so that no margin moves it.
        const QRect elsewhere(40, 60, panel->width(), panel->height());
        panel->setGeometry(elsewhere);
        const qreal height = placed.height() + 40;
        if (heightBeforeOnScreen) {
            controller.updateHeight(height);
            QTRY_VERIFY(panel->windowHandle()->isExposed());
            QCOMPARE(controller.panelFrame(),
                     QRectF(placed.left(), topOf(placed) - height, placed.width(), height));
        } else {
            QTRY_VERIFY(panel->windowHandle()->isExposed());
            controller.updateHeight(height);
            QCOMPARE(panel->geometry(),
                     QRect(elsewhere.topLeft(), QSize(elsewhere.width(), int(height))));
        }
    }

    // A panel dragged elsewhere keeps its new edges.
    void movedPanelTakesItsNewEdges() {
        FloatingWindowController& controller = *chat->controller;
        QVERIFY(chat->open());
        controller.show(std::nullopt, atShare(0.2, 0.9));
        QTRY_COMPARE(controller.panelFrame().height(),
                     qreal(controller.chatView()->contentHeight()));
        controller.chatWindow()->move(controller.chatWindow()->pos() + QPoint(0, 40));
        QTRY_COMPARE(*controller.stableTopVisibleY(), topOf(controller.panelFrame()));
        const qreal top = topOf(controller.panelFrame());
        controller.chatView()->session()->beginRequest();
        QTRY_VERIFY(controller.panelFrame().height() > 100);
        QCOMPARE(topOf(controller.panelFrame()), top);
    }
};

QTEST_MAIN(FloatingWindowControllerTest)
#include "FloatingWindowControllerTest.moc"
