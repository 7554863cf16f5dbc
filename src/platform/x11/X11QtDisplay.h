#pragma once

typedef struct _XDisplay Display;

// Qt's own connection to the X server (not ours: see X11Connection), for what Qt offers no call
// for. Off X11 there is no such display: each function then answers no or does nothing.
namespace X11QtDisplay {
// The display that Qt's windows are on; null off X11.
Display* display();
// Whether a compositing manager runs: one owns the _NET_WM_CM_S<screen> selection of Qt's screen.
bool hasCompositingManager();
// Sends what Qt's connection holds for the server now, not only once the event loop runs.
void flush();
} // namespace X11QtDisplay
