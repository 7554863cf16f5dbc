#pragma once

#include "capture/HotkeyManager.h"
#include "models/KeyShortcut.h"
#include "theme/PlainButton.h"

#include <optional>

// The key recorder of a Shortcuts row. A click starts recording; the next key pressed anywhere in
// the application, with the modifiers held, becomes the row's shortcut: it is stored at once and,
// for a global hot key, registered again. While recording, an application-wide key filter takes
// every key press; it goes when recording ends, when the recorder is hidden (the pane or window
// closes) or destroyed, and when another recorder starts. A global hot key needs a modifier: a
// bare key is refused with a message and recording goes on.
class ShortcutRecorderView : public PlainButton {
    Q_OBJECT
public:
    static inline const QString recordingText = QStringLiteral("Type Shortcut...");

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
};
