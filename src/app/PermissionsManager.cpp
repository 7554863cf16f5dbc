#include "app/PermissionsManager.h"

#include "platform/Log.h"
#include "platform/x11/X11Capabilities.h"

#include <QTimer>

PermissionsManager::PermissionsManager(std::function<CaptureAvailability()> check, QObject* parent)
    : QObject(parent), m_check(std::move(check)) {
    if (!m_check) {
        m_check = [] {
            const X11Capabilities::Result result = X11Capabilities::probe();
            return CaptureAvailability{result.ok, result.reason};
        };
    }
    checkAccessibility();
}

void PermissionsManager::checkAccessibility() {
    const CaptureAvailability availability = m_check();
    m_reason = availability.reason;
    if (availability.ok != m_hasAccessibilityPermission) {
        m_hasAccessibilityPermission = availability.ok;
        emit hasAccessibilityPermissionChanged();
    }
    Log::line(QStringLiteral("🔐 Accessibility: ") +
              (availability.ok ? QStringLiteral("✅") : QStringLiteral("❌")));
}

void PermissionsManager::startPolling() {
    delete m_pollTimer;
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(pollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, [this] {
        checkAccessibility();
        if (!m_hasAccessibilityPermission)
            return;
        m_pollTimer->deleteLater();
        m_pollTimer = nullptr;
        Log::line(QStringLiteral("✅ Accessibility permission granted!"));
    });
    m_pollTimer->start();
}
