#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

// The colours and sizes the memories and quick-actions panes draw with, read from the theme's
// current preset each time: text, background and accent colours at an opacity, the theme radius,
// the faint field tint, the grey hairline and the platform-style signal colours.
namespace LibraryLook {

QColor text(qreal opacity = 1.0);
QColor background(qreal opacity = 1.0);
QColor accent(qreal opacity = 1.0);
double radius();
// The stored custom background at 10 % opacity, whatever the preset.
QColor fieldTint(qreal opacity = 1.0);
// A neutral grey of white level 0.25.
QColor hairline(qreal opacity = 1.0);

enum class Signal { red, blue, green, orange, purple, gray };
// The desktop's usual signal colours, in their lighter variant on a dark background.
QColor signal(Signal which, qreal opacity = 1.0);

// The palette of a text field inside a themed container: transparent base, the theme's text
// colour, the placeholder at the given opacity and an accent-tinted selection.
QPalette inputPalette(QPalette palette, qreal placeholderOpacity);

QFont font(qreal size, QFont::Weight weight = QFont::Normal);
QFont titleFont(qreal size);

} // namespace LibraryLook
