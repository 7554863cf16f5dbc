#pragma once

#include "theme/ThemePreset.h"

#include <QColor>
#include <QString>

#include <vector>

// One row of the fixed preset colour table. System, Custom and Aurora have no row: their colours
// come from the desktop palette or the user's custom colours (see ThemeManager).
struct ThemeDefinition {
    ThemePreset id;
    QString name;
    QColor backgroundColor;
    QColor foregroundColor;
    QColor accentColor;

    // The eleven rows, built once and never changed.
    static const std::vector<ThemeDefinition>& presets();
};
