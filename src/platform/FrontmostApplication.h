#pragma once

#include <QString>

#include <optional>

// The application that has the keyboard focus, as the window system names it.
struct ApplicationIdentity {
    QString wmInstance; // WM_CLASS instance name, as set
    QString wmClass;    // WM_CLASS class name, as set
    qint64 pid = 0;     // _NET_WM_PID; 0 when unknown
    bool isOwnProcess = false;
};

class FrontmostApplicationSource {
public:
    virtual ~FrontmostApplicationSource() = default;
    // Absent when no window has the focus or it cannot be identified.
    virtual std::optional<ApplicationIdentity> frontmostApplication() = 0;
};
