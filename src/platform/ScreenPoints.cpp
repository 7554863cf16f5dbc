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
} // namespace ScreenPoints
