#include "chat/HistoryWindowController.h"

#include "chat/HistoryPanelView.h"
#include "models/KeyablePanel.h"
#include "platform/Log.h"
#include "platform/ScreenPoints.h"
#include "platform/x11/X11WindowHints.h"
#include "server/WebSocketManager.h"
#include "theme/WindowBackground.h"

#include <QVBoxLayout>

HistoryWindowController::HistoryWindowController(QObject* parent) : QObject(parent) {}

HistoryWindowController::~HistoryWindowController() {
    // Released on a later turn: the owner may let the controller go from inside a callback
    // of the window's own content.
    if (m_historyWindow) {
        m_historyWindow->hide();
        m_historyWindow->deleteLater();
    }
}

KeyablePanel* HistoryWindowController::historyWindow() const {
    return m_historyWindow.data();
}

HistoryPanelView* HistoryWindowController::panelView() const {
    return m_panelView.data();
}

QRectF HistoryWindowController::panelFrame(const QRectF& visibleFrame) {
    return {visibleFrame.x() + margin, visibleFrame.y() + margin,
            widthFraction * visibleFrame.width(), visibleFrame.height() - 2 * margin};
}

void HistoryWindowController::createWindow() {
    const std::optional<QRectF> visible = ScreenPoints::mainScreenVisibleFrame();
    if (!visible)
        return;
    auto* panel = new KeyablePanel(nullptr);
    panel->setWindowTitle(QStringLiteral("History"));
    panel->setAttribute(Qt::WA_ShowWithoutActivating, false);
    WindowBackground::prepare(panel);
    // show() places the panel; this first frame is never seen.
    const QRectF first(visible->x(), visible->y() + margin, 0.2 * visible->width(),
                       visible->height() - 2 * margin);
    panel->setGeometry(ScreenPoints::rectToQt(first, ScreenPoints::primaryScreenHeight()).toRect());
    panel->winId();
    X11WindowHints::showOnAllDesktops(panel->windowHandle());

    auto* view = new HistoryPanelView(wsManager.data(), panel);
    view->loadingTimeoutMs = loadingTimeoutMs;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);

    const QPointer<HistoryWindowController> self(this);
    view->onSelectConversation = [self](const Conversation& conversation) {
        if (!self)
            return;
        if (self->onSelectConversation)
            self->onSelectConversation(conversation);
        if (self)
            self->hide();
    };
    view->onNewConversation = [self] {
        if (!self)
            return;
        if (self->onNewConversation)
            self->onNewConversation();
        if (self)
            self->hide();
    };
    view->onClose = [self] {
        if (self)
            self->hide();
    };

    m_historyWindow = panel;
    m_panelView = view;
}

void HistoryWindowController::show() {
    if (!m_historyWindow)
        createWindow();
    const std::optional<QRectF> visible = ScreenPoints::mainScreenVisibleFrame();
    if (!visible || !m_historyWindow)
        return;
    const QRectF frame =
        ScreenPoints::rectToQt(panelFrame(*visible), ScreenPoints::primaryScreenHeight());
    m_historyWindow->setGeometry(frame.toRect());
    if (!m_historyWindow->isVisible())
        m_historyWindow->setWindowOpacity(0);
    m_historyWindow->makeKeyAndOrderFront();
    // Replaces a running fade-out, whose end would otherwise take the panel off the screen.
    m_fade.to(m_historyWindow, 1, fadeDurationMs, QEasingCurve::OutQuad);
    setVisible(true);
    Log::line(QStringLiteral("📚 History panel shown"));
}

void HistoryWindowController::hide() {
    if (m_historyWindow) {
        QPropertyAnimation* fadeOut =
            m_fade.to(m_historyWindow, 0, fadeDurationMs, QEasingCurve::InQuad);
        connect(fadeOut, &QAbstractAnimation::finished, this, [this] {
            if (m_historyWindow)
                m_historyWindow->hide();
        });
    }
    setVisible(false);
    Log::line(QStringLiteral("📚 History panel hidden"));
}

void HistoryWindowController::setVisible(bool visible) {
    if (m_isVisible == visible)
        return;
    m_isVisible = visible;
    emit isVisibleChanged(visible);
}
