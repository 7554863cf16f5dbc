#include "theme/ThemePreset.h"

QString toString(ThemePreset preset) {
    switch (preset) {
    case ThemePreset::system:
        return QStringLiteral("System");
    case ThemePreset::tovixdark:
        return QStringLiteral("Tovix Dark");
    case ThemePreset::tovixwhite:
        return QStringLiteral("Tovix White");
    case ThemePreset::custom:
        return QStringLiteral("Custom");
    case ThemePreset::midnight:
        return QStringLiteral("Midnight");
    case ThemePreset::forest:
        return QStringLiteral("Forest");
    case ThemePreset::ocean:
        return QStringLiteral("Ocean");
    case ThemePreset::cyberpunk:
        return QStringLiteral("Cyberpunk");
    case ThemePreset::vaporwave:
        return QStringLiteral("Vaporwave");
    case ThemePreset::bubblegum:
        return QStringLiteral("Bubblegum");
    case ThemePreset::sunburst:
        return QStringLiteral("Sunburst");
    case ThemePreset::limeSoda:
        return QStringLiteral("Lime Soda");
    case ThemePreset::inferno:
        return QStringLiteral("Inferno");
    case ThemePreset::aurora:
        return QStringLiteral("Aurora");
    }
    return QString();
}

std::optional<ThemePreset> themePresetFromString(const QString& text) {
    for (ThemePreset preset : allThemePresets) {
        if (toString(preset) == text)
            return preset;
    }
    return std::nullopt;
}
