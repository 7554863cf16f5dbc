#pragma once

#include "models/AppearanceMode.h"
#include "theme/ThemePreset.h"

#include <QColor>
#include <QList>
#include <QWidget>

class CustomCircularPicker;
class PlainButton;
class QVBoxLayout;
class ThemedLabel;
class ThemedSlider;
class UnifiedThemeRow;

// The Appearance pane: the colour preset, the solid or glassy style, three custom colours and the
// corner radius. Every choice is stored at once and handed to the theme, so all windows restyle
// immediately. Loading a preset's colours into the pickers is not a pick: picks seen while the
// pane loads colours (and for 100 ms after) are not applied.
class AppearanceSettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int suppressionMs = 100;

    explicit AppearanceSettingsView(QWidget* parent = nullptr);

    void syncColorsFromTheme();
    void selectPreset(ThemePreset preset);
    void setStyleMode(AppearanceMode mode);
    void applyCustomBackgroundColor();
    void applyCustomTextColor();
    void applyCustomAccentColor();
    void setBorderRadius(double radius);
    void resetToDefaults();

    bool isUpdatingFromPreset() const { return m_isUpdatingFromPreset; }
    // How long after a load picks are ignored (suppressionMs; tests stretch it).
    void setSuppressionInterval(int milliseconds) { m_suppressionMs = milliseconds; }
    QList<UnifiedThemeRow*> presetRows() const { return m_rows; }
    PlainButton* styleButton(AppearanceMode mode) const;
    CustomCircularPicker* backgroundPicker() const { return m_background; }
    CustomCircularPicker* textPicker() const { return m_foreground; }
    CustomCircularPicker* accentPicker() const { return m_accent; }
    ThemedSlider* radiusSlider() const { return m_radius; }
    ThemedLabel* radiusLabel() const { return m_radiusValue; }
    PlainButton* resetButton() const { return m_reset; }

    // "12px": the radius without its fraction.
    static QString radiusText(double radius);

private:
    QVBoxLayout* buildPresetSection();
    QVBoxLayout* buildStyleModeSection();
    QVBoxLayout* buildCustomColorsSection();
    QVBoxLayout* buildBorderRadiusSection();
    PlainButton* buildResetButton();
    void presetChanged();
    void refreshRadius();

    bool m_isUpdatingFromPreset = false;
    int m_suppressionMs = suppressionMs;
    ThemePreset m_shownPreset;
    QList<UnifiedThemeRow*> m_rows;
    QList<PlainButton*> m_styleButtons;
    CustomCircularPicker* m_background;
    CustomCircularPicker* m_foreground;
    CustomCircularPicker* m_accent;
    ThemedSlider* m_radius;
    ThemedLabel* m_radiusValue;
    PlainButton* m_reset;
};
