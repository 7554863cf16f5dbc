#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

// Every persistent setting: its key and its one default. Readers take defaults from here only, so
// no two places can disagree. Cloud provider API keys are not here: they live in the SecretStore.

struct BoolKey {
    const char* name;
    bool defaultValue;
};

struct IntKey {
    const char* name;
    qint64 defaultValue;
};

struct DoubleKey {
    const char* name;
    double defaultValue;
};

struct StringKey {
    const char* name;
    const char* defaultValue;
};

// A string setting without a default: absent means "not set".
struct OptionalStringKey {
    const char* name;
};

namespace SettingsKeys {

inline constexpr BoolKey isOnboardingCompleted{"isOnboardingCompleted", false};
inline constexpr OptionalStringKey lastVersion{"last_version"};
inline constexpr BoolKey launchAtLogin{"launch_at_login", false};
// When the last update check ended, in milliseconds since 1970 (UTC); 0 means never.
inline constexpr IntKey updateLastCheckTime{"update_last_check_time", 0};

inline constexpr StringKey aiDefaultModel{"ai_default_model", "Gemini 2.5 Flash"};
inline constexpr StringKey aiImageModel{"ai_image_model", "DALL-E 3"};
inline constexpr DoubleKey aiTemperature{"ai_temperature", 0.7};
inline constexpr IntKey aiMaxSteps{"ai_max_steps", 30};
inline constexpr StringKey aiSystemPrompt{"ai_system_prompt",
                                          "You are Tovix, a helpful AI assistant."};
inline constexpr BoolKey aiZeroDataRetention{"ai_zero_data_retention", true};

inline constexpr StringKey appearanceMode{"appearance_mode", "Solid"};
inline constexpr StringKey appearancePreset{"appearance_preset", "System"};
inline constexpr StringKey appearanceBackgroundColor{"appearance_bg_color", "#1F1F1F"};
inline constexpr StringKey appearanceForegroundColor{"appearance_fg_color", "#FFFFFF"};
inline constexpr StringKey appearanceAccentColor{"appearance_accent_color", "#666666"};
inline constexpr DoubleKey appearanceBorderRadius{"appearance_border_radius", 12.0};

inline constexpr StringKey browserCdpUrl{"browser_cdp_url", ""};
// The SHA-256 (hex) of the address Quick Detect stored as the CDP URL, which dies with its relay:
// it tells that address from one the user typed without keeping the secret twice.
inline constexpr StringKey browserDetectedCdpUrlHash{"browser_detected_cdp_url_sha256", ""};
inline constexpr BoolKey browserHeadless{"browser_headless", false};
inline constexpr IntKey browserViewportWidth{"browser_viewport_width", 1280};
inline constexpr IntKey browserViewportHeight{"browser_viewport_height", 720};
inline constexpr BoolKey browserUseDailyDriver{"browser_use_daily_driver", false};
inline constexpr StringKey browserUserDataDir{"browser_user_data_dir", ""};

inline constexpr BoolKey byokEnabled{"byok_enabled", false};

// Shortcuts: Carbon virtual key code and Carbon modifier mask.
inline constexpr IntKey shortcutQuickActionsCode{"shortcut_qa_code", 49};
inline constexpr IntKey shortcutQuickActionsMods{"shortcut_qa_mods", 2048};
inline constexpr IntKey shortcutFloatingChatCode{"shortcut_fc_code", 49};
inline constexpr IntKey shortcutFloatingChatMods{"shortcut_fc_mods", 2560};
inline constexpr IntKey shortcutHistoryCode{"shortcut_hp_code", 4};
inline constexpr IntKey shortcutHistoryMods{"shortcut_hp_mods", 2048};
inline constexpr IntKey shortcutChatSendCode{"shortcut_cs_code", 36};
inline constexpr IntKey shortcutChatSendMods{"shortcut_cs_mods", 0};
inline constexpr IntKey shortcutNewChatCode{"shortcut_nc_code", 36};
inline constexpr IntKey shortcutNewChatMods{"shortcut_nc_mods", 2048};

// Per-provider families. The name is the provider's display name lower-cased as a whole, spaces
// kept ("lm studio"). A cloud provider's API key is a secret: it is stored in the SecretStore under
// this name, never in the settings file. A local runtime's base URL and model name share the names
// but are plain settings without a default (AIProvider::savedKey and saveKey pick the store).
inline QString byokApiKey(QStringView providerName) {
    return QStringLiteral("byok_") + providerName.toString() + QStringLiteral("_api_key");
}
inline QString byokModel(QStringView providerName) {
    return QStringLiteral("byok_") + providerName.toString() + QStringLiteral("_model");
}

} // namespace SettingsKeys
