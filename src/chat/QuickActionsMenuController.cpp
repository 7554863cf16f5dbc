#include "chat/QuickActionsMenuController.h"

#include "capture/SelectionMonitor.h"
#include "chat/OverlayWindow.h"
#include "chat/QuickActionsMenuView.h"
#include "platform/Log.h"
#include "platform/ScreenPoints.h"
#include "server/WebSocketManager.h"

#include <QHBoxLayout>
#include <QWidget>

#include <utility>

QuickActionsMenuController::QuickActionsMenuController(QObject* parent) : QObject(parent) {
    connect(&m_hideTimer, &ClockTimer::timeout, this, [this] {
        Log::line(QStringLiteral("⏱️ Auto-hide timer fired"));
        hide();
    });
}

QuickActionsMenuController::~QuickActionsMenuController() {
    // The owner may let the controller go from inside a callback of the window's own content.
    releaseMenuWindow();
}

QWidget* QuickActionsMenuController::menuWindow() const {
    return m_menuWindow.data();
}

QuickActionsMenuView* QuickActionsMenuController::menuView() const {
    return m_menuView.data();
}

QList<QuickAction> QuickActionsMenuController::allActions() const {
    const QList<QuickAction> custom =
        wsManager ? wsManager->customQuickActions() : QList<QuickAction>{};
    return QuickAction::withCustomActions(QuickAction::builtInActions(), custom);
}

void QuickActionsMenuController::bindQuickActions() {
    if (!wsManager)
        return;
    // Delivered on a later turn of the event loop, when the list already holds the change.
    connect(wsManager.data(), &WebSocketManager::customQuickActionsChanged, this,
            &QuickActionsMenuController::refreshMenu, Qt::QueuedConnection);
}

QRectF QuickActionsMenuController::menuFrame(QPointF point, QSizeF size,
                                             const QRectF& visibleFrame) {
    // Right of the point, or left of it when the right edge is in the way; never past the left.
    qreal x = point.x() + offset;
    if (visibleFrame.x() + visibleFrame.width() < x + size.width())
        x = point.x() - size.width() - offset;
    if (x < visibleFrame.x())
        x = visibleFrame.x() + offset;
    // Below the point, or above it when the bottom edge is in the way.
    const qreal height = size.height() > 0 ? size.height() : menuHeight;
    qreal y = point.y() - height - offset;
    if (y < visibleFrame.y())
        y = point.y() + offset;
    return {x, y, size.width(), height};
}

void QuickActionsMenuController::show(QPointF point) {
    if (!m_menuWindow)
        createMenuWindow();
    const QSizeF size = m_menuView ? QSizeF(m_menuView->sizeHint()) : QSizeF();
    const QRectF visibleFrame = ScreenPoints::mainScreenVisibleFrame().value_or(QRectF());
    const QRectF frame = menuFrame(point, size, visibleFrame);
    const QRectF qtFrame = ScreenPoints::rectToQt(frame, ScreenPoints::primaryScreenHeight());
    // A native window needs at least one pixel each way.
    m_menuWindow->setGeometry(QRect(qRound(qtFrame.x()), qRound(qtFrame.y()),
                                    qMax(1, qRound(qtFrame.width())),
                                    qMax(1, qRound(qtFrame.height()))));
    m_menuWindow->show();
    m_menuWindow->raise();
    setVisible(true);
    scheduleAutoHide();
    Log::line(QStringLiteral("📋 Quick actions menu shown at ") + formatLogPoint(point));
}

void QuickActionsMenuController::hide() {
    cancelAutoHide();
    if (m_menuWindow)
        m_menuWindow->hide();
    setVisible(false);
    Log::line(QStringLiteral("📋 Quick actions menu hidden"));
}

void QuickActionsMenuController::refreshMenu() {
    const bool wasVisible = m_isVisible;
    QPointF origin;
    if (m_menuWindow) {
        origin = ScreenPoints::rectFromQt(QRectF(m_menuWindow->geometry()),
                                          ScreenPoints::primaryScreenHeight())
                     .topLeft();
    }
    releaseMenuWindow();
    if (wasVisible)
        show(origin);
}

void QuickActionsMenuController::releaseMenuWindow() {
    // No longer current, the old content's handlers stay in place (one may be running) and
    // ignore what it still reports while it goes; it goes once no pick of it runs any more.
    QWidget* window = std::exchange(m_menuWindow, nullptr);
    m_menuView = nullptr;
    if (window) {
        window->hide();
        m_release.release(window);
    }
}

void QuickActionsMenuController::createMenuWindow() {
    auto* window = new QWidget(nullptr);
    OverlayWindow::configure(window, OverlayWindow::Input::clickable);
    window->setWindowTitle(QStringLiteral("Quick Actions"));
    auto* layout = new QHBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* view = new QuickActionsMenuView(allActions(), window);
    layout->addWidget(view, 0, Qt::AlignLeft | Qt::AlignTop);

    const QPointer<QuickActionsMenuController> self(this);
    // Only the current content reports; a rebuilt one is on its way out.
    const auto isCurrent = [self, view] { return self && self->m_menuView == view; };
    view->onActionSelected = [self, isCurrent](const QuickAction& action) {
        if (!isCurrent())
            return;
        {
            // A rebuild while the owner runs (a new list of actions) keeps this window until the
            // owner has returned.
            const DeferredRelease::Dispatch running = self->m_release.dispatching();
            if (const auto handler = self->onActionSelected)
                handler(action);
        }
        // The owner may have let the controller go in its callback.
        if (self)
            self->hide();
    };
    view->onHoverStatusChanged = [self, isCurrent](bool hovered) {
        if (!isCurrent())
            return;
        if (hovered) {
            Log::line(QStringLiteral("🖱️ Menu hovered - canceling auto-hide"));
            self->cancelAutoHide();
            return;
        }
        Log::line(QStringLiteral("🖱️ Menu unhovered - scheduling auto-hide"));
        // A menu that is already gone has nothing left to hide.
        if (self->m_isVisible)
            self->scheduleAutoHide();
    };

    m_menuWindow = window;
    m_menuView = view;
}

void QuickActionsMenuController::scheduleAutoHide() {
    cancelAutoHide();
    m_hideTimer.start(autoHideIntervalMs);
}

void QuickActionsMenuController::cancelAutoHide() {
    m_hideTimer.stop();
}

void QuickActionsMenuController::setVisible(bool visible) {
    if (m_isVisible == visible)
        return;
    m_isVisible = visible;
    emit isVisibleChanged(visible);
}
