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

} // namespace Keysyms
