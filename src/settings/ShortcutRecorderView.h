#pragma once

#include "capture/HotkeyManager.h"
#include "models/KeyShortcut.h"
#include "theme/PlainButton.h"

#include <QPointer>
#include <QWindow>

#include <optional>

// The key recorder of a Shortcuts row. A click starts recording; the next key pressed anywhere in
// the application, with the modifiers held, becomes the row's shortcut: it is stored at once and,
// for a global hot key, registered again. While recording, the recorder holds the keyboard, so
// that chords other applications or our own hot keys hold reach it too, and an application-wide
// key filter takes every key press; both go when recording ends, when the recorder is hidden (the
// pane or window closes) or destroyed, when another recorder starts, and when another
// application becomes active. Modifier keys and keys that switch the keyboard layout are held,
// never taken. Refused with a message, while recording goes on: a chord with AltGr (no shortcut
// holds it), a bare key for a global hot key, and for a chat key one that types text.
class ShortcutRecorderView : public PlainButton {
    Q_OBJECT
public:
    static inline const QString recordingText = QStringLiteral("Type Shortcut...");
    // Why a key press was refused.
    static inline const QString unusableKeyText =
        QStringLiteral("That key cannot be used in a shortcut.");
    static inline const QString needsModifierText =
        QStringLiteral("A global shortcut needs a modifier: Ctrl, Alt, Super or Shift.");
    static inline const QString altGrText = QStringLiteral("AltGr cannot be used in a shortcut.");
    static inline const QString typesTextText =
        QStringLiteral("A chat shortcut on a key that types text needs Ctrl, Alt or Super.");

    ShortcutRecorderView(KeyShortcut::Saved saved, std::optional<HotkeyManager::Action> global,
                         QWidget* parent = nullptr);
    ~ShortcutRecorderView() override;

    KeyShortcut shortcut() const { return KeyShortcut::load(m_saved); }
    bool isRecording() const { return m_isRecording; }
    // Whether the application-wide key filter is installed.
    bool isFiltering() const { return m_filtering; }

    void startRecording();
    void stopRecording();
    // Stores the shortcut, ends the recording and registers a global hot key again.
    void applyRecordedShortcut(int keyCode, int modifiers);
    // Shows the stored shortcut again.
    void refresh();

signals:
    void recordingChanged(bool recording);
    // A key press was not taken; `reason` says why.
    void refused(const QString& reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool takeKey(QKeyEvent* event);
    void setFiltering(bool on);

    KeyShortcut::Saved m_saved;
    std::optional<HotkeyManager::Action> m_global;
    bool m_isRecording = false;
    bool m_filtering = false;
    // The window that holds the keyboard for the recording.
    QPointer<QWindow> m_keyboardHolder;
};
