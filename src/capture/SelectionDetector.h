#pragma once

#include "capture/CapturePlatform.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Reads the text the user selected in the focused application: through accessibility or the
// primary selection first, and through a copy keystroke in browsers. Text selected in this
// application's own windows is never picked up. Readings ask other applications, so they answer
// later, from the event loop. Confined to the main thread.
class SelectionDetector : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectedTextChanged)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY
                   hasAccessibilityPermissionChanged)
public:
    explicit SelectionDetector(const CapturePlatform& platform, QObject* parent = nullptr);

    // The last non-empty text either reading returned; never cleared.
    QString selectedText() const { return m_selectedText; }
    // Whether desktop capture could run when the detector was made.
    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }

    void checkAccessibilityPermission();
    // Each hands the text to `done`: absent, never empty, when there is none. `done` is not called
    // once the detector is gone. `app` is the application in front, as the caller found it for
    // this selection.
    using TextHandler = std::function<void(std::optional<QString>)>;
    void getSelectedTextViaAccessibility(const std::optional<ApplicationIdentity>& app,
                                         TextHandler done);
    void getSelectedTextViaClipboard(TextHandler done);

signals:
    void selectedTextChanged();
    void hasAccessibilityPermissionChanged();

private:
    void setSelectedText(const QString& text);
    // Wraps `done`: a non-empty text is kept (and its length logged when `logged`) first.
    TextHandler keeping(TextHandler done, bool logged);

    CapturePlatform m_platform;
    QString m_selectedText;
    bool m_hasAccessibilityPermission = false;
};
