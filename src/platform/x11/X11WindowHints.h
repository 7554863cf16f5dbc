#pragma once

class QWindow;

// Window-manager hints that Qt offers no flag for. Each does nothing off X11.
namespace X11WindowHints {
// Puts the window on every virtual desktop (EWMH _NET_WM_DESKTOP 0xFFFFFFFF), so that it stays
// with the user when they switch desktops. Works before and after the window is mapped, and holds
// across hiding and showing: a window manager forgets a window's desktop when it is unmapped, so
// the hint is given again each time the window is shown.
void showOnAllDesktops(QWindow* window);
} // namespace X11WindowHints
