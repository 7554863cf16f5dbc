#pragma once

#include <QString>
#include <Qt>

#include <optional>

// Shortcuts are stored as Carbon virtual key codes (US ANSI key positions) and Carbon modifier
// masks. This is the one table that maps those codes to what Linux uses: a display name, the X
// keysym to grab, and the Qt key a key event reports. Modifiers follow Qt's own macOS mapping:
// command = Ctrl, option = Alt, control = Super (Meta), shift = Shift.
namespace CarbonKeys {

inline constexpr int commandMask = 256;
inline constexpr int shiftMask = 512;
inline constexpr int optionMask = 2048;
inline constexpr int controlMask = 4096;

// Well-known codes.
inline constexpr int returnKey = 36;
inline constexpr int spaceKey = 49;
inline constexpr int escapeKey = 53;

// "A", "7", "Space", "Enter", "Escape", "F5", "Left", "[" ...; "Code <n>" for a code not in the
// table.
QString name(int keyCode);
// The X keysym (X11/keysymdef.h value) of the key, or nothing for a code not in the table.
std::optional<unsigned long> keysym(int keyCode);
// The Qt key of the key; keypad keys are reported with Qt::KeypadModifier.
std::optional<Qt::Key> qtKey(int keyCode);
bool isKeypad(int keyCode);

// The code of the key a Qt key event names. Keypad keys are told apart by Qt::KeypadModifier.
std::optional<int> carbonCodeForQtKey(int qtKey, Qt::KeyboardModifiers modifiers = {});
// The code of an X keysym: the symbol a key is known by in the layout (see KeyboardLayout), letters
// in either case.
std::optional<int> carbonCodeForKeysym(unsigned long keysym);

// Only the four modifiers count; Keypad and group-switch flags are ignored.
int carbonModifiers(Qt::KeyboardModifiers modifiers);
Qt::KeyboardModifiers qtModifiers(int carbonMask);

} // namespace CarbonKeys
