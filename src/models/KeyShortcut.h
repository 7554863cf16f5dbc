#pragma once

#include "models/SettingsKeys.h"

#include <QString>
#include <Qt>

#include <optional>

class QKeyEvent;

// A key combination: a Carbon virtual key code and a Carbon modifier mask (see CarbonKeys). Five
// of them are saved in the settings, each as two Int values, and read afresh on every call.
struct KeyShortcut {
    int keyCode = 0;
    int modifiers = 0;

    // The settings keys (with defaults) of one saved shortcut.
    struct Saved {
        IntKey code;
        IntKey mods;
    };
    static constexpr Saved quickActionsSaved{SettingsKeys::shortcutQuickActionsCode,
                                             SettingsKeys::shortcutQuickActionsMods};
    static constexpr Saved floatingChatSaved{SettingsKeys::shortcutFloatingChatCode,
                                             SettingsKeys::shortcutFloatingChatMods};
    static constexpr Saved historySaved{SettingsKeys::shortcutHistoryCode,
                                        SettingsKeys::shortcutHistoryMods};
    static constexpr Saved chatSendSaved{SettingsKeys::shortcutChatSendCode,
                                         SettingsKeys::shortcutChatSendMods};
    static constexpr Saved newChatSaved{SettingsKeys::shortcutNewChatCode,
                                        SettingsKeys::shortcutNewChatMods};

    static KeyShortcut quickActions() { return load(quickActionsSaved); }
    static KeyShortcut floatingChat() { return load(floatingChatSaved); }
    static KeyShortcut history() { return load(historySaved); }
    static KeyShortcut chatSend() { return load(chatSendSaved); }
    static KeyShortcut newChat() { return load(newChatSaved); }

    // Each half is the stored value when its key is present (a stored 0 is real; a value that is no
    // integer reads as 0), else the default.
    static KeyShortcut load(const Saved& saved);
    // Writes the code, then the mask.
    void save(const Saved& saved) const;
    // Writes the defaults of all five, code then mask, quick actions to new chat.
    static void resetToDefaults();

    // From a key press: the key itself, as the keyboard layout names it (see KeyboardLayout), not
    // the character it types with the modifiers held; only Shift, Ctrl, Alt and Meta count.
    // Nothing when the key has no code, and nothing with AltGr held: no shortcut has AltGr, so a
    // press with it is none of them. Without an X key code in the event (no X11, a synthetic
    // event) the Qt key stands for the key.
    static std::optional<KeyShortcut> fromKeyEvent(const QKeyEvent& event);
    static std::optional<KeyShortcut> fromKeyEvent(int qtKey, Qt::KeyboardModifiers modifiers);
    // Whether AltGr (or another modifier that picks a further symbol of the key) is held. Read
    // from the keymap where the event carries an X key code: Qt's group-switch flag also marks
    // the left Alt where the right Alt switches the layout (grp:toggle).
    static bool holdsAltGr(const QKeyEvent& event);
    // Whether the press is of a modifier key or switches the keyboard layout (Shift pressed with
    // Alt where Alt+Shift switches it): it is held with others, never a shortcut's key.
    static bool isModifierPress(const QKeyEvent& event);
    // The modifiers (Shift, Ctrl, Alt, Meta) that holding the pressed key gives, also where a
    // layout switch takes them from the key (see KeyboardLayout::modifiersOfKey); none without an
    // X key code in the event.
    static Qt::KeyboardModifiers modifiersOfKey(const QKeyEvent& event);
    // Whether the press of a key that is no modifier switches the keyboard layout with the
    // modifiers held (Space with Super where Super+Space switches it).
    static bool switchesLayout(const QKeyEvent& event);
    // Of `modifiers`, the part whose keys switch the keyboard layout in use when pressed together
    // (Ctrl+Shift where Ctrl+Shift switches it); none off X11.
    static Qt::KeyboardModifiers layoutSwitchOf(Qt::KeyboardModifiers modifiers);
    // Whether the press types text into a text field: a character or a dead key, with no Ctrl,
    // Alt or Super held. Return, Tab, Escape, the arrows and the function keys type none.
    static bool typesText(const QKeyEvent& event);

    // Whether the key types a character (a letter, a digit, punctuation, Space, a dead key's
    // accent) rather than being a function, navigation or editing key.
    bool typesCharacter() const;

    // Linux style, modifiers in Qt's order: "Ctrl+Alt+Space", "Super+Shift+A", "Enter".
    QString displayString() const;
    // The modifiers of a Carbon mask alone, in the same order: "Alt+Shift".
    static QString modifierNames(int modifiers);
    static QString keyName(int keyCode);

    bool operator==(const KeyShortcut&) const = default;
};
