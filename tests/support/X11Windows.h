#pragma once

// Finds top-level and embedded windows on the X display by their WM_CLASS (instance or class), with
// their places on screen: the end-to-end test and the app benchmark look for tray icons and menus
// this way; and starts openbox so that it says when it handles windows. Include after the Qt
// headers (Xlib defines short macro names).

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QStringList>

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

// What openbox, started with openboxArguments(), writes once it handles windows.
inline constexpr char openboxReadyLine[] = "openbox handles windows";

// openbox marks the root window (_NET_SUPPORTING_WM_CHECK, its desktops, the work area) before it
// handles windows. It then looks at the windows already there and, while it does, reads the events
// sent to it meanwhile into a queue of its own, which it works through only once another event
// reaches it: a window mapped in that gap stays unmapped until something else happens on the
// screen. openbox runs its start-up command after that look, as it starts handling events; with
// these arguments the command says so on openbox's standard output.
inline QStringList openboxArguments() {
    return {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
            QStringLiteral("echo ") + QLatin1String(openboxReadyLine)};
}

// Whether openbox, started with openboxArguments(), handles windows: one mapped from now on is
// managed at once.
inline bool openboxReady(QProcess& openbox) {
    return openbox.peek(openbox.bytesAvailable()).contains(openboxReadyLine);
}

} // namespace X11Windows
