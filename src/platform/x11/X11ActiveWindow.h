#pragma once

#include "platform/FrontmostApplication.h"

class X11Connection;
typedef struct _XDisplay Display;

// The focused application from _NET_ACTIVE_WINDOW, or, without a window manager that publishes it,
// from the input focus (and the window under the pointer when the focus follows the pointer).
// The client window's WM_CLASS and _NET_WM_PID identify the application.
class X11ActiveWindow : public FrontmostApplicationSource {
public:
    // `connection` defaults to X11Connection::shared().
    explicit X11ActiveWindow(X11Connection* connection = nullptr);

    std::optional<ApplicationIdentity> frontmostApplication() override;

private:
    std::optional<ApplicationIdentity> lookUp(Display* display);

    X11Connection* m_connection;
    unsigned long m_activeAtom = 0;
    unsigned long m_pidAtom = 0;
};
