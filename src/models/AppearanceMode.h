#pragma once

#include <QString>

#include <array>
#include <optional>

// The window look: opaque or translucent backgrounds. Stored under "appearance_mode" as its raw
// value; readers take solid for any text that is not exactly a raw value.
enum class AppearanceMode { solid, glassy };

inline constexpr std::array<AppearanceMode, 2> allAppearanceModes{AppearanceMode::solid,
                                                                  AppearanceMode::glassy};

QString toString(AppearanceMode mode);
// Exact and case-sensitive: "glassy" is not a raw value.
std::optional<AppearanceMode> appearanceModeFromString(const QString& text);
