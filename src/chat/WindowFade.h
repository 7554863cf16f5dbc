#pragma once

#include <QEasingCurve>
#include <QPointer>
#include <QPropertyAnimation>

class QWidget;

// Fades a window in or out through its opacity. A new fade replaces the one under way, whose end
// then never comes, so that a show during a fade-out is not undone when that fade would have
// ended.
class WindowFade {
public:
    // Fades `window` to `opacity`; the animation is returned so that the caller can follow its
    // end (QAbstractAnimation::finished, not emitted when a later fade replaces it).
    QPropertyAnimation* to(QWidget* window, qreal opacity, int durationMs,
                           QEasingCurve::Type curve);
    void stop();

private:
    QPointer<QPropertyAnimation> m_animation;
};
