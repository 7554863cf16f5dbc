#pragma once

#include "theme/HoverButton.h"
#include "theme/ThemePreset.h"

// One selectable preset of the Appearance pane, drawn in that preset's own colours (its name in
// its text colour on its background, a dot of its accent colour, a check mark when chosen); only
// the outline follows the theme in force.
class UnifiedThemeRow : public HoverButton {
    Q_OBJECT
public:
    UnifiedThemeRow(ThemePreset preset, bool isSelected, QWidget* parent = nullptr);

    ThemePreset preset() const { return m_preset; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemePreset m_preset;
    bool m_selected;
};
