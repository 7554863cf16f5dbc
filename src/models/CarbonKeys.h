#pragma once

#include <QString>
#include <Qt>

#include <optional>

// Shortcuts are stored as Carbon virtual key codes (US ANSI key positions) and Carbon modifier
// masks. This is the one table that maps those codes to what Linux uses: a display name, the X
// keysym to grab, and the Qt key a key event reports. A key whose symbol has no Carbon code gets a
// code past them that carries the symbol itself (symbolKeyBase). Modifiers follow Qt's own macOS
// mapping: command = Ctrl, option = Alt, control = Super (Meta), shift = Shift.
namespace CarbonKeys {

inline constexpr int commandMask = 256;
inline constexpr int shiftMask = 512;
inline constexpr int optionMask = 2048;
inline constexpr int controlMask = 4096;

// Well-known codes.
inline constexpr int returnKey = 36;
inline constexpr int spaceKey = 49;
inline constexpr int escapeKey = 53;

// Codes from here on name a key by its X key symbol, for the keys whose symbol has no Carbon code
// (Ö, ß, +, # on German keys): the code is this base plus the symbol. X key symbols stay below
// 0x20000000, so these codes are positive Ints, far above every Carbon code.
inline constexpr int symbolKeyBase = 0x40000000;

// "A", "7", "Space", "Enter", "Escape", "F5", "Left", "[" ...; for a code from symbolKeyBase on,
// the character of its symbol ("Ö", "ß", "+", "^" for a dead circumflex) or else the symbol's X
// name ("Print", "XF86AudioMute"); "Code <n>" for any other code.
QString name(int keyCode);
// The X keysym (X11/keysymdef.h value) of the key, or nothing for a code that names no key.
std::optional<unsigned long> keysym(int keyCode);
// The Qt key of the key; keypad keys are reported with Qt::KeypadModifier.
std::optional<Qt::Key> qtKey(int keyCode);
bool isKeypad(int keyCode);

// The code of the key a Qt key event names. Keypad keys are told apart by Qt::KeypadModifier.
std::optional<int> carbonCodeForQtKey(int qtKey, Qt::KeyboardModifiers modifiers = {});
// The code of an X keysym: the symbol a key is known by in the layout (see KeyboardLayout), letters
// in either case; symbolKeyBase plus the symbol for one that has no Carbon code.
std::optional<int> carbonCodeForKeysym(unsigned long keysym);

// Only the four modifiers count; Keypad and group-switch flags are ignored.
int carbonModifiers(Qt::KeyboardModifiers modifiers);
Qt::KeyboardModifiers qtModifiers(int carbonMask);

} // namespace CarbonKeys
