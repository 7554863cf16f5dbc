#pragma once

#include "models/SettingsKeys.h"
#include "models/SettingsStore.h"
#include "theme/ThemeManager.h"

#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

// Every theme test runs on its own settings file, never the user's.
inline void useTemporarySettings(const QTemporaryDir& dir) {
    SettingsStore::useFile(dir.filePath(QStringLiteral("settings.ini")));
}

// Back to the stored defaults, with the shared theme following at once.
inline void resetAppearance() {
    SettingsStore& store = SettingsStore::shared();
    for (const auto* key :
         {SettingsKeys::appearanceMode.name, SettingsKeys::appearancePreset.name,
          SettingsKeys::appearanceBackgroundColor.name,
          SettingsKeys::appearanceForegroundColor.name, SettingsKeys::appearanceAccentColor.name,
          SettingsKeys::appearanceBorderRadius.name})
        store.remove(QString::fromLatin1(key));
    ThemeManager::shared().reloadFromDefaults();
}

// A plain window of a known colour to host a control for a screenshot.
class Backdrop : public QWidget {
public:
    explicit Backdrop(const QColor& color) {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, color);
        setPalette(p);
    }
};

// Colour of an opaque backdrop with colour over it.
inline QColor blended(const QColor& backdrop, const QColor& over) {
    const qreal a = over.alphaF();
    return QColor::fromRgbF(over.redF() * a + backdrop.redF() * (1 - a),
                            over.greenF() * a + backdrop.greenF() * (1 - a),
                            over.blueF() * a + backdrop.blueF() * (1 - a));
}

// Within a few units per channel: antialiasing and rounding of alpha blending.
inline bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

inline QImage screenshot(QWidget* widget) {
    QImage image = widget->grab().toImage();
    image.setDevicePixelRatio(1.0);
    return image;
}
