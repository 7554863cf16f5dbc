#include "platform/ScreenPoints.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace ScreenPoints {
qreal primaryScreenHeight() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0.0;
}

qreal primaryDevicePixelRatio() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QPointF mouseLocation() {
    return fromQt(QCursor::pos(), primaryScreenHeight());
}

std::optional<QRectF> mainScreenFrame() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return rectFromQt(screen->geometry(), primaryScreenHeight());
}

std::optional<QRectF> mainScreenVisibleFrame() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return rectFromQt(screen->availableGeometry(), primaryScreenHeight());
}
} // namespace ScreenPoints
