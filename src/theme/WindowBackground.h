#pragma once

#include <QPainterPath>
#include <QRectF>

class QColor;
class QPainter;
class QWidget;
class ThemeManager;

// The themed background of a window. Glassy windows are translucent only where a compositing
// manager runs; elsewhere (and in solid mode) they are opaque, and a window without an alpha
// channel fills its whole rectangle since rounded corners would show garbage behind them.
class WindowBackground {
public:
    // Opacity of the backdrop that stands in for the glass material of a translucent window.
    static constexpr qreal glassOpacity = 0.8;

    // True when a compositing manager owns the display's _NET_WM_CM_S<screen> selection. Always
    // false off X11 (offscreen, Wayland without XWayland) since there is nothing to ask.
    static bool translucencyAvailable();

    // Call before the window is first shown: gives it an alpha channel when translucency is
    // available, so that a later switch between solid and glassy needs no new native window.
    static void prepare(QWidget* window);

    // Whether the window `widget` belongs to has an alpha channel, that is, is blended by a
    // compositor: its corners may be round and it may let the desktop through.
    static bool isSeeThrough(const QWidget* widget);

    // The outline to fill for a background of rect in window: rounded when the window has an
    // alpha channel, the plain rectangle otherwise.
    static QPainterPath shape(const QWidget* window, const QRectF& rect, qreal radius);

    // Paints the theme's window background: backgroundView in solid mode; in glassy mode a
    // partly transparent backdrop under the glass overlay (opaque without translucency).
    static void paint(QPainter& painter, const QWidget* window, const QRectF& rect, qreal radius,
                      const ThemeManager& theme);

    // Gives `content`, the view that fills a frameless window, a 1-pixel edge drawn over
    // everything inside it while the window is opaque. Without a compositor such a window casts
    // no shadow, so the edge is all that keeps it apart from a page of its own colour behind it.
    static void addEdge(QWidget* content);

    // The edge's colour: the theme's background taken toward its text colour (or toward black or
    // white, should the text lie on the same side) until it stands as far in contrast from the
    // background as from the page furthest from it: a dark window's edge as far from the window
    // as from a white page, a light window's as far from it as from a black page. It also parts
    // the areas inside such a window.
    static QColor edgeColor(const ThemeManager& theme);
};
