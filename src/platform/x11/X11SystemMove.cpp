#include "platform/x11/X11SystemMove.h"

#include "platform/x11/X11QtDisplay.h"

#include <QWindow>

// Xlib last: its macros collide with Qt names.
#include <X11/Xlib.h>

namespace X11SystemMove {

bool isLeftButtonDown() {
    Display* display = X11QtDisplay::display();
    if (!display)
        return true;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y,
                       &mask))
        return true;
    return (mask & Button1Mask) != 0;
}

void cancel(QWindow* window) {
    Display* display = X11QtDisplay::display();
    if (!display || !window)
        return;
    constexpr long cancelMove = 11;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window->winId());
    event.xclient.message_type = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
    event.xclient.format = 32;
    event.xclient.data.l[2] = cancelMove;
    event.xclient.data.l[3] = Button1;
    event.xclient.data.l[4] = 1; // from a normal application
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

} // namespace X11SystemMove
