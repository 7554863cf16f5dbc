#include "platform/x11/X11QtDisplay.h"

#include <QByteArray>
#include <QGuiApplication>

// Xlib last: its macros collide with Qt names.
#include <X11/Xlib.h>

namespace X11QtDisplay {

Display* display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

bool hasCompositingManager() {
    Display* qt = display();
    if (!qt)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(qt));
    const Atom selection = XInternAtom(qt, name.constData(), False);
    return selection != 0 && XGetSelectionOwner(qt, selection) != 0;
}

void flush() {
    if (Display* qt = display())
        XFlush(qt);
}

} // namespace X11QtDisplay
