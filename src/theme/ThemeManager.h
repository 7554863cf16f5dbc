#pragma once

#include "models/AppearanceMode.h"
#include "models/SharedSettings.h"
#include "theme/ThemePreset.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>
#include <vector>

// The one source of the look of every window: appearance mode, colour preset, the three custom
// colours, the corner radius and the text font. It follows the appearance settings by itself: any
// settings change reloads them after a short debounce, and every reload announces every property
// so that all themed views repaint. Main thread only.
class ThemeManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(AppearanceMode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(ThemePreset preset READ preset WRITE setPreset NOTIFY presetChanged)
    Q_PROPERTY(QString backgroundColorHex READ backgroundColorHex NOTIFY backgroundColorHexChanged)
    Q_PROPERTY(QString foregroundColorHex READ foregroundColorHex NOTIFY foregroundColorHexChanged)
    Q_PROPERTY(QString accentColorHex READ accentColorHex NOTIFY accentColorHexChanged)
    Q_PROPERTY(
        double borderRadius READ borderRadius WRITE setBorderRadius NOTIFY borderRadiusChanged)
    Q_PROPERTY(QString fontName READ fontName CONSTANT)

public:
    enum class FontDesign { standard, monospaced };

    // The radius range the appearance settings offer; stored values outside it are pulled in.
    static constexpr double minimumBorderRadius = 0.0;
    static constexpr double maximumBorderRadius = 30.0;
    static constexpr int reloadDelayMs = 100;

    explicit ThemeManager(QObject* parent = nullptr);
    static ThemeManager& shared();

    AppearanceMode mode() const { return m_mode; }
    ThemePreset preset() const { return m_preset; }
    QString backgroundColorHex() const { return m_backgroundColorHex; }
    QString foregroundColorHex() const { return m_foregroundColorHex; }
    QString accentColorHex() const { return m_accentColorHex; }
    double borderRadius() const { return m_borderRadius; }
    QString fontName() const { return QStringLiteral("Selecta-Regular"); }

    // Assigned by the appearance settings right after they write the matching setting.
    void setMode(AppearanceMode mode);
    void setPreset(ThemePreset preset);
    void setBorderRadius(double radius);

    // Re-reads the six appearance settings and announces every property, changed or not.
    void reloadFromDefaults();

    // A preset's colours: its table row, the custom colours, or the desktop palette's. Aurora's
    // text is white on the desktop's window colour, or on its gradient's middle colour where the
    // desktop is too light for white text.
    QColor backgroundColor(ThemePreset preset) const;
    QColor foregroundColor(ThemePreset preset) const;
    QColor accentColor(ThemePreset preset) const;
    // Text and symbols on the preset's accent: white where it reads there at 4.5:1, else the
    // preset's darker colour (its text or its background) where that does, else black.
    QColor onAccentColor(ThemePreset preset) const;

    // What the current look shows behind the content of its windows, opaque: the preset's
    // background (in solid Aurora also its gradient) and, in glassy mode, that background as a
    // see-through window shows it over a white and over a black desktop.
    std::vector<QColor> windowBackdrops() const;
    // What the current look lays text on: the window backdrops and each of them under the fields'
    // tint.
    std::vector<QColor> backdrops() const;
    // The text colour at `opacity`, as secondary texts and symbols are dimmed, or at the least
    // opacity above it at which it stands `least` from every backdrop under `shade` (a tint that
    // a view lays there).
    QColor dimmedForegroundColor(qreal opacity, double least,
                                 const QColor& shade = Qt::transparent) const;
    // The accent for symbols drawn on the window: taken toward the text colour as far as it must
    // go to stand 3:1 from every window backdrop. Opaque.
    QColor accentSymbolColor() const;
    // The colour on the accent at `opacity`, or at the least opacity above it at which it stands
    // 4.5:1 from the accent.
    QColor dimmedOnAccentColor(qreal opacity) const;
    // `shade`, a tint that a view lays behind text, at its opacity, or at the greatest opacity
    // below it at which the text colour stands 4.5:1 on it over every window backdrop.
    QColor readableShadeColor(const QColor& shade) const;

    // What lies behind a window's content: a plain colour, or (Aurora, solid) a diagonal gradient.
    // Gradients are in object coordinates, so the brush fits whatever shape it fills.
    QBrush backgroundView() const;
    // The opacity of the glass overlay's background colour.
    static constexpr qreal glassTintOpacity = 0.3;
    // The tint laid over a translucent window; present only in glassy mode.
    std::optional<QLinearGradient> glassOverlayGradient() const;

    // The stored custom background at 10 % opacity, whatever the preset: the fill of the menus,
    // pickers and steppers.
    QColor controlTint() const;

    // Store a picked colour as hex text and switch to the Custom preset.
    void setCustomBackgroundColor(const QColor& color);
    void setCustomForegroundColor(const QColor& color);
    void setCustomAccentColor(const QColor& color);

    // Text font: "Selecta-Regular" at size (pixels) with the weight not applied; when that face is
    // not installed the system font with the weight. The monospaced design is the system fixed
    // font with the weight.
    static QFont font(qreal size, QFont::Weight weight = QFont::Normal,
                      FontDesign design = FontDesign::standard);
    // Titles of the settings panes and the onboarding window: "Kalice-Trial-Regular" when
    // installed, else the system font.
    static QFont titleFont(qreal size);

signals:
    void modeChanged();
    void presetChanged();
    void backgroundColorHexChanged();
    void foregroundColorHexChanged();
    void accentColorHexChanged();
    void borderRadiusChanged();
    // Any of the above, or the desktop palette behind the System colours, changed: repaint.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static double sanitizedRadius(double radius);
    // Everything a widget's look depends on, resolved (the System colours follow the desktop).
    QString lookFingerprint() const;
    void storeCustomColor(const StringSetting& setting, QString& hex,
                          void (ThemeManager::*announce)(), const QColor& color);

    AppearanceMode m_mode = AppearanceMode::solid;
    ThemePreset m_preset = ThemePreset::system;
    QString m_backgroundColorHex;
    QString m_foregroundColorHex;
    QString m_accentColorHex;
    double m_borderRadius = 12.0;
    QTimer m_reloadTimer;
    QString m_deliveredLook;
};
