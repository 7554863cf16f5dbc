#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

// The colours, radius and fonts the settings and account windows draw with: the current preset's
// three colours (with an opacity), the control tint and hairline, the signal colours, the theme
// radius, and the text fonts. Read at paint time, so every view follows the theme at once.
namespace SettingsTheme {

QColor foreground(qreal opacity = 1.0);
QColor background(qreal opacity = 1.0);
QColor accent(qreal opacity = 1.0);
// The stored custom background at 10 % opacity, whatever the preset (times `opacity`).
QColor fieldTint(qreal opacity = 1.0);
// The grey hairline around fields and rows: white level 0.25.
QColor hairline(qreal opacity = 1.0);
qreal radius();

// Whether the current preset's background is dark.
bool isDarkBackground();

enum class Signal { red, blue, green, orange, purple, gray };
// The desktop's usual signal colours, in their lighter variant on a dark background.
QColor signal(Signal which, qreal opacity = 1.0);
// The signal colour for text and small marks: on a light background red, green and orange take
// a deeper variant so that they stay readable; otherwise as signal().
QColor signalText(Signal which, qreal opacity = 1.0);
// The standard red and green in their light variant on every background: the close button,
// error texts, the over-limit usage bar, "Sent!".
QColor red();
QColor green();

// The colour with its opacity multiplied by `opacity`.
QColor faded(QColor color, qreal opacity);

// The palette of a text field inside a themed frame: transparent base, the text colour (faded
// while disabled), the placeholder at the given opacity and an accent-tinted selection.
QPalette inputPalette(QPalette palette, qreal placeholderOpacity);

// Text font ("Selecta-Regular" or the system font with the weight) and title font at a size.
QFont font(qreal size, QFont::Weight weight = QFont::Normal);
QFont monospaced(qreal size, QFont::Weight weight = QFont::Normal);
QFont title(qreal size);

} // namespace SettingsTheme
