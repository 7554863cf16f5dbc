#pragma once

#include "models/SettingsStore.h"

// Process-wide accessors for the settings several components share. Each is bound to one key and
// its default; reading yields the stored value or the default, assigning stores the value through
// SettingsStore (which emits changed).
template <typename Key, typename Value> class SharedSetting {
public:
    constexpr explicit SharedSetting(const Key& key) : m_key(key) {}

    QString key() const { return QString::fromLatin1(m_key.name); }
    Value value() const { return SettingsStore::shared().value(m_key); }
    void set(const Value& value) const { SettingsStore::shared().setValue(m_key, value); }
    operator Value() const { return value(); }
    const SharedSetting& operator=(const Value& v) const {
        set(v);
        return *this;
    }

private:
    Key m_key;
};

using BoolSetting = SharedSetting<BoolKey, bool>;
using IntSetting = SharedSetting<IntKey, qint64>;
using DoubleSetting = SharedSetting<DoubleKey, double>;
using StringSetting = SharedSetting<StringKey, QString>;

inline constexpr BoolSetting aiZeroDataRetentionSetting{SettingsKeys::aiZeroDataRetention};
inline constexpr StringSetting appearanceModeSetting{SettingsKeys::appearanceMode};
inline constexpr StringSetting appearancePresetSetting{SettingsKeys::appearancePreset};
inline constexpr StringSetting appearanceBackgroundColorSetting{
    SettingsKeys::appearanceBackgroundColor};
inline constexpr StringSetting appearanceForegroundColorSetting{
    SettingsKeys::appearanceForegroundColor};
inline constexpr StringSetting appearanceAccentColorSetting{SettingsKeys::appearanceAccentColor};
inline constexpr DoubleSetting appearanceBorderRadiusSetting{SettingsKeys::appearanceBorderRadius};
inline constexpr StringSetting browserCdpUrlSetting{SettingsKeys::browserCdpUrl};
inline constexpr StringSetting browserDetectedCdpUrlHashSetting{
    SettingsKeys::browserDetectedCdpUrlHash};
inline constexpr BoolSetting browserHeadlessSetting{SettingsKeys::browserHeadless};
inline constexpr IntSetting browserViewportWidthSetting{SettingsKeys::browserViewportWidth};
inline constexpr IntSetting browserViewportHeightSetting{SettingsKeys::browserViewportHeight};
inline constexpr BoolSetting browserUseDailyDriverSetting{SettingsKeys::browserUseDailyDriver};
inline constexpr StringSetting browserUserDataDirSetting{SettingsKeys::browserUserDataDir};
