#pragma once

class QWindow;

// The window manager's move of a window by the pointer (EWMH _NET_WM_MOVERESIZE, which
// QWindow::startSystemMove sends). The window manager ends such a move when the button comes up;
// a move asked for after that, or while the button comes up, leaves the window following the
// pointer with no button down. Off X11 nothing can be asked: each function then answers yes or
// does nothing.
namespace X11SystemMove {
// Whether the left button is down now, as the X server has it: events still queued may say it is
// while it came up long ago.
bool isLeftButtonDown();
// Ends a move of `window` that the window manager began after the button had come up
// (_NET_WM_MOVERESIZE_CANCEL): the window stays where it was.
void cancel(QWindow* window);
} // namespace X11SystemMove
