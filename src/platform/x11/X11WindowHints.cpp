#include "platform/x11/X11WindowHints.h"

#include "platform/x11/X11QtDisplay.h"

#include <QEvent>
#include <QWindow>

// Xlib last: its macros collide with Qt names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

constexpr unsigned long allDesktops = 0xFFFFFFFFul;

void setAllDesktops(QWindow* window, bool mapped);

// Gives the hint again whenever the window is about to be shown: Qt sends the show event before it
// maps the window, on the same connection, so the window manager finds the hint when it manages
// the window anew.
class AllDesktopsKeeper : public QObject {
public:
    using QObject::QObject;
    static constexpr const char* name = "tovix-all-desktops";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            setAllDesktops(static_cast<QWindow*>(watched), false);
        return QObject::eventFilter(watched, event);
    }
};

// `mapped`: the window is on screen already, and the window manager must be asked.
void setAllDesktops(QWindow* window, bool mapped) {
    Display* display = X11QtDisplay::display();
    if (!display || !window)
        return;
    const Window id = static_cast<Window>(window->winId());
    const Atom desktop = XInternAtom(display, "_NET_WM_DESKTOP", False);
    // Before mapping the window manager reads the property; afterwards it wants to be asked.
    long value = static_cast<long>(allDesktops);
    XChangeProperty(display, id, desktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    if (mapped) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = desktop;
        event.xclient.format = 32;
        event.xclient.data.l[0] = value;
        event.xclient.data.l[1] = 1; // from a normal application
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    XFlush(display);
}

} // namespace

namespace X11WindowHints {

void showOnAllDesktops(QWindow* window) {
    if (!X11QtDisplay::display() || !window)
        return;
    setAllDesktops(window, window->isVisible());
    if (!window->findChild<AllDesktopsKeeper*>(QLatin1String(AllDesktopsKeeper::name),
                                               Qt::FindDirectChildrenOnly)) {
        auto* keeper = new AllDesktopsKeeper(window);
        keeper->setObjectName(QLatin1String(AllDesktopsKeeper::name));
        window->installEventFilter(keeper);
    }
}

} // namespace X11WindowHints
