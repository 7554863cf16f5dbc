#pragma once

#include "capture/CapturePlatform.h"

#include <QObject>

#include <functional>

class QTimer;

// Whether desktop capture may run (on X11: an X11 session with XInput2 and XTest stands in for
// the Accessibility trust), published for the menu; after the user was told, polls once a second
// until it holds. Main thread only.
class PermissionsManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY
                   hasAccessibilityPermissionChanged)
public:
    // `check` defaults to the X11 capability probe.
    explicit PermissionsManager(std::function<CaptureAvailability()> check = {},
                                QObject* parent = nullptr);

    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    // Why capture cannot run, as of the last check; empty when it can.
    QString reason() const { return m_reason; }
    bool isPolling() const { return m_pollTimer != nullptr; }

    void checkAccessibility();
    // Starts, or restarts, the poll.
    void startPolling();

    int pollIntervalMs = 1000;

signals:
    void hasAccessibilityPermissionChanged();

private:
    std::function<CaptureAvailability()> m_check;
    bool m_hasAccessibilityPermission = false;
    QString m_reason;
    QTimer* m_pollTimer = nullptr;
};
