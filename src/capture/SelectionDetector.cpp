#include "capture/SelectionDetector.h"

#include "platform/Log.h"

SelectionDetector::SelectionDetector(const CapturePlatform& platform, QObject* parent)
    : QObject(parent), m_platform(platform) {
    checkAccessibilityPermission();
}

void SelectionDetector::checkAccessibilityPermission() {
    const bool granted = m_platform.availability && m_platform.availability().ok;
    if (granted != m_hasAccessibilityPermission) {
        m_hasAccessibilityPermission = granted;
        emit hasAccessibilityPermissionChanged();
    }
    if (!granted)
        Log::line(QStringLiteral("⚠️ Accessibility permission not granted"));
}

std::optional<QString> SelectionDetector::getSelectedTextViaAccessibility() {
    if (!m_platform.isSignedIn || !m_platform.isSignedIn()) {
        Log::line(QStringLiteral("🔒 User not authenticated, ignoring selection"));
        return std::nullopt;
    }
    if (!m_hasAccessibilityPermission) {
        Log::line(QStringLiteral("❌ No accessibility permission"));
        return std::nullopt;
    }
    if (!m_platform.apps || !m_platform.text)
        return std::nullopt;
    const std::optional<ApplicationIdentity> app = m_platform.apps->frontmostApplication();
    if (!app || app->isOwnProcess)
        return std::nullopt;
    std::optional<QString> text = m_platform.text->selectedText();
    if (!text || text->isEmpty())
        return std::nullopt;
    setSelectedText(*text);
    // The text itself stays out of the log.
    Log::line(QStringLiteral("📋 Selected text: %1 characters").arg(text->size()));
    return text;
}

std::optional<QString> SelectionDetector::getSelectedTextViaClipboard() {
    if (!m_platform.isSignedIn || !m_platform.isSignedIn() || !m_platform.text)
        return std::nullopt;
    std::optional<QString> text = m_platform.text->copySelectedText();
    if (!text || text->isEmpty())
        return std::nullopt;
    setSelectedText(*text);
    return text;
}

void SelectionDetector::setSelectedText(const QString& text) {
    if (text == m_selectedText)
        return;
    m_selectedText = text;
    emit selectedTextChanged();
}
