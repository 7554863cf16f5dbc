#pragma once

#include <QColor>

// The colours the integration settings draw with beyond the settings windows' own (SettingsTheme),
// read from the shared theme at the moment of
// drawing so that every view follows theme changes: the current preset's text, background and
// accent colours (optionally at an opacity), the field tint and the status colours.
namespace PaneColors {

QColor foreground(qreal opacity = 1.0);
QColor background(qreal opacity = 1.0);
QColor accent(qreal opacity = 1.0);
// The stored custom background at 10 % opacity, whatever the preset.
QColor fieldTint();
// The grey hairline around fields and rows.
QColor hairline(qreal opacity = 1.0);

// Whether the current preset's background is dark; the status colours pick their variant by it
// so that green, red and orange text stay readable on light and dark panes alike.
bool isDarkBackground();
QColor green(qreal opacity = 1.0);
QColor red(qreal opacity = 1.0);
QColor orange(qreal opacity = 1.0);

QColor withOpacity(QColor color, qreal opacity);

} // namespace PaneColors
