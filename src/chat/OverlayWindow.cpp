#include "chat/OverlayWindow.h"

#include "platform/x11/X11WindowHints.h"
#include "theme/WindowBackground.h"

#include <QWidget>
#include <QWindow>

namespace OverlayWindow {

void configure(QWidget* window, Input input) {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;
    // A window that takes no input needs nothing from the window manager; left unmanaged it
    // stays exactly where it is put, also over panels along the screen's edge.
    if (input == Input::passesThrough)
        flags |= Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint;
    window->setWindowFlags(flags);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->setFocusPolicy(Qt::NoFocus);
    WindowBackground::prepare(window);
    // The native window exists from here on, so the desktop hint can be set before mapping.
    window->winId();
    X11WindowHints::showOnAllDesktops(window->windowHandle());
}

} // namespace OverlayWindow
