#include "chat/QuickActionButton.h"
#include "chat/QuickActionsMenuController.h"
#include "chat/QuickActionsMenuView.h"
#include "platform/ScreenPoints.h"
#include "theme/ThemeManager.h"

#include "WindowsTestSupport.h"
#include "support/Gallery.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

namespace {

QuickAction custom(const QString& id) {
    return QuickAction{id,  QStringLiteral("Action ") + id, {}, {}, QStringLiteral("Do ") + id, {},
                       true};
}

QList<QuickAction> withCustom(int count) {
    QList<QuickAction> customs;
    for (int i = 1; i <= count; ++i)
        customs.append(custom(QString::number(i)));
    return QuickAction::withCustomActions(QuickAction::builtInActions(), customs);
}

QStringList titles(const QList<QuickAction>& actions) {
    QStringList result;
    for (const QuickAction& action : actions)
        result.append(action.title);
    return result;
}

QStringList titles(const QList<QuickActionButton*>& buttons) {
    QStringList result;
    for (const QuickActionButton* button : buttons)
        result.append(button->action().title);
    return result;
}

// The server's custom actions as the connection receives them.
void deliverCustomActions(WebSocketManager& manager, int count) {
    QJsonArray actions;
    for (int i = 1; i <= count; ++i)
        actions.append(custom(QString::number(i)).toJson());
    manager.handleMessage(
        QJsonDocument(QJsonObject{{"type", "quick_actions_list"}, {"actions", actions}})
            .toJson(QJsonDocument::Compact));
}

// A point's window geometry on the offscreen screen, from a frame in AppKit orientation.
QRect qtGeometry(const QRectF& appKitFrame) {
    return ScreenPoints::rectToQt(appKitFrame, ScreenPoints::primaryScreenHeight()).toRect();
}

} // namespace

class QuickActionsMenuTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        useOwnSettings(m_dir);
    }

    void placement_data() {
        QTest::addColumn<QRectF>("visibleFrame");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QRectF>("expected");
        const QRectF screen(0, 0, 1440, 875);
        const QSizeF row(180, 28);
        QTest::newRow("room right and below")
            << screen << row << QPointF(500, 400) << QRectF(510, 362, 180, 28);
        QTest::newRow("right edge: left of the point")
            << screen << row << QPointF(1400, 400) << QRectF(1210, 362, 180, 28);
        QTest::newRow("bottom edge: above the point")
            << screen << row << QPointF(500, 20) << QRectF(510, 30, 180, 28);
        QTest::newRow("bottom right corner")
            << screen << row << QPointF(1400, 20) << QRectF(1210, 30, 180, 28);
        QTest::newRow("wider than both sides: inset from the left edge")
            << screen << QSizeF(1500, 28) << QPointF(500, 400) << QRectF(10, 362, 1500, 28);
        QTest::newRow("left edge needs nothing")
            << screen << row << QPointF(0, 400) << QRectF(10, 362, 180, 28);
        QTest::newRow("no height reported: 36")
            << screen << QSizeF(180, 0) << QPointF(500, 400) << QRectF(510, 354, 180, 36);
        QTest::newRow("dock at the bottom")
            << QRectF(0, 40, 1440, 835) << row << QPointF(500, 60) << QRectF(510, 70, 180, 28);
        QTest::newRow("second screen to the right")
            << QRectF(1440, 0, 1920, 1080) << row << QPointF(1450, 500)
            << QRectF(1460, 462, 180, 28);
        QTest::newRow("no screen")
            << QRectF() << row << QPointF(500, 400) << QRectF(310, 362, 180, 28);
    }
    void placement() {
        QFETCH(QRectF, visibleFrame);
        QFETCH(QSizeF, size);
        QFETCH(QPointF, point);
        QFETCH(QRectF, expected);
        QCOMPARE(QuickActionsMenuController::menuFrame(point, size, visibleFrame), expected);
    }

    void showsBesideThePointAndLogsIt() {
        QuickActionsMenuController menu;
        QSignalSpy visible(&menu, &QuickActionsMenuController::isVisibleChanged);
        const QString log = logOf([&] { menu.show(QPointF(100, 500)); });
        QVERIFY(menu.isVisible());
        QCOMPARE(visible.count(), 1);
        QWidget* window = menu.menuWindow();
        QVERIFY(window && window->isVisible());
        // Only the built-in buttons; "more" is never one.
        QCOMPARE(titles(menu.menuView()->buttons()), (QStringList{"Chat", "Snip"}));
        QVERIFY(!menu.menuView()->moreButton());
        const QSize row = menu.menuView()->sizeHint();
        QCOMPARE(row.height(), 28);
        QCOMPARE(row.width(), menu.menuView()->buttons().at(0)->width() +
                                  menu.menuView()->buttons().at(1)->width());
        QCOMPARE(window->geometry(), qtGeometry(QRectF(110, 500 - 28 - 10, row.width(), 28)));
        QVERIFY(log.contains("📋 Quick actions menu shown at (100.0, 500.0)\n"));
    }

    void neverTakesTheFocus() {
        QuickActionsMenuController menu;
        menu.show(QPointF(100, 500));
        QWidget* window = menu.menuWindow();
        QVERIFY(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(window->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(window->testAttribute(Qt::WA_ShowWithoutActivating));
    }

    void hidesByItselfUnlessHovered() {
        QuickActionsMenuController menu;
        menu.autoHideIntervalMs = 60;
        QString log = logOf([&] {
            menu.show(QPointF(100, 500));
            (void)QTest::qWaitFor([&] { return !menu.isVisible(); }, Patience::eventMs);
        });
        QVERIFY(!menu.isVisible());
        QVERIFY(!menu.menuWindow()->isVisible());
        QVERIFY(log.contains("⏱️ Auto-hide timer fired\n📋 Quick actions menu hidden\n"));

        // Resting on the row keeps it; leaving starts the wait again.
        Clock* clock = Clock::manual(&menu);
        menu.setClock(clock);
        menu.show(QPointF(100, 500));
        log = logOf([&] { sendEnter(menu.menuView()); });
        QVERIFY(log.contains("🖱️ Menu hovered - canceling auto-hide\n"));
        clock->advance(4 * menu.autoHideIntervalMs);
        QVERIFY(menu.isVisible());
        log = logOf([&] { sendLeave(menu.menuView()); });
        QVERIFY(log.contains("🖱️ Menu unhovered - scheduling auto-hide\n"));
        clock->advance(menu.autoHideIntervalMs - 1);
        QVERIFY(menu.isVisible());
        clock->advance(1);
        QVERIFY(!menu.isVisible());
    }

    void showingAgainMovesAndRestartsTheWait() {
        QuickActionsMenuController menu;
        Clock* clock = Clock::manual(&menu);
        menu.setClock(clock);
        menu.autoHideIntervalMs = 300;
        menu.show(QPointF(100, 500));
        clock->advance(200);
        menu.show(QPointF(200, 300));
        clock->advance(200);
        // 400 ms after the first show, but only 200 after the second.
        QVERIFY(menu.isVisible());
        QCOMPARE(menu.menuWindow()->geometry().topLeft(),
                 qtGeometry(QRectF(210, 300 - 28 - 10, 1, 28)).topLeft());
        clock->advance(100);
        QVERIFY(!menu.isVisible());
    }

    void hideBeforeAnyShow() {
        QuickActionsMenuController menu;
        QSignalSpy visible(&menu, &QuickActionsMenuController::isVisibleChanged);
        const QString log = logOf([&] { menu.hide(); });
        QVERIFY(!menu.isVisible());
        QVERIFY(!menu.menuWindow());
        QCOMPARE(visible.count(), 0);
        QVERIFY(log.contains("📋 Quick actions menu hidden\n"));
    }

    void pickGoesToTheOwnerBeforeTheMenuHides() {
        QuickActionsMenuController menu;
        QStringList picked;
        bool visibleDuringCallback = false;
        menu.onActionSelected = [&](const QuickAction& action) {
            picked.append(action.id);
            visibleDuringCallback = menu.isVisible();
        };
        menu.show(QPointF(100, 500));
        QTest::mouseClick(menu.menuView()->buttons().at(1), Qt::LeftButton);
        QCOMPARE(picked, QStringList{"screenshot"});
        QVERIFY(visibleDuringCallback);
        QVERIFY(!menu.isVisible());
        QVERIFY(!menu.menuWindow()->isVisible());

        // Without an owner a pick only hides.
        menu.onActionSelected = nullptr;
        menu.show(QPointF(100, 500));
        QTest::mouseClick(menu.menuView()->buttons().at(0), Qt::LeftButton);
        QVERIFY(!menu.isVisible());
    }

    void ownerMayReleaseTheMenuInItsCallback() {
        auto* menu = new QuickActionsMenuController;
        QPointer<QuickActionsMenuController> guard(menu);
        menu->onActionSelected = [&](const QuickAction&) { delete menu; };
        menu->show(QPointF(100, 500));
        QTest::mouseClick(menu->menuView()->buttons().at(0), Qt::LeftButton);
        QVERIFY(!guard);
    }

    void rowAndOverflow_data() {
        QTest::addColumn<QList<QuickAction>>("actions");
        QTest::addColumn<QStringList>("row");
        QTest::addColumn<QStringList>("overflow");
        QTest::newRow("built-in only")
            << QuickAction::builtInActions() << QStringList{"Chat", "Snip"} << QStringList{};
        QTest::newRow("five candidates")
            << withCustom(3) << QStringList{"Chat", "Snip", "Action 1", "Action 2", "Action 3"}
            << QStringList{};
        QTest::newRow("six candidates")
            << withCustom(4) << QStringList{"Chat", "Snip", "Action 1", "Action 2", "Action 3"}
            << QStringList{"Action 4"};
        QTest::newRow("ten candidates")
            << withCustom(8) << QStringList{"Chat", "Snip", "Action 1", "Action 2", "Action 3"}
            << QStringList{"Action 4", "Action 5", "Action 6", "Action 7", "Action 8"};
        QList<QuickAction> moreInTheMiddle = withCustom(0);
        moreInTheMiddle.append(custom("x"));
        QTest::newRow("more in the middle")
            << moreInTheMiddle << QStringList{"Chat", "Snip", "Action x"} << QStringList{};
        QTest::newRow("nothing but more")
            << QList<QuickAction>{QuickAction::builtInActions().last()} << QStringList{}
            << QStringList{};
    }
    void rowAndOverflow() {
        QFETCH(QList<QuickAction>, actions);
        QFETCH(QStringList, row);
        QFETCH(QStringList, overflow);
        QCOMPARE(titles(QuickActionsMenuView::visibleActions(actions)), row);
        QCOMPARE(titles(QuickActionsMenuView::overflowActions(actions)), overflow);

        QuickActionsMenuView view(actions);
        QCOMPARE(titles(view.buttons()), row);
        QCOMPARE(view.moreButton() != nullptr, !overflow.isEmpty());
        int width = 0;
        for (QuickActionButton* button : view.buttons())
            width += button->sizeHint().width();
        if (!overflow.isEmpty())
            width += QuickActionsMenuView::moreButtonSide;
        QCOMPARE(view.sizeHint(), QSize(width, 28));
    }

    void overflowOpensOnHoverAndClickToggles() {
        QuickActionsMenuController menu;
        auto manager = offlineManager();
        deliverCustomActions(*manager, 5);
        menu.wsManager = manager.get();
        QStringList picked;
        bool popoverOpenDuringCallback = false;
        menu.onActionSelected = [&](const QuickAction& action) {
            picked.append(action.id);
            popoverOpenDuringCallback = menu.menuView()->overflowPopover() != nullptr;
        };
        menu.show(QPointF(100, 500));
        QuickActionsMenuView* view = menu.menuView();
        QAbstractButton* more = view->moreButton();
        QVERIFY(more);
        QVERIFY(!view->showOverflow());

        // Resting on "more" opens the popover without a click; leaving keeps it open.
        sendEnter(more);
        QVERIFY(view->isMoreHovered());
        QVERIFY(view->showOverflow());
        QWidget* popover = view->overflowPopover();
        QVERIFY(popover && popover->isVisible());
        QVERIFY(popover->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QCOMPARE(titles(view->overflowButtons()), (QStringList{"Action 4", "Action 5"}));
        // Under the button.
        QVERIFY(popover->geometry().top() >= more->mapToGlobal(QPoint(0, more->height())).y());
        sendLeave(more);
        QVERIFY(!view->isMoreHovered());
        QVERIFY(view->showOverflow());

        QTest::mouseClick(more, Qt::LeftButton);
        QVERIFY(!view->showOverflow());
        QVERIFY(!view->overflowPopover());
        QTest::mouseClick(more, Qt::LeftButton);
        QVERIFY(view->showOverflow());

        // A pick in the popover: the owner first, then the popover and the menu go.
        QTest::mouseClick(view->overflowButtons().at(1), Qt::LeftButton);
        QCOMPARE(picked, QStringList{"5"});
        QVERIFY(popoverOpenDuringCallback);
        QVERIFY(!view->showOverflow());
        QVERIFY(!menu.isVisible());
    }

    // Wherever the menu stands, its popover opens on the screen: under the "more" button when
    // there is room, above it near the bottom edge.
    void overflowStaysOnTheScreen_data() {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("below");
        QTest::newRow("room below") << QPointF(100, 500) << true;
        QTest::newRow("near the bottom edge") << QPointF(100, 20) << false;
        QTest::newRow("at the bottom edge") << QPointF(100, 0) << false;
        QTest::newRow("near the bottom right corner")
            << QPointF(QGuiApplication::primaryScreen()->geometry().width() - 5, 20) << false;
        QTest::newRow("near the top edge")
            << QPointF(100, QGuiApplication::primaryScreen()->geometry().height() - 5) << true;
    }
    void overflowStaysOnTheScreen() {
        QFETCH(QPointF, point);
        QFETCH(bool, below);
        QuickActionsMenuController menu;
        auto manager = offlineManager();
        deliverCustomActions(*manager, 8);
        menu.wsManager = manager.get();
        menu.show(point);
        QuickActionsMenuView* view = menu.menuView();
        view->setShowOverflow(true);
        QWidget* popover = view->overflowPopover();
        QVERIFY(popover && popover->isVisible());
        QCOMPARE(view->overflowButtons().size(), 5);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(screen.contains(popover->geometry()),
                 qPrintable(QStringLiteral("popover at %1,%2 %3x%4")
                                .arg(popover->x())
                                .arg(popover->y())
                                .arg(popover->width())
                                .arg(popover->height())));
        QAbstractButton* more = view->moreButton();
        const QRect button(more->mapToGlobal(QPoint(0, 0)), more->size());
        if (below) {
            QCOMPARE(popover->geometry().top(),
                     button.bottom() + 1 + QuickActionsMenuView::popoverGap);
        } else {
            QCOMPARE(popover->geometry().bottom() + 1 + QuickActionsMenuView::popoverGap,
                     button.top());
        }
        // Every action in it can be clicked.
        QStringList picked;
        menu.onActionSelected = [&](const QuickAction& action) { picked.append(action.id); };
        QTest::mouseClick(view->overflowButtons().last(), Qt::LeftButton);
        QCOMPARE(picked, QStringList{"8"});
    }

    // A list of custom actions that arrives while the owner is still handling a pick rebuilds
    // the menu, but the window, the button and the handler that are running stay until the pick
    // has returned: the owner may read the action to its end.
    void aRebuildDuringAPickLeavesThePickWhole_data() {
        QTest::addColumn<bool>("throughTheEventLoop");
        QTest::addColumn<bool>("inThePopover");
        QTest::newRow("rebuilt at once") << false << false;
        QTest::newRow("rebuilt from the event loop") << true << false;
        QTest::newRow("rebuilt at once, picked in the popover") << false << true;
        QTest::newRow("rebuilt from the event loop, picked in the popover") << true << true;
    }
    void aRebuildDuringAPickLeavesThePickWhole() {
        QFETCH(bool, throughTheEventLoop);
        QFETCH(bool, inThePopover);
        QuickActionsMenuController menu;
        auto manager = offlineManager();
        deliverCustomActions(*manager, 6);
        menu.wsManager = manager.get();
        menu.bindQuickActions();
        menu.show(QPointF(100, 500));
        QPointer<QWidget> oldWindow = menu.menuWindow();
        QPointer<QuickActionsMenuView> oldView = menu.menuView();
        QuickActionButton* button = oldView->buttons().at(2);
        if (inThePopover) {
            oldView->setShowOverflow(true);
            button = oldView->overflowButtons().at(0);
        }
        QPointer<QuickActionButton> clicked(button);
        QPointer<QWidget> popover = oldView->overflowPopover();

        QStringList picked;
        bool whileRunning = false;
        menu.onActionSelected = [&](const QuickAction& action) {
            deliverCustomActions(*manager, 7);
            if (throughTheEventLoop) {
                // The owner turns the event loop (as a keyring read once did); the queued
                // rebuild runs there, and so would any pending release.
                QVERIFY(QTest::qWaitFor([&] { return menu.menuWindow() != oldWindow; },
                                        Patience::eventMs));
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            } else {
                menu.refreshMenu();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            whileRunning = oldWindow && oldView && clicked && (!inThePopover || popover);
            picked.append(action.id);
        };
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(picked, QStringList{inThePopover ? "4" : "1"});
        QVERIFY(whileRunning);
        QVERIFY(menu.menuWindow() != oldWindow);
        // The pick hid the rebuilt menu; the old one goes once nothing of it runs any more.
        QVERIFY(!menu.isVisible());
        QVERIFY(!menu.menuWindow() || !menu.menuWindow()->isVisible());
        QTRY_VERIFY(!oldWindow);
        QTRY_VERIFY(!popover);
    }

    void popoverGoesWithTheMenu() {
        QuickActionsMenuController menu;
        auto manager = offlineManager();
        deliverCustomActions(*manager, 4);
        menu.wsManager = manager.get();
        menu.show(QPointF(100, 500));
        menu.menuView()->setShowOverflow(true);
        QPointer<QWidget> popover = menu.menuView()->overflowPopover();
        QVERIFY(popover && popover->isVisible());
        menu.hide();
        QVERIFY(!popover || !popover->isVisible());
        QVERIFY(!menu.menuView()->showOverflow());
    }

    void customActionsJoinTheNextShow() {
        QuickActionsMenuController menu;
        QCOMPARE(titles(menu.allActions()), (QStringList{"Chat", "Snip", "…"}));
        auto manager = offlineManager();
        menu.wsManager = manager.get();
        menu.bindQuickActions();
        menu.show(QPointF(100, 500));
        menu.hide();

        // While hidden nothing shows; the next show has the new action before "more".
        deliverCustomActions(*manager, 1);
        QCOMPARE(titles(menu.allActions()), (QStringList{"Chat", "Snip", "Action 1", "…"}));
        QTRY_VERIFY(!menu.menuWindow());
        QVERIFY(!menu.isVisible());
        menu.show(QPointF(100, 500));
        QCOMPARE(titles(menu.menuView()->buttons()), (QStringList{"Chat", "Snip", "Action 1"}));

        // The connection gone: only the built-in actions.
        manager.reset();
        QCOMPARE(titles(menu.allActions()), (QStringList{"Chat", "Snip", "…"}));
    }

    void changeWhileShownRebuildsAtTheOldOrigin() {
        QuickActionsMenuController menu;
        auto manager = offlineManager();
        menu.wsManager = manager.get();
        menu.bindQuickActions();
        menu.show(QPointF(100, 500));
        const QRectF before = ScreenPoints::rectFromQt(QRectF(menu.menuWindow()->geometry()),
                                                       ScreenPoints::primaryScreenHeight());
        QPointer<QWidget> oldWindow = menu.menuWindow();

        deliverCustomActions(*manager, 2);
        QTRY_VERIFY(menu.menuWindow() && menu.menuWindow() != oldWindow);
        QVERIFY(menu.isVisible());
        QVERIFY(menu.menuWindow()->isVisible());
        QCOMPARE(titles(menu.menuView()->buttons()),
                 (QStringList{"Chat", "Snip", "Action 1", "Action 2"}));
        const QRectF after = ScreenPoints::rectFromQt(QRectF(menu.menuWindow()->geometry()),
                                                      ScreenPoints::primaryScreenHeight());
        QCOMPARE(after.x(), before.x() + 10);
        QCOMPARE(after.y(), before.y() - after.height() - 10);
        QTRY_VERIFY(!oldWindow);
    }

    // The popover's actions keep their hover fill inside the popover's rounded corners, also when
    // the theme's corner radius changes while it is open.
    void popoverCornersFollowTheTheme_data() {
        QTest::addColumn<double>("before");
        QTest::addColumn<double>("after");
        QTest::addColumn<bool>("cornerFilled");
        QTest::newRow("square to round") << 0.0 << 20.0 << false;
        QTest::newRow("round to square") << 20.0 << 0.0 << true;
    }
    void popoverCornersFollowTheTheme() {
        QFETCH(double, before);
        QFETCH(double, after);
        QFETCH(bool, cornerFilled);
        const auto restore = qScopeGuard([] { resetAppearance(); });
        ThemeManager::shared().setBorderRadius(before);
        QuickActionsMenuView view(withCustom(5));
        view.show();
        view.setShowOverflow(true);
        QWidget* popover = view.overflowPopover();
        QVERIFY(popover);
        // As on a desktop with a compositor, where its corners are round.
        popover->setAttribute(Qt::WA_TranslucentBackground);

        ThemeManager::shared().setBorderRadius(after);
        const QuickActionButton* first = view.overflowButtons().first();
        const QPainterPath clip = first->outerClip().translated(QPointF(first->pos()));
        QVERIFY(clip.contains(QPointF(popover->width() / 2.0, 2)));
        QCOMPARE(clip.contains(QPointF(1, 1)), cornerFilled);
    }

    // The "more" square and a hovered button's accent stay inside the row's frame: every pixel of
    // the frame is the frame's colour, on an opaque window (square corners) as with a compositor
    // (round ones, left out here with their smoothing). On an opaque window the frame is the edge
    // of every frameless window, apart from a white and a black page alike. A button's fill
    // reaches the frame.
    void fillsLeaveTheFrameWhole_data() {
        QTest::addColumn<bool>("blended");
        QTest::addColumn<bool>("moreHovered");
        QTest::addColumn<int>("hoveredButton");
        for (const bool blended : {false, true}) {
            const char* desktop = blended ? "compositor" : "no compositor";
            QTest::addRow("%s, more", desktop) << blended << false << -1;
            QTest::addRow("%s, more hovered", desktop) << blended << true << -1;
            QTest::addRow("%s, first hovered", desktop) << blended << false << 0;
            QTest::addRow("%s, last hovered", desktop) << blended << false << 4;
        }
    }
    void fillsLeaveTheFrameWhole() {
        QFETCH(bool, blended);
        QFETCH(bool, moreHovered);
        QFETCH(int, hoveredButton);
        QuickActionsMenuView view(withCustom(5));
        view.setAttribute(Qt::WA_TranslucentBackground, blended);
        view.show();
        QVERIFY(waitExposed(&view));
        QuickActionButton* plain = view.buttons().at(1);
        if (moreHovered) {
            sendEnter(view.moreButton());
            view.setShowOverflow(false);
            QVERIFY(view.isMoreHovered());
        }
        if (hoveredButton >= 0) {
            sendEnter(view.buttons().at(hoveredButton));
            QTRY_COMPARE(view.buttons().at(hoveredButton)->hoverProgress(), 1.0);
        }
        const QImage shot = view.grab().toImage();
        // Above and below a button that paints no fill, the frame shows as it is.
        const int free = plain->geometry().center().x();
        const QColor top = shot.pixelColor(free, 0);
        const QColor bottom = shot.pixelColor(free, shot.height() - 1);
        QVERIFY(top.alpha() > 0);
        if (!blended) {
            QVERIFY(Gallery::contrast(top, Qt::white) >= 3.0);
            QVERIFY(Gallery::contrast(top, Qt::black) >= 3.0);
        }
        const int corner = 6;
        for (int x = corner; x < shot.width() - corner; ++x) {
            QCOMPARE(shot.pixelColor(x, 0), top);
            QCOMPARE(shot.pixelColor(x, shot.height() - 1), bottom);
        }
        for (int y = corner; y < shot.height() - corner; ++y) {
            QCOMPARE(shot.pixelColor(0, y), top);
            QCOMPARE(shot.pixelColor(shot.width() - 1, y), top);
        }
        // A button's fill reaches the frame: only the frame is spared.
        if (hoveredButton >= 0) {
            const int x = view.buttons().at(hoveredButton)->geometry().center().x();
            const QColor fill = shot.pixelColor(x, 4);
            QVERIFY(fill != top);
            QCOMPARE(shot.pixelColor(x, 1), fill);
            QCOMPARE(shot.pixelColor(x, shot.height() - 2), fill);
        }
    }

    // The hovered "more" button shows its rounded square whole, with a pixel of the row's
    // background between it and the frame on every side, whatever the corner radius.
    void moreSquareIsWholeInsideTheFrame_data() {
        QTest::addColumn<bool>("blended");
        QTest::addColumn<double>("radius");
        for (const bool blended : {false, true}) {
            for (const double radius : {0.0, 4.0, 12.0, 30.0})
                QTest::addRow("%s, radius %g", blended ? "compositor" : "no compositor", radius)
                    << blended << radius;
        }
    }
    void moreSquareIsWholeInsideTheFrame() {
        QFETCH(bool, blended);
        QFETCH(double, radius);
        const auto restore = qScopeGuard([] { resetAppearance(); });
        ThemeManager::shared().setBorderRadius(radius);
        QuickActionsMenuView view(withCustom(5));
        view.setAttribute(Qt::WA_TranslucentBackground, blended);
        view.show();
        QVERIFY(waitExposed(&view));
        sendEnter(view.moreButton());
        view.setShowOverflow(false);
        QVERIFY(view.isMoreHovered());
        const QImage shot = view.grab().toImage();
        const ThemeManager& theme = ThemeManager::shared();
        const QColor accent = theme.accentColor(theme.preset());
        const QColor background = theme.backgroundColor(theme.preset());
        const auto distance = [](const QColor& one, const QColor& other) {
            return qAbs(one.red() - other.red()) + qAbs(one.green() - other.green()) +
                   qAbs(one.blue() - other.blue());
        };
        // The square's extent: the opaque pixels inside the frame's ring that are nearer the
        // accent than the row's background.
        QRect square;
        const QRect button = view.moreButton()->geometry();
        for (int y = 1; y < shot.height() - 1; ++y) {
            for (int x = qMax(1, button.left()); x < shot.width() - 1; ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                if (pixel.alpha() == 255 && distance(pixel, accent) < distance(pixel, background))
                    square |= QRect(x, y, 1, 1);
            }
        }
        // A pixel of frame and a pixel of background on each side.
        const int clear = 2;
        const int side = QuickActionsMenuView::moreButtonSide - 2 * clear;
        QVERIFY2(view.rect().adjusted(clear, clear, -clear, -clear).contains(square),
                 qPrintable(QStringLiteral("square at (%1, %2) %3 x %4 in a row of %5 x %6")
                                .arg(square.x())
                                .arg(square.y())
                                .arg(square.width())
                                .arg(square.height())
                                .arg(view.width())
                                .arg(view.height())));
        QCOMPARE(square.size(), QSize(side, side));
        QCOMPARE(square.center(), button.center());
    }

    void buttonsFadeTheAccentInOnHover() {
        QuickActionButton button(QuickAction::builtInActions().first());
        button.show();
        QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(button.sizeHint().height(), 28);
        QVERIFY(!button.isHovered());
        sendEnter(&button);
        QVERIFY(button.isHovered());
        QVERIFY(button.hoverProgress() < 1.0);
        QTRY_COMPARE(button.hoverProgress(), 1.0);
        sendLeave(&button);
        QTRY_COMPARE(button.hoverProgress(), 0.0);
    }
};

QTEST_MAIN(QuickActionsMenuTest)
#include "QuickActionsMenuTest.moc"
