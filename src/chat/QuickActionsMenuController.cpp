#include "chat/QuickActionsMenuController.h"

#include "capture/SelectionMonitor.h"
#include "chat/OverlayWindow.h"
#include "chat/QuickActionsMenuView.h"
#include "platform/Log.h"
#include "platform/ScreenPoints.h"
#include "server/WebSocketManager.h"

#include <QHBoxLayout>
#include <QWidget>

QuickActionsMenuController::QuickActionsMenuController(QObject* parent) : QObject(parent) {
    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        Log::line(QStringLiteral("⏱️ Auto-hide timer fired"));
        hide();
    });
}

QuickActionsMenuController::~QuickActionsMenuController() {
    // Released on a later turn: the owner may let the controller go from inside a callback
    // of the window's own content.
    if (m_menuWindow) {
        m_menuWindow->hide();
        m_menuWindow->deleteLater();
    }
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
    m_binding = connect(wsManager.data(), &WebSocketManager::customQuickActionsChanged, this,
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
        // The old content must not report hover changes while it goes.
        if (m_menuView) {
            m_menuView->onActionSelected = nullptr;
            m_menuView->onHoverStatusChanged = nullptr;
        }
        m_menuWindow->hide();
        m_menuWindow->deleteLater();
    }
    m_menuWindow = nullptr;
    m_menuView = nullptr;
    if (wasVisible)
        show(origin);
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
    view->onActionSelected = [self](const QuickAction& action) {
        if (!self)
            return;
        if (self->onActionSelected)
            self->onActionSelected(action);
        // The owner may have let the controller go in its callback.
        if (self)
            self->hide();
    };
    view->onHoverStatusChanged = [self](bool hovered) {
        if (hovered) {
            Log::line(QStringLiteral("🖱️ Menu hovered - canceling auto-hide"));
            if (self)
                self->cancelAutoHide();
            return;
        }
        Log::line(QStringLiteral("🖱️ Menu unhovered - scheduling auto-hide"));
        // A menu that is already gone has nothing left to hide.
        if (self && self->m_isVisible)
            self->scheduleAutoHide();
    };

    delete m_menuWindow;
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
