#pragma once

#include "models/KeyShortcut.h"

#include <QString>
#include <Qt>

#include <map>

class QKeyEvent;

// Reads the key presses and releases of one recording into a shortcut, or into the words of why
// a chord cannot be one. Modifier keys and keys that switch the keyboard layout are held, never
// taken; it keeps the modifier keys held down, because a layout switch on modifier keys (Ctrl
// and Shift under grp:ctrl_shift_toggle) takes a modifier from the press that follows, and a
// chord is never stored without a modifier the user held. A bare Escape cancels the recording.
// Refused: a chord with AltGr (no shortcut holds it), one whose modifiers the layout switch
// takes, one that holds a key that switches the layout by itself (Right Alt under grp:toggle), a
// key that the held modifiers turn into a layout switch, a bare key for a global hot key, Shift
// alone on a key that types a character, and for a chat key one that types text.
class ShortcutChordReader {
public:
    static inline const QString unusableKeyText =
        QStringLiteral("That key cannot be used in a shortcut.");
    static inline const QString needsModifierText =
        QStringLiteral("A global shortcut needs a modifier: Ctrl, Alt, Super or Shift.");
    static inline const QString shiftOnlyText = QStringLiteral(
        "A shortcut on a key that types text needs Ctrl, Alt or Super, not Shift\u00a0alone.");
    static inline const QString altGrText = QStringLiteral("AltGr cannot be used in a shortcut.");
    static inline const QString typesTextText =
        QStringLiteral("A chat shortcut on a key that types text needs Ctrl, Alt or Super.");
    // %1: the keys that switch the layout ("Alt+Shift", "Super+Space", "Right Alt").
    static inline const QString layoutSwitchText =
        QStringLiteral("%1 switches the keyboard layout\u00a0here");

    enum class Kind {
        wait,   // a modifier or a layout switch: the chord goes on
        cancel, // the recording ends, the shortcut stays as it was
        refuse, // `reason` says why; the recording goes on
        take,   // `shortcut` is the new shortcut
    };
    struct Verdict {
        Kind kind = Kind::wait;
        QString reason;
        KeyShortcut shortcut;
    };

    // `global`: the shortcut is a global hot key (a chat key otherwise).
    explicit ShortcutChordReader(bool global) : m_global(global) {}

    Verdict press(const QKeyEvent& event);
    void release(const QKeyEvent& event);
    // Forgets the keys held: a recording starts or ends.
    void clear() {
        m_held.clear();
        m_heldSwitches.clear();
    }

private:
    Qt::KeyboardModifiers heldModifiers() const;

    bool m_global;
    // The modifier keys held down, by X key code, with the modifiers each holds.
    std::map<quint32, Qt::KeyboardModifiers> m_held;
    // Of those, the keys that switch the layout by themselves, with the words that name them.
    std::map<quint32, QString> m_heldSwitches;
};
