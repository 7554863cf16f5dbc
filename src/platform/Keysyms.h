#pragma once

#include <QString>
#include <QtGlobal>

// X key symbols (X11/keysymdef.h, X11/XF86keysym.h) as text: the character a symbol types and
// the name X gives it.
namespace Keysyms {

// X key symbols are 29-bit values; 0 is NoSymbol.
inline constexpr quint32 maxKeysym = 0x1fffffff;

// The character the symbol types, a dead key's accent for a dead key; 0 for none.
char32_t character(quint32 keysym);
// The symbol's X name ("Print", "Scroll_Lock", "XF86AudioMute"); empty for a symbol of no name.
QString name(quint32 keysym);
// Whether the symbol types a character of one script other than Latin (Cyrillic, Greek, Hebrew,
// Arabic, Thai, ...). Digits, punctuation and other characters that every script shares are not.
bool isOfAnotherScript(quint32 keysym);
// Whether the symbol switches the layout group (ISO_Next_Group, ISO_First_Group, Mode_switch and
// their kind): a key with it changes the layout instead of typing.
bool isGroupSwitch(quint32 keysym);
// Whether the symbol is a modifier (Shift, Ctrl, Alt, Super, AltGr and the other level keys, the
// locks) or a group switch: a key with it is held with others, never a shortcut's key itself.
bool isModifierOrGroupSwitch(quint32 keysym);

} // namespace Keysyms
