#include "settings/AppearanceSettingsView.h"

#include "models/SettingsKeys.h"
#include "models/SettingsStore.h"
#include "settings/CustomCircularPicker.h"
#include "settings/ThemedSlider.h"
#include "settings/UnifiedThemeRow.h"
#include "theme/LineDivider.h"
#include "theme/PlainButton.h"
#include "theme/ScrollArea.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"
#include "theme/ThemedLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The dividers of this pane: a separator line drawn at 60 %.
LineDivider* divider() {
    return new LineDivider(0.15 * 0.6);
}

QHBoxLayout* colorRow(const QString& title, CustomCircularPicker* picker) {
    auto* row = new QHBoxLayout;
    row->setSpacing(5);
    row->addWidget(ThemedLabel::foreground(title, Theme::font(11)));
    row->addStretch(1);
    row->addWidget(picker);
    return row;
}

CustomCircularPicker* picker() {
    return new CustomCircularPicker(false, QColor(255, 255, 255, 77), 24);
}

} // namespace

AppearanceSettingsView::AppearanceSettingsView(QWidget* parent) : QWidget(parent) {
    ThemeManager& theme = ThemeManager::shared();
    m_shownPreset = theme.preset();
    // Never shown: the theme's colours are loaded before the pane appears.
    m_background = picker();
    m_background->setSelection(Qt::black);
    m_foreground = picker();
    m_foreground->setSelection(Qt::white);
    m_accent = picker();
    m_accent->setSelection(QColor(0x00, 0x7A, 0xFF));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new ScrollArea(this);
    outer->addWidget(scroll);
    QVBoxLayout* column = scroll->contentLayout();
    column->setContentsMargins(0, 20, 12, 20);
    column->setSpacing(10);
    column->addLayout(buildPresetSection());
    column->addWidget(divider());
    column->addLayout(buildStyleModeSection());
    column->addWidget(divider());
    column->addStretch(1);
    column->addLayout(buildCustomColorsSection());
    column->addWidget(divider());
    column->addLayout(buildBorderRadiusSection());
    column->addStretch(1);
    column->addWidget(buildResetButton(), 0, Qt::AlignLeft);

    connect(&theme, &ThemeManager::presetChanged, this, &AppearanceSettingsView::presetChanged);
    connect(&theme, &ThemeManager::borderRadiusChanged, this,
            &AppearanceSettingsView::refreshRadius);
    connect(&theme, &ThemeManager::modeChanged, this, [this] {
        for (PlainButton* button : m_styleButtons)
            button->update();
    });
    syncColorsFromTheme();
}

QVBoxLayout* AppearanceSettingsView::buildPresetSection() {
    auto* section = new QVBoxLayout;
    section->setSpacing(12);
    section->addWidget(ThemedLabel::foreground(QStringLiteral("Theme"), Theme::title(24)));
    auto* presets = new QVBoxLayout;
    presets->setSpacing(8 - 6); // the rows keep 3 pixels each for their shadow
    const ThemePreset current = ThemeManager::shared().preset();
    for (const ThemePreset preset : allThemePresets) {
        auto* row = new UnifiedThemeRow(preset, preset == current);
        connect(row, &QAbstractButton::clicked, this, [this, preset] { selectPreset(preset); });
        presets->addWidget(row);
        m_rows.append(row);
    }
    section->addLayout(presets);
    return section;
}

QVBoxLayout* AppearanceSettingsView::buildStyleModeSection() {
    auto* section = new QVBoxLayout;
    section->setSpacing(8);
    section->addWidget(ThemedLabel::foreground(QStringLiteral("Style Mode"), Theme::font(13)));
    auto* modes = new QHBoxLayout;
    modes->setSpacing(8);
    QFont small = QApplication::font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    for (const AppearanceMode mode : allAppearanceModes) {
        auto* button = new PlainButton(toString(mode));
        button->setTextFont(small);
        button->setPadding(10, 5);
        button->setLook([mode](const PlainButton& b) {
            PlainButton::Look look;
            const bool chosen = ThemeManager::shared().mode() == mode;
            look.fill = chosen ? Theme::accent()
                               : (b.isHovered() ? Theme::foreground(0.06) : Qt::transparent);
            look.content = chosen ? Theme::onAccent() : Theme::foreground();
            look.radius = 4;
            return look;
        });
        connect(button, &QAbstractButton::clicked, this, [this, mode] { setStyleMode(mode); });
        modes->addWidget(button);
        m_styleButtons.append(button);
    }
    modes->addStretch(1);
    section->addLayout(modes);
    return section;
}

QVBoxLayout* AppearanceSettingsView::buildCustomColorsSection() {
    auto* section = new QVBoxLayout;
    section->setSpacing(16);
    section->addLayout(colorRow(QStringLiteral("Background Color"), m_background));
    auto* pair = new QHBoxLayout;
    pair->setSpacing(20);
    pair->addLayout(colorRow(QStringLiteral("Text Color"), m_foreground), 1);
    pair->addLayout(colorRow(QStringLiteral("Accent Color"), m_accent), 1);
    section->addLayout(pair);
    connect(m_background, &CustomCircularPicker::selectionChanged, this,
            &AppearanceSettingsView::applyCustomBackgroundColor);
    connect(m_foreground, &CustomCircularPicker::selectionChanged, this,
            &AppearanceSettingsView::applyCustomTextColor);
    connect(m_accent, &CustomCircularPicker::selectionChanged, this,
            &AppearanceSettingsView::applyCustomAccentColor);
    return section;
}

QVBoxLayout* AppearanceSettingsView::buildBorderRadiusSection() {
    auto* section = new QVBoxLayout;
    section->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(ThemedLabel::foreground(QStringLiteral("Border Radius"), Theme::font(13)));
    titleRow->addStretch(1);
    m_radiusValue = ThemedLabel::foreground({}, Theme::font(11), 0.6);
    titleRow->addWidget(m_radiusValue);
    section->addLayout(titleRow);
    m_radius = new ThemedSlider;
    m_radius->setRange(int(ThemeManager::minimumBorderRadius),
                       int(ThemeManager::maximumBorderRadius));
    m_radius->setAccessibleName(QStringLiteral("Border radius"));
    section->addWidget(m_radius);
    refreshRadius();
    connect(m_radius, &QSlider::valueChanged, this,
            [this](int value) { setBorderRadius(double(value)); });
    return section;
}

PlainButton* AppearanceSettingsView::buildResetButton() {
    m_reset = new PlainButton(QStringLiteral("Reset to Defaults"));
    m_reset->setSymbol(QStringLiteral("arrow.counterclockwise"), 11);
    m_reset->setTextFont(Theme::font(11));
    m_reset->setPadding(0, 4);
    m_reset->setSpacing(5);
    m_reset->setLook([](const PlainButton& b) {
        PlainButton::Look look;
        look.content = Theme::foreground(b.isHovered() ? 1.0 : 0.85);
        return look;
    });
    connect(m_reset, &QAbstractButton::clicked, this, &AppearanceSettingsView::resetToDefaults);
    return m_reset;
}

PlainButton* AppearanceSettingsView::styleButton(AppearanceMode mode) const {
    return m_styleButtons.value(mode == AppearanceMode::solid ? 0 : 1);
}

QString AppearanceSettingsView::radiusText(double radius) {
    // The stored radius lies within 0 … 30 (the theme pulls it in); keep the conversion safe.
    const double whole = std::isfinite(radius) ? std::trunc(qBound(-1e9, radius, 1e9)) : 0.0;
    return QString::asprintf("%lldpx", static_cast<long long>(whole));
}

void AppearanceSettingsView::refreshRadius() {
    const double radius = ThemeManager::shared().borderRadius();
    m_radiusValue->setText(radiusText(radius));
    const QSignalBlocker block(m_radius);
    m_radius->setValue(int(radius));
}

void AppearanceSettingsView::presetChanged() {
    // The theme announces its preset after every settings change; only a real change loads.
    const ThemePreset preset = ThemeManager::shared().preset();
    for (UnifiedThemeRow* row : m_rows)
        row->setSelected(row->preset() == preset);
    if (preset == m_shownPreset)
        return;
    m_shownPreset = preset;
    syncColorsFromTheme();
}

void AppearanceSettingsView::syncColorsFromTheme() {
    const ThemeManager& theme = ThemeManager::shared();
    m_isUpdatingFromPreset = true;
    m_background->setSelection(theme.backgroundColor(theme.preset()));
    m_foreground->setSelection(theme.foregroundColor(theme.preset()));
    m_accent->setSelection(theme.accentColor(theme.preset()));
    // Each load clears the flag on its own; the earliest clear wins.
    QTimer::singleShot(m_suppressionMs, this, [this] { m_isUpdatingFromPreset = false; });
}

void AppearanceSettingsView::selectPreset(ThemePreset preset) {
    SettingsStore::shared().setValue(SettingsKeys::appearancePreset, toString(preset));
    ThemeManager::shared().setPreset(preset);
}

void AppearanceSettingsView::setStyleMode(AppearanceMode mode) {
    SettingsStore::shared().setValue(SettingsKeys::appearanceMode, toString(mode));
    ThemeManager::shared().setMode(mode);
}

void AppearanceSettingsView::applyCustomBackgroundColor() {
    if (!m_isUpdatingFromPreset)
        ThemeManager::shared().setCustomBackgroundColor(m_background->selection());
}

void AppearanceSettingsView::applyCustomTextColor() {
    if (!m_isUpdatingFromPreset)
        ThemeManager::shared().setCustomForegroundColor(m_foreground->selection());
}

void AppearanceSettingsView::applyCustomAccentColor() {
    if (!m_isUpdatingFromPreset)
        ThemeManager::shared().setCustomAccentColor(m_accent->selection());
}

void AppearanceSettingsView::setBorderRadius(double radius) {
    SettingsStore::shared().setValue(SettingsKeys::appearanceBorderRadius, radius);
    ThemeManager::shared().setBorderRadius(radius);
}

void AppearanceSettingsView::resetToDefaults() {
    SettingsStore& store = SettingsStore::shared();
    store.setValue(SettingsKeys::appearanceAccentColor,
                   QString::fromLatin1(SettingsKeys::appearanceAccentColor.defaultValue));
    store.setValue(SettingsKeys::appearanceBorderRadius,
                   SettingsKeys::appearanceBorderRadius.defaultValue);
    ThemeManager::shared().reloadFromDefaults();
    syncColorsFromTheme();
}
