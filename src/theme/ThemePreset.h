#pragma once

#include <QString>

#include <array>
#include <optional>

// The colour presets. The raw value is also the name shown to the user and the text stored under
// "appearance_preset".
enum class ThemePreset {
    system,
    tovixdark,
    tovixwhite,
    custom,
    midnight,
    forest,
    ocean,
    cyberpunk,
    vaporwave,
    bubblegum,
    sunburst,
    limeSoda,
    inferno,
    aurora,
};

// Every preset in the order the settings list them.
inline constexpr std::array<ThemePreset, 14> allThemePresets{
    ThemePreset::system,    ThemePreset::tovixdark, ThemePreset::tovixwhite, ThemePreset::custom,
    ThemePreset::midnight,  ThemePreset::forest,    ThemePreset::ocean,      ThemePreset::cyberpunk,
    ThemePreset::vaporwave, ThemePreset::bubblegum, ThemePreset::sunburst,   ThemePreset::limeSoda,
    ThemePreset::inferno,   ThemePreset::aurora,
};

QString toString(ThemePreset preset);
// Exact, case-sensitive match of the whole display name; anything else gives no preset.
std::optional<ThemePreset> themePresetFromString(const QString& text);
