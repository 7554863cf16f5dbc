#pragma once

#include "models/SettingsKeys.h"
#include "models/SettingsStore.h"
#include "theme/ThemeManager.h"

#include <QAnimationDriver>
#include <QCoreApplication>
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

// How many pixels have a hue (their channels differ by more than a little): a colour emoji has
// hundreds, a black outline of one, in grey antialiasing, none.
inline int tintedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int spread =
                qMax(c.red(), qMax(c.green(), c.blue())) - qMin(c.red(), qMin(c.green(), c.blue()));
            count += spread > 24 ? 1 : 0;
        }
    }
    return count;
}

inline QImage screenshot(QWidget* widget) {
    QImage image = widget->grab().toImage();
    image.setDevicePixelRatio(1.0);
    return image;
}

// Qt's animation clock, moved only by the test, so that what runs on it (a spinner, a fade) moves
// only when the test says. Like Qt's own clock it counts from when the first animation started.
class StepClock : public QAnimationDriver {
public:
    static StepClock& installed() {
        static StepClock* clock = [] {
            auto* created = new StepClock;
            created->install();
            return created;
        }();
        return *clock;
    }
    qint64 elapsed() const override { return m_now - m_startedAt; }
    // Moves the clock on in frames of 16 ms, letting the views follow each one.
    void run(qint64 ms) {
        for (qint64 passed = 0; passed < ms; passed += 16) {
            m_now += 16;
            advance();
            QCoreApplication::processEvents();
        }
    }

protected:
    void start() override {
        m_startedAt = m_now;
        QAnimationDriver::start();
    }

private:
    qint64 m_now = 0;
    qint64 m_startedAt = 0;
};
