#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>

// What every view draws with: the current preset's three colours (with an opacity), the control
// tint and hairline, the signal colours, the named radii, the text fonts and the symbol icons.
// Read at paint time; a theme change reaches every widget as one style-change event (see
// ThemeChange.h), so no view connects to ThemeManager itself.
namespace Theme {

QColor foreground(qreal opacity = 1.0);
QColor background(qreal opacity = 1.0);
QColor accent(qreal opacity = 1.0);
// Text and symbols drawn on the accent colour: white or the preset's dark colour, whichever reads
// there (see ThemeManager::onAccentColor).
QColor onAccent(qreal opacity = 1.0);
// Secondary text (dates, placeholders, hints): the text colour at `opacity`, but never fainter
// than reads at 4.5:1 on what the theme lays it on (see ThemeManager::backdrops).
QColor secondaryText(qreal opacity = 0.6);
// As secondaryText(), on the theme's backdrops under `shade`, a tint that a view lays there (the
// header of a code block).
QColor secondaryText(qreal opacity, const QColor& shade);
// A dimmed symbol: as secondaryText(), held at 3:1.
QColor secondarySymbol(qreal opacity = 0.6);
// The accent as the colour of symbols on the window (the chat's toolbar, the close and delete
// buttons): moved toward the text colour where it stands under 3:1 there.
QColor accentSymbol();
// A tint that a view lays behind text (the card of a code block): `shade` as deep as it is where
// the text colour reads at 4.5:1 on it, else lighter, just enough.
QColor readableShade(const QColor& shade);
// Secondary text on the accent (the selected history row's date): onAccent() at `opacity`, held
// at 4.5:1 on the accent.
QColor onAccentSecondary(qreal opacity = 0.8);
// The stored custom background at 10 % opacity, whatever the preset (times `opacity`).
QColor fieldTint(qreal opacity = 1.0);
// The grey hairline around fields and rows: white level 0.25.
QColor hairline(qreal opacity = 1.0);
// The theme's corner radius: windows, panels and cards.
qreal radius();
// The radius of the controls inside them (buttons, fields, rows): two thirds of radius().
qreal controlRadius();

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

// The colour with its opacity multiplied by `opacity`: the one way views fade a colour.
QColor faded(QColor color, qreal opacity);
// The colour `amount` of the way from `from` to `to` (0 gives `from`, 1 gives `to`), its opacity
// too.
QColor mixed(const QColor& from, const QColor& to, qreal amount);

// The palette of a text field inside a themed frame: transparent base, the text colour (faded
// while disabled), the placeholder as secondary text at the given opacity and an accent-tinted
// selection.
QPalette inputPalette(QPalette palette, qreal placeholderOpacity);

// Text font ("Selecta-Regular" or the system font with the weight) and title font at a size.
QFont font(qreal size, QFont::Weight weight = QFont::Normal);
QFont monospaced(qreal size, QFont::Weight weight = QFont::Normal);
QFont title(qreal size);
// The colour emoji font at a size, with the text font behind it for the characters it lacks; the
// text font alone where no colour emoji font is installed. For texts that are emoji only: it also
// has (grey, widely spaced) digits, "#", "*" and "©".
QFont emoji(qreal size);
// For a short text that may be an emoji (an icon, a first letter): emoji() when it holds a
// character beyond ASCII that the colour emoji font has, else the text font. The desktop's
// usual text font has black outlines of many emoji, and Qt would take those first.
QFont fontFor(const QString& text, qreal size, QFont::Weight weight = QFont::Normal);
// `text` as rich text whose emoji ask the colour emoji font, for texts that Qt lays out with the
// desktop's font (tool tips); the plain text, escaped, where no colour emoji font is installed.
QString withColourEmoji(const QString& text);

// A symbol icon by its system-symbol name, in a colour (cached: views ask for the same few).
QIcon symbol(const QString& name, const QColor& color, int size = 12);

} // namespace Theme
