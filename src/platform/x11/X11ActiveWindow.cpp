#include "platform/x11/X11ActiveWindow.h"

#include "platform/x11/X11Connection.h"

#include <QCoreApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
// One 32-bit item of a window property; absent when the window has no such property.
std::optional<unsigned long> cardinalProperty(Display* display, Window window, Atom property,
                                              Atom type) {
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    X11ErrorTrap trap(display);
    const int status = XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType,
                                          &actualFormat, &items, &after, &data);
    std::optional<unsigned long> value;
    if (status == Success && data && items == 1 && actualFormat == 32)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return value;
}

bool classOf(Display* display, Window window, ApplicationIdentity* identity) {
    XClassHint hint{nullptr, nullptr};
    X11ErrorTrap trap(display);
    if (!XGetClassHint(display, window, &hint))
        return false;
    identity->wmInstance = QString::fromLocal8Bit(hint.res_name);
    identity->wmClass = QString::fromLocal8Bit(hint.res_class);
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return true;
}

Window parentOf(Display* display, Window window, Window* root) {
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    X11ErrorTrap trap(display);
    if (!XQueryTree(display, window, root, &parent, &children, &count))
        return 0;
    if (children)
        XFree(children);
    return parent;
}

// The client window that carries WM_CLASS: the window itself, one of its ancestors below the root
// (Qt's focus proxies and toolkit child windows), or, under a frame, a child of the frame.
Window clientWindow(Display* display, Window window, ApplicationIdentity* identity) {
    Window root = 0;
    Window current = window;
    Window topLevel = window;
    for (int depth = 0; current != 0 && depth < 32; ++depth) {
        if (classOf(display, current, identity))
            return current;
        const Window parent = parentOf(display, current, &root);
        if (parent == 0 || parent == root) {
            topLevel = current;
            break;
        }
        current = parent;
    }
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    X11ErrorTrap trap(display);
    if (XQueryTree(display, topLevel, &rootReturn, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && found == 0; ++i) {
            if (classOf(display, children[i], identity))
                found = children[i];
        }
        if (children)
            XFree(children);
    }
    return found;
}
} // namespace

X11ActiveWindow::X11ActiveWindow(X11Connection* connection)
    : m_connection(connection ? connection : &X11Connection::shared()) {}

std::optional<ApplicationIdentity> X11ActiveWindow::frontmostApplication() {
    Display* display = m_connection->display();
    if (!display)
        return std::nullopt;
    const Window root = m_connection->root();
    Window window = 0;
    const Atom activeAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    if (const auto active = cardinalProperty(display, root, activeAtom, XA_WINDOW))
        window = static_cast<Window>(*active);
    if (window == 0) {
        int revert = 0;
        XGetInputFocus(display, &window, &revert);
        if (window == PointerRoot) {
            Window rootReturn = 0, child = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned int mask = 0;
            XQueryPointer(display, root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask);
            window = child;
        }
    }
    if (window == None || window == root)
        return std::nullopt;

    ApplicationIdentity identity;
    const Window client = clientWindow(display, window, &identity);
    if (client == 0)
        return std::nullopt;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    if (const auto pid = cardinalProperty(display, client, pidAtom, XA_CARDINAL))
        identity.pid = static_cast<qint64>(*pid);
    // Every window of ours carries our process id; only a window without one needs the walk up
    // from our windows, a round trip to the X server per step.
    identity.isOwnProcess = identity.pid != 0
                                ? identity.pid == QCoreApplication::applicationPid()
                                : m_connection->isOwnWindow(client) ||
                                      (window != client && m_connection->isOwnWindow(window));
    return identity;
}
