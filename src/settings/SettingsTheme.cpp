#include "settings/SettingsTheme.h"

#include "theme/ThemeManager.h"

namespace SettingsTheme {

QColor faded(QColor color, qreal opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QColor foreground(qreal opacity) {
    const ThemeManager& theme = ThemeManager::shared();
    return faded(theme.foregroundColor(theme.preset()), opacity);
}

QColor background(qreal opacity) {
    const ThemeManager& theme = ThemeManager::shared();
    return faded(theme.backgroundColor(theme.preset()), opacity);
}

QColor accent(qreal opacity) {
    const ThemeManager& theme = ThemeManager::shared();
    return faded(theme.accentColor(theme.preset()), opacity);
}

QColor red() {
    return QColor(0xFF, 0x3B, 0x30);
}

QColor green() {
    return QColor(0x34, 0xC7, 0x59);
}

qreal radius() {
    return ThemeManager::shared().borderRadius();
}

QFont font(qreal size, QFont::Weight weight) {
    return ThemeManager::font(size, weight);
}

QFont monospaced(qreal size, QFont::Weight weight) {
    return ThemeManager::font(size, weight, ThemeManager::FontDesign::monospaced);
}

QFont title(qreal size) {
    return ThemeManager::titleFont(size);
}

} // namespace SettingsTheme
