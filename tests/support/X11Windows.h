#pragma once

// Finds top-level and embedded windows on the X display by their WM_CLASS (instance or class), with
// their places on screen: the end-to-end test and the app benchmark look for tray icons and menus
// this way; and tells whether a window manager runs. Include after the Qt headers (Xlib defines
// short macro names).

#include <QByteArray>
#include <QList>
#include <QRect>

#include <optional>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace X11Windows {

struct Found {
    unsigned long id = 0;
    QRect geometry; // in root-window pixels
};

inline void collect(Display* display, ::Window window, const QByteArray& name,
                    QList<Found>& found) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint)) {
        const bool match =
            (hint.res_name && name == hint.res_name) || (hint.res_class && name == hint.res_class);
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
        XWindowAttributes attributes{};
        if (match && XGetWindowAttributes(display, window, &attributes) &&
            attributes.map_state == IsViewable) {
            int x = 0, y = 0;
            ::Window child = 0;
            XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y,
                                  &child);
            found.append(Found{window, QRect(x, y, attributes.width, attributes.height)});
        }
    }
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i)
        collect(display, children[i], name, found);
    if (children)
        XFree(children);
}

// Viewable windows whose WM_CLASS instance or class is `name` (trayer's panel is ("panel",
// "trayer")).
inline QList<Found> viewable(Display* display, const QByteArray& name) {
    QList<Found> found;
    if (!display)
        return found;
    XSync(display, False);
    collect(display, DefaultRootWindow(display), name, found);
    return found;
}

// A small window of `name` inside one of the tray host's windows: its tray icon.
inline std::optional<Found> trayIcon(Display* display, const QByteArray& name,
                                     const QByteArray& trayHost = "trayer") {
    const QList<Found> trays = viewable(display, trayHost);
    for (const Found& window : viewable(display, name)) {
        if (window.geometry.width() > 64 || window.geometry.height() > 64)
            continue;
        for (const Found& tray : trays)
            if (tray.geometry.contains(window.geometry))
                return window;
    }
    return std::nullopt;
}

// Whether the root window carries the property (one item of any type).
inline bool rootHasProperty(Display* display, const char* name) {
    if (!display)
        return false;
    const Atom property = XInternAtom(display, name, True);
    if (property == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False,
                           AnyPropertyType, &type, &format, &count, &after, &data);
    const bool present = status == Success && data && count == 1;
    if (data)
        XFree(data);
    return present;
}

// Takes the property off the root window, once the server has done so.
inline void clearRootProperty(Display* display, const char* name) {
    if (!display)
        return;
    if (const Atom property = XInternAtom(display, name, True); property != None)
        XDeleteProperty(display, DefaultRootWindow(display), property);
    XSync(display, False);
}

// Whether a window manager has taken the screen: openbox, like others, marks the root window with
// _NET_SUPPORTING_WM_CHECK once it manages it.
inline bool windowManagerRunning(Display* display) {
    return rootHasProperty(display, "_NET_SUPPORTING_WM_CHECK");
}

// The first item of a 32-bit property of the root window, or 0.
inline unsigned long rootCardinal(Display* display, const char* name) {
    if (!display)
        return 0;
    const Atom property = XInternAtom(display, name, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long first = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32)
        first = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return first;
}

// Whether openbox manages the screen: it marks the root window, with its desktops, once it does.
inline bool screenManaged(Display* display) {
    return rootCardinal(display, "_NET_SUPPORTING_WM_CHECK") != 0 &&
           rootCardinal(display, "_NET_NUMBER_OF_DESKTOPS") >= 2;
}

} // namespace X11Windows
