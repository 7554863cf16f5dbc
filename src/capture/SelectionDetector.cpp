#include "capture/SelectionDetector.h"

#include "platform/Log.h"

#include <QPointer>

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

void SelectionDetector::getSelectedTextViaAccessibility(
    const std::optional<ApplicationIdentity>& app, TextHandler done) {
    if (!m_platform.isSignedIn || !m_platform.isSignedIn()) {
        Log::line(QStringLiteral("🔒 User not authenticated, ignoring selection"));
        done(std::nullopt);
        return;
    }
    if (!m_hasAccessibilityPermission) {
        Log::line(QStringLiteral("❌ No accessibility permission"));
        done(std::nullopt);
        return;
    }
    if (!m_platform.text || !app || app->isOwnProcess) {
        done(std::nullopt);
        return;
    }
    m_platform.text->readSelectedText(*app, keeping(std::move(done), true));
}

void SelectionDetector::getSelectedTextViaClipboard(TextHandler done) {
    if (!m_platform.isSignedIn || !m_platform.isSignedIn() || !m_platform.text) {
        done(std::nullopt);
        return;
    }
    m_platform.text->copySelectedText(keeping(std::move(done), false));
}

SelectionDetector::TextHandler SelectionDetector::keeping(TextHandler done, bool logged) {
    QPointer<SelectionDetector> self(this);
    return [self, logged, done = std::move(done)](std::optional<QString> text) {
        if (!self)
            return;
        if (!text || text->isEmpty()) {
            done(std::nullopt);
            return;
        }
        self->setSelectedText(*text);
        // The text itself stays out of the log.
        if (logged)
            Log::line(QStringLiteral("📋 Selected text: %1 characters").arg(text->size()));
        done(std::move(text));
    };
}

void SelectionDetector::setSelectedText(const QString& text) {
    if (text == m_selectedText)
        return;
    m_selectedText = text;
    emit selectedTextChanged();
}
