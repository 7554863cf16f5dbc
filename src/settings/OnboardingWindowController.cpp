#include "settings/OnboardingWindowController.h"

#include "account/AuthManager.h"
#include "models/KeyableWindow.h"
#include "settings/OnboardingView.h"
#include "theme/WindowBackground.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

OnboardingWindowController::OnboardingWindowController(QObject* parent)
    : QObject(parent), m_completionDelayMs(OnboardingView::defaultCompletionDelayMs) {}

OnboardingWindowController::~OnboardingWindowController() {
    delete m_window;
}

void OnboardingWindowController::setWindow(KeyableWindow* window) {
    if (m_window == window)
        return;
    if (m_window) {
        m_window->close();
        m_window->deleteLater();
    }
    m_window = window;
}

OnboardingView* OnboardingWindowController::view() const {
    return m_window ? m_window->findChild<OnboardingView*>() : nullptr;
}

void OnboardingWindowController::setVisible(bool visible) {
    if (m_isVisible == visible)
        return;
    m_isVisible = visible;
    emit isVisibleChanged(visible);
}

void OnboardingWindowController::showOnboarding() {
    auto* window = new KeyableWindow;
    window->setWindowTitle(QStringLiteral("Tovix"));
    window->setFixedSize(480, 600);
    WindowBackground::prepare(window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);

    QPointer<OnboardingWindowController> self(this);
    auto* view = new OnboardingView(
        [self] {
            if (self)
                self->forwardOnComplete();
        },
        [self] {
            if (self)
                self->closeOnboarding();
        },
        m_completionDelayMs, m_clock, window);
    layout->addWidget(view);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    m_completed = false;
    setWindow(window);
}

void OnboardingWindowController::closeOnboarding() {
    setWindow(nullptr);
    setVisible(false);
}

void OnboardingWindowController::forwardOnComplete() {
    // A session that came and went, or a second sign-in while the window is up, completes
    // nothing more.
    if (m_completed || !AuthManager::shared().session() || !onComplete)
        return;
    m_completed = true;
    onComplete();
}
