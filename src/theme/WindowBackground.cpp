#include "theme/WindowBackground.h"

#include "platform/x11/X11QtDisplay.h"
#include "theme/ThemeManager.h"

#include <QPainter>
#include <QWidget>

bool WindowBackground::translucencyAvailable() {
    return X11QtDisplay::hasCompositingManager();
}

void WindowBackground::prepare(QWidget* window) {
    if (window && translucencyAvailable()) {
        window->setAttribute(Qt::WA_TranslucentBackground);
        window->setAttribute(Qt::WA_NoSystemBackground);
    }
}

QPainterPath WindowBackground::shape(const QWidget* window, const QRectF& rect, qreal radius) {
    QPainterPath path;
    const QWidget* top = window ? window->window() : nullptr;
    if (top && top->testAttribute(Qt::WA_TranslucentBackground) && radius > 0)
        path.addRoundedRect(rect, radius, radius);
    else
        path.addRect(rect);
    return path;
}

void WindowBackground::paint(QPainter& painter, const QWidget* window, const QRectF& rect,
                             qreal radius, const ThemeManager& theme) {
    const QPainterPath outline = shape(window, rect, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (const auto overlay = theme.glassOverlayGradient()) {
        const QWidget* top = window ? window->window() : nullptr;
        QColor backdrop = theme.backgroundColor(theme.preset());
        if (top && top->testAttribute(Qt::WA_TranslucentBackground))
            backdrop.setAlphaF(glassOpacity);
        painter.fillPath(outline, backdrop);
        painter.fillPath(outline, QBrush(*overlay));
    } else {
        painter.fillPath(outline, theme.backgroundView());
    }
    painter.restore();
}
