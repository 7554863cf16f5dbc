#include "chat/WindowFade.h"

#include <QWidget>

QPropertyAnimation* WindowFade::to(QWidget* window, qreal opacity, int durationMs,
                                   QEasingCurve::Type curve) {
    stop();
    m_animation = new QPropertyAnimation(window, "windowOpacity", window);
    m_animation->setDuration(durationMs);
    m_animation->setEasingCurve(curve);
    m_animation->setEndValue(opacity);
    m_animation->start(QAbstractAnimation::DeleteWhenStopped);
    return m_animation;
}

void WindowFade::stop() {
    // Stopping deletes it (DeleteWhenStopped) without a finished signal.
    if (m_animation)
        m_animation->stop();
}
