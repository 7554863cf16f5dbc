#include "platform/x11/X11ActiveWindow.h"

#include "platform/x11/X11Connection.h"

#include <QByteArray>
#include <QCoreApplication>

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

// The reply to a request sent earlier; none when the request failed (a window that went away).
template <typename T, typename Cookie, typename Take>
Reply<T> replyTo(xcb_connection_t* connection, Cookie cookie, Take take) {
    xcb_generic_error_t* error = nullptr;
    Reply<T> reply(take(connection, cookie, &error));
    std::free(error);
    return reply;
}

Reply<xcb_get_property_reply_t> propertyReply(xcb_connection_t* connection,
                                              xcb_get_property_cookie_t cookie) {
    return replyTo<xcb_get_property_reply_t>(connection, cookie, xcb_get_property_reply);
}

xcb_get_property_cookie_t askCardinal(xcb_connection_t* connection, Window window, Atom property,
                                      Atom type) {
    return xcb_get_property(connection, 0, xcb_window_t(window), xcb_atom_t(property),
                            xcb_atom_t(type), 0, 1);
}

// One 32-bit item of `type`; absent when the window has no such property.
std::optional<unsigned long> cardinalIn(const xcb_get_property_reply_t* reply, Atom type) {
    if (!reply || reply->type != type || reply->format != 32 || reply->value_len != 1)
        return std::nullopt;
    return *static_cast<const quint32*>(xcb_get_property_value(reply));
}

xcb_get_property_cookie_t askClass(xcb_connection_t* connection, Window window) {
    // As much as Xlib's XGetClassHint() takes.
    return xcb_get_property(connection, 0, xcb_window_t(window), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                            0, BUFSIZ);
}

// WM_CLASS is the instance name and the class name, each ended by a zero byte.
bool classIn(const xcb_get_property_reply_t* reply, ApplicationIdentity* identity) {
    if (!reply || reply->type != XCB_ATOM_STRING || reply->format != 8)
        return false;
    const QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    const qsizetype instanceEnd = value.indexOf('\0');
    const QByteArray instance = instanceEnd < 0 ? value : value.left(instanceEnd);
    const QByteArray rest = instanceEnd < 0 ? QByteArray() : value.mid(instanceEnd + 1);
    const qsizetype classEnd = rest.indexOf('\0');
    identity->wmInstance = QString::fromLocal8Bit(instance);
    identity->wmClass = QString::fromLocal8Bit(classEnd < 0 ? rest : rest.left(classEnd));
    return true;
}

// One 32-bit item of a window property; absent when the window has no such property.
std::optional<unsigned long> cardinalProperty(xcb_connection_t* connection, Window window,
                                              Atom property, Atom type) {
    return cardinalIn(
        propertyReply(connection, askCardinal(connection, window, property, type)).get(), type);
}

bool classOf(xcb_connection_t* connection, Window window, ApplicationIdentity* identity) {
    return classIn(propertyReply(connection, askClass(connection, window)).get(), identity);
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

// The client window that carries WM_CLASS for `window`, which has none itself: one of its
// ancestors below the root (Qt's focus proxies and toolkit child windows), or, under a frame, a
// child of the frame.
Window clientWindowAround(Display* display, Window window, ApplicationIdentity* identity) {
    xcb_connection_t* connection = XGetXCBConnection(display);
    Window root = 0;
    Window topLevel = window;
    Window parent = parentOf(display, window, &root);
    for (int depth = 1; parent != 0 && parent != root && depth < 32; ++depth) {
        if (classOf(connection, parent, identity))
            return parent;
        topLevel = parent;
        parent = parentOf(display, parent, &root);
    }
    Window rootReturn = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    X11ErrorTrap trap(display);
    if (XQueryTree(display, topLevel, &rootReturn, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && found == 0; ++i) {
            if (classOf(connection, children[i], identity))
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
    std::optional<ApplicationIdentity> identity = lookUp(display);
    // Events the replies brought in wait in the library's queues, where the connection's socket
    // notifier cannot see them.
    XEventsQueued(display, QueuedAfterReading);
    m_connection->dispatchLater();
    return identity;
}

std::optional<ApplicationIdentity> X11ActiveWindow::lookUp(Display* display) {
    // Requests that do not depend on each other go out together and cost one round trip to the
    // X server between them.
    xcb_connection_t* connection = XGetXCBConnection(display);
    if (m_activeAtom == 0) {
        m_activeAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        m_pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    }
    const Window root = m_connection->root();
    const auto activeCookie = askCardinal(connection, root, m_activeAtom, XA_WINDOW);
    const auto focusCookie = xcb_get_input_focus(connection);
    Window window = 0;
    if (const auto active = cardinalIn(propertyReply(connection, activeCookie).get(), XA_WINDOW))
        window = static_cast<Window>(*active);
    const auto focus =
        replyTo<xcb_get_input_focus_reply_t>(connection, focusCookie, xcb_get_input_focus_reply);
    if (window == 0 && focus) {
        window = focus->focus;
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

    // The focused window is most often the client window itself, with its class and process id.
    const auto classCookie = askClass(connection, window);
    const auto pidCookie = askCardinal(connection, window, m_pidAtom, XA_CARDINAL);
    ApplicationIdentity identity;
    const bool classified = classIn(propertyReply(connection, classCookie).get(), &identity);
    std::optional<unsigned long> pid =
        cardinalIn(propertyReply(connection, pidCookie).get(), XA_CARDINAL);
    Window client = window;
    if (!classified) {
        client = clientWindowAround(display, window, &identity);
        if (client == 0)
            return std::nullopt;
        pid = cardinalProperty(connection, client, m_pidAtom, XA_CARDINAL);
    }
    if (pid)
        identity.pid = static_cast<qint64>(*pid);
    // Every window of ours carries our process id; only a window without one needs the walk up
    // from our windows, a round trip to the X server per step.
    identity.isOwnProcess = identity.pid != 0
                                ? identity.pid == QCoreApplication::applicationPid()
                                : m_connection->isOwnWindow(client) ||
                                      (window != client && m_connection->isOwnWindow(window));
    return identity;
}
