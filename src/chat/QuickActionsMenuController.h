#pragma once

#include "chat/DeferredRelease.h"
#include "models/QuickAction.h"
#include "platform/Clock.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <functional>

class QuickActionsMenuView;
class QWidget;
class WebSocketManager;

// Owns the small floating menu of quick actions that opens beside a selection, a triple click or
// the pointer. Builds the menu window on first use, places it next to a point, hides it by itself
// a moment after it was shown unless the pointer rests on it, keeps its actions in step with the
// server's custom quick actions, and hands the picked action to its owner. The menu never takes
// the keyboard focus. Points are AppKit-oriented global points (platform/ScreenPoints.h). Main
// thread only.
class QuickActionsMenuController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)
public:
    // Height used when the menu's content reports none, and the gap between point and menu.
    static constexpr qreal menuHeight = 36;
    static constexpr qreal offset = 10;

    explicit QuickActionsMenuController(QObject* parent = nullptr);
    ~QuickActionsMenuController() override;

    // The connection whose custom quick actions join the menu; set by the owner, never owned.
    QPointer<WebSocketManager> wsManager;
    // Receives the picked action; the menu hides itself right after.
    std::function<void(const QuickAction&)> onActionSelected;
    // How long a shown menu stays up while the pointer is not on it.
    int autoHideIntervalMs = 2000;
    // The clock the auto-hide runs on: the steady clock unless a test moves one by hand.
    void setClock(Clock* clock) { m_hideTimer.setClock(clock); }

    // The built-in actions with the connection's custom actions right before "more".
    QList<QuickAction> allActions() const;

    // Follows the connection's custom quick actions: each change rebuilds the menu. Call once,
    // after wsManager is set.
    void bindQuickActions();
    // Shows the menu beside `point` (AppKit orientation) and restarts the auto-hide.
    void show(QPointF point);
    // Hides the menu and stops the auto-hide; the window is kept for the next show.
    void hide();
    // Rebuilds the menu window from allActions(); a shown menu shows again at its old origin.
    void refreshMenu();

    bool isVisible() const { return m_isVisible; }

    // The menu window and its content; null before the first show and after a rebuild.
    QWidget* menuWindow() const;
    QuickActionsMenuView* menuView() const;

    // Where a menu of `size` goes for `point`, within the main screen's `visibleFrame`; all in
    // AppKit orientation. A zero height takes menuHeight.
    static QRectF menuFrame(QPointF point, QSizeF size, const QRectF& visibleFrame);

signals:
    void isVisibleChanged(bool isVisible);

private:
    void createMenuWindow();
    // Hides the menu window and lets it go; the next show builds a new one.
    void releaseMenuWindow();
    void scheduleAutoHide();
    void cancelAutoHide();
    void setVisible(bool visible);

    QPointer<QWidget> m_menuWindow;
    QPointer<QuickActionsMenuView> m_menuView;
    bool m_isVisible = false;
    ClockTimer m_hideTimer;
    DeferredRelease m_release;
};
