#pragma once

// Every settings test runs on its own settings file, never the user's.

#include "models/SettingsStore.h"
#include "theme/ThemeManager.h"

#include <QTemporaryDir>

// Call first in initTestCase: every shared object reads the settings file from its first use.
inline void useSettingsFile(const QTemporaryDir& dir) {
    SettingsStore::useFile(dir.filePath(QStringLiteral("settings.ini")));
}

// Removes every stored key, with the theme following at once.
inline void clearSettings() {
    SettingsStore& store = SettingsStore::shared();
    for (const char* key :
         {"launch_at_login",          "ai_default_model",    "ai_image_model",
          "ai_temperature",           "ai_max_steps",        "ai_zero_data_retention",
          "ai_system_prompt",         "appearance_mode",     "appearance_preset",
          "appearance_bg_color",      "appearance_fg_color", "appearance_accent_color",
          "appearance_border_radius", "shortcut_qa_code",    "shortcut_qa_mods",
          "shortcut_fc_code",         "shortcut_fc_mods",    "shortcut_hp_code",
          "shortcut_hp_mods",         "shortcut_cs_code",    "shortcut_cs_mods",
          "shortcut_nc_code",         "shortcut_nc_mods",    "byok_enabled"})
        store.remove(QString::fromLatin1(key));
    ThemeManager::shared().reloadFromDefaults();
}
