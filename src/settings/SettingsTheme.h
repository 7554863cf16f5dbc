#pragma once

#include <QColor>
#include <QFont>

// The colours, radius and fonts the settings and account windows draw with: the current preset's
// three colours (with an opacity), the platform's red and green, the theme radius, and the text
// fonts. Read at paint time, so every view follows the theme at once.
namespace SettingsTheme {

QColor foreground(qreal opacity = 1.0);
QColor background(qreal opacity = 1.0);
QColor accent(qreal opacity = 1.0);
// The platform's standard red and green (error texts, the over-limit usage bar, "Sent!").
QColor red();
QColor green();
qreal radius();

// The colour with its opacity multiplied by `opacity`.
QColor faded(QColor color, qreal opacity);

// Text font ("Selecta-Regular" or the system font with the weight) and title font at a size.
QFont font(qreal size, QFont::Weight weight = QFont::Normal);
QFont monospaced(qreal size, QFont::Weight weight = QFont::Normal);
QFont title(qreal size);

} // namespace SettingsTheme
