#pragma once

#include <QColor>
#include <QString>

// Colours as hex text, the form in which custom colours are stored ("#1F1F1F").
namespace HexColor {

// Never fails: text that cannot be read gives opaque black. Leading and trailing characters that
// are not letters, digits or marks are dropped; the rest is read as RRGGBB (6 characters) or
// RRGGBBAA (8 characters), with an optional 0x prefix; characters after the hex digits are ignored
// for the number but count towards the length.
QColor fromHex(const QString& text);

// "#RRGGBB", or "#RRGGBBAA" with includeAlpha; upper-case digits. Red and alpha are rounded to the
// nearest of 0..255 (halves away from zero), green and blue are cut toward zero; the arithmetic is
// exact, so any colour read by fromHex formats back to the same text. An invalid colour gives
// "#000000".
QString toHex(const QColor& color, bool includeAlpha = false);

} // namespace HexColor
