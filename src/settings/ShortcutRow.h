#pragma once

#include "capture/HotkeyManager.h"
#include "models/KeyShortcut.h"

#include <QWidget>

#include <optional>

class ShortcutRecorderView;
class ThemedLabel;

// One shortcut of the Shortcuts pane: its title and description, the recorder at the trailing
// end, the reason a key was refused (while there is one), and a divider below unless it is the
// last of its section.
class ShortcutRow : public QWidget {
    Q_OBJECT
public:
    ShortcutRow(const QString& title, const QString& description, KeyShortcut::Saved saved,
                std::optional<HotkeyManager::Action> global, bool isLast,
                QWidget* parent = nullptr);

    QString title() const { return m_title; }
    ShortcutRecorderView* recorder() const { return m_recorder; }
    ThemedLabel* messageLabel() const { return m_message; }

private:
    QString m_title;
    ShortcutRecorderView* m_recorder;
    ThemedLabel* m_message;
};
