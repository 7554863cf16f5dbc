#include "chat/FloatingWindowController.h"

#include "chat/FloatingChatView.h"
#include "models/KeyablePanel.h"
#include "platform/Log.h"
#include "platform/ScreenPoints.h"
#include "platform/x11/X11WindowHints.h"
#include "server/WebSocketManager.h"
#include "theme/ThemeManager.h"
#include "theme/WindowBackground.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

using namespace ChatPanelPlacement;

namespace {
QString number(qreal value) {
    // Like "612.0": one decimal at least, no trailing noise.
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(QLatin1Char('0')) && !text.endsWith(QStringLiteral(".0")))
        text.chop(1);
    return text;
}

QString point(QPointF at) {
    return QStringLiteral("(%1, %2)").arg(number(at.x()), number(at.y()));
}
} // namespace

FloatingWindowController::FloatingWindowController(QObject* parent) : QObject(parent) {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                &FloatingWindowController::updateFrontmost);
        connect(app, &QGuiApplication::focusWindowChanged, this,
                &FloatingWindowController::updateFrontmost);
    }
}

FloatingWindowController::~FloatingWindowController() {
    delete m_chatWindow;
}

QRectF FloatingWindowController::visibleFrame() {
    return ScreenPoints::mainScreenVisibleFrame().value_or(QRectF());
}

QRectF FloatingWindowController::panelFrame() const {
    if (!m_chatWindow)
        return {};
    return fromQt(QRectF(m_chatWindow->geometry()), ScreenPoints::primaryScreenHeight());
}

void FloatingWindowController::setPanelFrame(const QRectF& frame, bool animate) {
    if (!m_chatWindow)
        return;
    const QRect target = toQt(frame, ScreenPoints::primaryScreenHeight()).toRect();
    if (m_animation)
        m_animation->stop();
    if (!animate || animationMs <= 0 || !m_chatWindow->isVisible()) {
        m_chatWindow->setGeometry(target);
        // The frame the window took, limits applied.
        m_frame = fromQt(QRectF(m_chatWindow->geometry()), ScreenPoints::primaryScreenHeight());
        return;
    }
    m_frame = fromQt(QRectF(target), ScreenPoints::primaryScreenHeight());
    auto* animation = new QPropertyAnimation(m_chatWindow, "geometry", this);
    animation->setDuration(animationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(target);
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void FloatingWindowController::setVisible(bool visible) {
    if (m_isVisible == visible)
        return;
    m_isVisible = visible;
    emit isVisibleChanged(visible);
}

void FloatingWindowController::setDetectedContent(const std::optional<DetectedContent>& content) {
    m_detectedContent = content;
    // The chat adds each new content to its contexts.
    if (m_chatView) {
        ChatSession* session = m_chatView->session();
        session->setDetectedContent(content);
        if (content)
            session->addSessionContext(*content);
    }
}

void FloatingWindowController::show(const std::optional<DetectedContent>& content, QPointF at) {
    if (content)
        setDetectedContent(content);
    if (!m_chatWindow)
        createWindow();
    const qreal height = m_chatWindow->height() > 0 ? m_chatWindow->height() : windowHeight;
    const Placement placement = frameForPoint(at, height, visibleFrame());
    present(placement);
    Log::line(QStringLiteral("💬 Chat window shown (%1 region) at %2")
                  .arg(QLatin1String(name(placement.anchor)), point(at)));
}

void FloatingWindowController::present(const Placement& placement) {
    // A hidden panel is mapped anew, and the window manager takes it on again.
    if (!m_chatWindow->isVisible())
        m_onScreen = false;
    m_activeAnchor = placement.anchor;
    setPanelFrame(placement.frame, false);
    resetAnchors();
    m_chatWindow->makeKeyAndOrderFront();
    setVisible(true);
    updateFrontmost();
    // The chat measured itself before it was shown: the panel takes that height now.
    if (m_chatView)
        updateHeight(m_chatView->contentHeight());
}

void FloatingWindowController::hide() {
    if (m_chatWindow)
        m_chatWindow->hide();
    m_onScreen = false;
    setVisible(false);
    updateFrontmost();
    Log::line(QStringLiteral("💬 Chat window hidden"));
}

void FloatingWindowController::showForHistory(QPointF at) {
    if (m_chatWindow) {
        m_chatWindow->removeEventFilter(this);
        m_chatWindow->close();
        m_chatWindow->deleteLater();
        m_chatWindow = nullptr;
        m_chatView = nullptr;
    }
    setDetectedContent(std::nullopt);
    createWindow();
    const Placement placement = frameForPoint(at, windowHeight, visibleFrame());
    present(placement);
    Log::line(QStringLiteral("💬 Chat window shown (history, %1 region) at %2")
                  .arg(QLatin1String(name(placement.anchor)), point(at)));
}

void FloatingWindowController::toggleExpanded() {
    if (!m_chatWindow)
        return;
    m_isExpanded = !m_isExpanded;
    if (m_isExpanded) {
        emit isExpandedChanged(true);
        const QRectF visible = visibleFrame();
        if (visible.isEmpty())
            return;
        setPanelFrame(expandedFrame(m_frame, visible), true);
        return;
    }
    // The chat lays itself out compactly as it hears of the change. Its height then, changed or
    // not, is where the panel goes, top edge kept; the edges to keep from then on are that
    // frame's.
    m_collapsing = true;
    emit isExpandedChanged(false);
    m_collapsing = false;
    const qreal height =
        m_chatView && m_chatView->contentHeight() > 0 ? m_chatView->contentHeight() : windowHeight;
    const QRectF target = collapsedFrame(m_frame, height);
    m_stableTopVisibleY = topOf(target);
    m_stableBottomVisibleY = bottomOf(target);
    setPanelFrame(target, true);
}

bool FloatingWindowController::isMoving() const {
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void FloatingWindowController::createWindow() {
    auto* panel = new KeyablePanel;
    panel->setObjectName(QStringLiteral("FloatingChatPanel"));
    panel->setWindowTitle(QStringLiteral("tovix chat"));
    WindowBackground::prepare(panel);
    panel->resize(int(windowWidth), int(windowHeight));
    // On every desktop, like the menu, the island and the history.
    panel->winId();
    X11WindowHints::showOnAllDesktops(panel->windowHandle());

    WebSocketManager* connection = wsManager;
    if (!connection) {
        // A panel without the shared connection gets one of its own.
        connection = new WebSocketManager(panel);
    }
    auto* view = new FloatingChatView(connection, panel);
    view->setFont(ThemeManager::font(14));
    wireChatView(view);

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(view);

    panel->installEventFilter(this);
    panel->windowHandle()->installEventFilter(this);
    m_chatWindow = panel;
    m_chatView = view;
}

// The view and its chat get the owner's callbacks and this panel's state, and raise their
// requests here.
void FloatingWindowController::wireChatView(FloatingChatView* view) {
    const QPointer<FloatingWindowController> self(this);
    ChatSession* session = view->session();
    session->setDetectedContent(m_detectedContent);
    session->onHistoryRefresh = onHistoryRefresh;
    session->onNewChat = [self, onNewChat = onNewChat] {
        if (self)
            self->resetAnchors();
        if (onNewChat)
            onNewChat();
    };
    view->setExpanded(m_isExpanded);
    view->onClose = [self] {
        if (self)
            self->hide();
    };
    view->onToggleHistory = onToggleHistory;
    view->onToggleExpanded = [self] {
        if (self)
            self->toggleExpanded();
    };
    connect(this, &FloatingWindowController::isExpandedChanged, view,
            &FloatingChatView::setExpanded);
    connect(view, &FloatingChatView::contentHeightChanged, this,
            [this](int height) { updateHeight(height); });
}

void FloatingWindowController::updateHeight(qreal height) {
    if (!m_chatWindow || m_isExpanded || m_collapsing)
        return;
    // While the panel moves to a new frame (the one held), the height is that frame's to take.
    const bool moving = isMoving();
    const QRectF frame = m_frame;
    if (!m_stableTopVisibleY || !m_stableBottomVisibleY) {
        m_stableTopVisibleY = topOf(frame);
        m_stableBottomVisibleY = bottomOf(frame);
    }
    const std::optional<QRectF> next = followHeight(
        frame, height, m_activeAnchor, m_stableTopVisibleY, m_stableBottomVisibleY, visibleFrame());
    if (next)
        setPanelFrame(*next, moving);
}

void FloatingWindowController::resetAnchors() {
    if (!m_chatWindow)
        return;
    m_stableTopVisibleY = topOf(m_frame);
    m_stableBottomVisibleY = bottomOf(m_frame);
    Log::line(QStringLiteral("📍 Anchors reset: Top=%1, Bottom=%2")
                  .arg(number(*m_stableTopVisibleY), number(*m_stableBottomVisibleY)));
}

void FloatingWindowController::updateFrontmost() {
    bool front = false;
    if (m_chatWindow && m_isVisible) {
        const bool key = m_chatWindow->isActiveWindow() ||
                         QGuiApplication::focusWindow() == m_chatWindow->windowHandle();
        front = key && QGuiApplication::applicationState() == Qt::ApplicationActive;
    }
    if (front == m_isFrontmost)
        return;
    m_isFrontmost = front;
    emit isFrontmostChanged(front);
}

void FloatingWindowController::cameOnScreen() {
    m_onScreen = true;
    const qreal screenHeight = ScreenPoints::primaryScreenHeight();
    if (m_chatWindow->geometry().topLeft() == toQt(m_frame, screenHeight).toRect().topLeft())
        return;
    m_frame = panelFrame();
    resetAnchors();
}

bool FloatingWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (m_chatWindow && watched == m_chatWindow->windowHandle() &&
        event->type() == QEvent::Expose) {
        const bool exposed = m_chatWindow->windowHandle()->isExposed();
        if (exposed && !m_onScreen && m_chatWindow->isVisible())
            cameOnScreen();
        else if (!exposed)
            m_onScreen = false;
    }
    if (watched == m_chatWindow) {
        switch (event->type()) {
        case QEvent::Move:
            // A panel dragged by the user (or moved by a frame change) keeps its new edges; the
            // steps of an animation are not where it stays, nor is where the window manager has
            // the panel before it is on screen.
            if (m_onScreen && !isMoving()) {
                m_frame = panelFrame();
                resetAnchors();
            }
            break;
        case QEvent::WindowActivate:
            resetAnchors();
            updateFrontmost();
            break;
        case QEvent::WindowDeactivate:
            updateFrontmost();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
