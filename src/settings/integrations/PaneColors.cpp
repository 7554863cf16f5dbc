#include "settings/integrations/PaneColors.h"

#include "settings/SettingsTheme.h"
#include "theme/ThemeManager.h"
#include "theme/ThemedControlFrame.h"

namespace PaneColors {

QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QColor foreground(qreal opacity) {
    return SettingsTheme::foreground(opacity);
}

QColor background(qreal opacity) {
    return SettingsTheme::background(opacity);
}

QColor accent(qreal opacity) {
    return SettingsTheme::accent(opacity);
}

QColor fieldTint() {
    return ThemeManager::shared().controlTint();
}

QColor hairline(qreal opacity) {
    return withOpacity(ThemedControlFrame::hairlineColor(), opacity);
}

bool isDarkBackground() {
    return background().lightnessF() < 0.5;
}

// The platform's system colours in their light and dark appearance variants.
QColor green(qreal opacity) {
    return withOpacity(isDarkBackground() ? QColor(0x30, 0xD1, 0x58) : QColor(0x1F, 0x9D, 0x45),
                       opacity);
}

QColor red(qreal opacity) {
    return withOpacity(isDarkBackground() ? QColor(0xFF, 0x45, 0x3A) : QColor(0xD7, 0x00, 0x15),
                       opacity);
}

QColor orange(qreal opacity) {
    return withOpacity(isDarkBackground() ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xC9, 0x34, 0x00),
                       opacity);
}

} // namespace PaneColors
