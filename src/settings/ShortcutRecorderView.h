#pragma once

#include "capture/HotkeyManager.h"
#include "models/KeyShortcut.h"
#include "settings/ShortcutChordReader.h"
#include "theme/PlainButton.h"

#include <QPointer>
#include <QWindow>

#include <optional>

// The key recorder of a Shortcuts row. A click starts recording; the next chord pressed in the
// recorder's window, with the modifiers held, becomes the row's shortcut (see
// ShortcutChordReader): it is stored at once and, for a global hot key, registered again. While
// recording, the recorder holds the keyboard, so that chords other applications or our own hot
// keys hold reach it too, and an application-wide key filter takes every key press. The keyboard
// is held only while the user records on purpose: recording ends, keeping the shortcut as it
// was, on a bare Escape, a click anywhere but on the recorder, a key meant for another window of
// the application, the window losing the focus, the recorder being hidden (the pane or window
// closes) or destroyed, and another recorder starting. Where another application holds the
// keyboard, recording does not start and the recorder says so.
class ShortcutRecorderView : public PlainButton {
    Q_OBJECT
public:
    static inline const QString recordingText = QStringLiteral("Type Shortcut...");
    // Said beside a refused chord, while the recording goes on.
    static inline const QString cancelText =
        QStringLiteral("Press Escape or click elsewhere to\u00a0cancel.");
    static inline const QString keyboardHeldText =
        QStringLiteral("Another application holds the keyboard");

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
    // A chord was not taken, or recording could not start; `reason` says why.
    void refused(const QString& reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Whether `watched`, which an event is delivered to, is in another window than the recorder.
    bool isInAnotherWindow(QObject* watched) const;
    bool takeKey(QKeyEvent* event);
    // Holds the keyboard for the recorder's window; false when another application holds it.
    bool holdKeyboard();
    void releaseKeyboard();
    void setFiltering(bool on);

    KeyShortcut::Saved m_saved;
    std::optional<HotkeyManager::Action> m_global;
    ShortcutChordReader m_reader;
    bool m_isRecording = false;
    bool m_filtering = false;
    // The window that holds the keyboard for the recording.
    QPointer<QWindow> m_keyboardHolder;
};
