#include "chat/ActivityIslandWindowController.h"

#include "chat/ActivityIslandView.h"
#include "chat/OverlayWindow.h"
#include "platform/ScreenPoints.h"

#include <QRegion>
#include <QVBoxLayout>
#include <QWidget>

ActivityIslandWindowController::ActivityIslandWindowController(QObject* parent) : QObject(parent) {}

ActivityIslandWindowController::~ActivityIslandWindowController() {
    delete m_islandWindow;
}

QWidget* ActivityIslandWindowController::islandWindow() const {
    return m_islandWindow.data();
}

ActivityIslandView* ActivityIslandWindowController::islandView() const {
    return m_islandView.data();
}

QRectF ActivityIslandWindowController::islandFrame(const QRectF& screenFrame) {
    return {screenFrame.center().x() - windowWidth / 2.0,
            screenFrame.y() + screenFrame.height() - windowHeight - topMargin, qreal(windowWidth),
            qreal(windowHeight)};
}

void ActivityIslandWindowController::createWindow() {
    auto* window = new QWidget(nullptr);
    OverlayWindow::configure(window, OverlayWindow::Input::passesThrough);
    window->setWindowTitle(QStringLiteral("Activity"));
    window->resize(windowWidth, windowHeight);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new ActivityIslandView(&m_viewModel, window);
    view->setFixedSize(windowWidth, windowHeight);
    layout->addWidget(view);
    // The view paints the pill; nothing else of the window is ever seen. Without a compositing
    // manager the window cannot be see-through: it is cut to the pill instead.
    window->setAttribute(Qt::WA_NoSystemBackground);
    if (!window->testAttribute(Qt::WA_TranslucentBackground)) {
        const QPainterPath pill = ActivityIslandView::notchPath(
            QRectF(0, 0, windowWidth, windowHeight), ActivityIslandView::topRadius,
            ActivityIslandView::bottomRadius);
        window->setMask(QRegion(pill.toFillPolygon().toPolygon()));
    }
    m_islandWindow = window;
    m_islandView = view;
}

void ActivityIslandWindowController::show() {
    if (!m_islandWindow)
        createWindow();
    const std::optional<QRectF> screen = ScreenPoints::mainScreenFrame();
    if (!screen)
        return;
    const QRectF frame =
        ScreenPoints::rectToQt(islandFrame(*screen), ScreenPoints::primaryScreenHeight());
    m_islandWindow->setGeometry(frame.toRect());
    m_viewModel.setVisible(true);
    if (m_fadingOut) {
        // A fade-out under way would take the island away after this show: turn it around.
        m_fadingOut = false;
        m_fade.to(m_islandWindow, 1, fadeDurationMs, QEasingCurve::OutQuad);
        return;
    }
    if (m_isVisible)
        return;
    m_islandWindow->setWindowOpacity(0);
    m_islandWindow->show();
    m_islandWindow->raise();
    m_fade.to(m_islandWindow, 1, fadeDurationMs, QEasingCurve::OutQuad);
    setVisible(true);
}

void ActivityIslandWindowController::hide() {
    if (!m_islandWindow || !m_isVisible || m_fadingOut)
        return;
    m_fadingOut = true;
    QPropertyAnimation* fadeOut =
        m_fade.to(m_islandWindow, 0, fadeDurationMs, QEasingCurve::InQuad);
    connect(fadeOut, &QAbstractAnimation::finished, this, [this] {
        m_fadingOut = false;
        if (m_islandWindow)
            m_islandWindow->hide();
        setVisible(false);
        m_viewModel.setVisible(false);
    });
}

void ActivityIslandWindowController::setVisible(bool visible) {
    if (m_isVisible == visible)
        return;
    m_isVisible = visible;
    emit isVisibleChanged(visible);
}
