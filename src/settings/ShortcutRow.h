#pragma once

#include "capture/HotkeyManager.h"
#include "models/KeyShortcut.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class ShortcutRecorderView;
class ThemedLabel;

// One shortcut of the Shortcuts pane: its title and description, the recorder at the trailing
// end, why a chord was refused (while the recording goes on, with how to end it) or recording
// could not start, for a global hot key that could not be registered why, in words (in the
// warning colour, until a registration succeeds), and a divider below unless it is the last of
// its section.
class ShortcutRow : public QWidget {
    Q_OBJECT
public:
    ShortcutRow(const QString& title, const QString& description, KeyShortcut::Saved saved,
                std::optional<HotkeyManager::Action> global, bool isLast,
                QWidget* parent = nullptr);

    QString title() const { return m_title; }
    ShortcutRecorderView* recorder() const { return m_recorder; }
    ThemedLabel* messageLabel() const { return m_message; }
    ThemedLabel* failureLabel() const { return m_failure; }
    // What the row says of a chord refused with `reason` while the recording goes on.
    static QString refusalText(const QString& reason);

    static inline const QString takenText = QStringLiteral("Taken by another application");
    // The words of a failure say what is wrong on one line and what comes of it on the next; the
    // last two words of each stay together, so that no line ends the text with a word alone.
    // %1: the key's name. The hot key waits for a layout with the key.
    static inline const QString noKeyText =
        QStringLiteral("No %1 key in this keyboard\u00a0layout.\nWorks again in a layout with a "
                       "%1\u00a0key.");
    // %1: the key's name, which the layout types only on a level AltGr reaches.
    static inline const QString altGrKeyText =
        QStringLiteral("This layout types %1 only with AltGr, which no shortcut\u00a0holds.\nWorks "
                       "again in a layout with a %1\u00a0key.");
    static inline const QString notRegisteredText = QStringLiteral("Could not be registered");
    // What the row says of a registration of the key `keyCode` that failed with `status`;
    // `layoutSwitch` says what of it switches the layout.
    static QString failureText(int status, qint64 keyCode,
                               const HotkeyManager::LayoutSwitch& layoutSwitch = {});

private:
    void showFailure();

    QString m_title;
    std::optional<HotkeyManager::Action> m_global;
    QPointer<HotkeyManager> m_hotkeys;
    ShortcutRecorderView* m_recorder;
    ThemedLabel* m_message;
    ThemedLabel* m_failure;
};
