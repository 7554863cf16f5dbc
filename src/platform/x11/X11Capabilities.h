#pragma once

#include <QString>

class X11Connection;

// Stands in for the Accessibility trust check: on X11 there is no per-application permission, but
// watching the desktop needs an X11 session (not Wayland) whose server offers XInput2 (desktop-wide
// input) and XTest (the copy keystroke).
namespace X11Capabilities {
struct Result {
    bool ok = false;
    // Why capture cannot run; empty when ok.
    QString reason;
};

// `connection` defaults to X11Connection::shared().
Result probe(X11Connection* connection = nullptr);
} // namespace X11Capabilities
