#pragma once

#include <QString>
#include <Qt>
#include <QtGlobal>

#include <optional>

// The symbols on the keys of the keyboard, in the layout in use. A shortcut names a key, not the
// character that the key types with the modifiers held: Ctrl+Shift+1 is the "1" key although it
// types "!", and on AZERTY the key that types "&" is the "1" key. So each key is known by one X
// key symbol: the digit it carries on its first two levels (the digit row of the Latin layouts,
// where AZERTY and others put the digits on the shifted level, and the keypad whether Num Lock is
// on or not), otherwise the symbol of its first level, the one on its keycap without Shift (so
// that on AZERTY the key labelled A is A).
class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;

    // The symbol that the key with X key code `keycode` is known by, in the layout group that the
    // key event's native modifier state `state` carries. In a group without Latin letters (the
    // Russian, Greek or Hebrew group of "us,ru", "us,gr", "us,il") it is the symbol the same key
    // has in the first group with Latin letters, letters and punctuation alike, so a shortcut
    // recorded there is the one of that group; elsewhere, where it is a letter of another script
    // than Latin, the Latin symbol the key has in another group, if one has it. Nothing when the
    // key has no symbols.
    virtual std::optional<quint32> keySymbol(quint32 keycode, quint32 state) = 0;
    // Whether the press of the key with the native modifier state `state` gives a modifier or a
    // layout group switch (Shift under Alt+Shift switching, Space under Super+Space switching), or
    // the key is a modifier key: such a key is held with others and never a shortcut's key.
    virtual bool isModifierPress(quint32 keycode, quint32 state) = 0;
    // Whether the native modifier state `state` holds AltGr, or another modifier that picks a
    // further symbol of the key (ISO_Level3_Shift, ISO_Level5_Shift, Mode_switch). No shortcut
    // has them: the modifiers a shortcut can hold are Shift, Ctrl, Alt and Super.
    virtual bool holdsAltGr(quint32 state) = 0;
    // The shortcut modifiers (Shift, Ctrl, Alt, Meta for Super) that the key with X key code
    // `keycode` holds: what its modifier map gives it, and for a left Shift, Ctrl, Alt or Super
    // key that a layout switch has taken over, the modifier on its keycap, which the user means
    // to hold with it.
    virtual Qt::KeyboardModifiers modifiersOfKey(quint32 keycode) = 0;
    // Of `modifiers`, the smallest part whose keys, pressed together in some order in the group in
    // use, switch the layout instead of holding the modifiers; none when their keys hold them all.
    virtual Qt::KeyboardModifiers layoutSwitchOf(Qt::KeyboardModifiers modifiers) = 0;
    // Whether the press of the key, which is no modifier or layout switch by itself, switches the
    // layout group with the modifiers of `state` held (Space under Super+Space switching).
    virtual bool switchesLayout(quint32 keycode, quint32 state) = 0;
    // Whether the key by itself, pressed with no modifier held in the layout group that `state`
    // carries, changes the layout group in use: its first symbol is ISO_Next_Group or one of its
    // kind (Right Alt under grp:toggle, Caps Lock under grp:caps_toggle, Menu under
    // grp:menu_toggle), not Mode_switch, which picks another group's symbols only while held, as
    // AltGr does. A chord that holds such a key switches the layout instead of firing. None in a
    // layout that knows of no such keys.
    virtual bool switchesLayoutAlone(quint32 keycode, quint32 state);
    // The keymap's name of the key ("RALT", "CAPS", "COMP"); empty where it has none.
    virtual QString keyName(quint32 keycode);

    // The symbol a key with these first and second levels is known by (0 for none).
    static quint32 symbolOfLevels(quint32 first, quint32 second);

    // The layout the application's key events are read in, as the application installed it;
    // none (the default, and off X11) reads them by Qt's key alone.
    static KeyboardLayout* forKeyEvents();
    static void setForKeyEvents(KeyboardLayout* layout);
};
