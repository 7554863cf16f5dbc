#include "theme/ThemeManager.h"

#include "theme/ThemeChange.h"

#include "models/HexColor.h"
#include "models/SettingsKeys.h"
#include "models/SettingsStore.h"
#include "models/SharedSettings.h"
#include "theme/Contrast.h"
#include "theme/Theme.h"
#include "theme/ThemeDefinition.h"
#include "theme/WindowBackground.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>

#include <array>
#include <cmath>

namespace {

const ThemeDefinition* definition(ThemePreset preset) {
    for (const ThemeDefinition& row : ThemeDefinition::presets()) {
        if (row.id == preset)
            return &row;
    }
    return nullptr;
}

QPalette desktopPalette() {
    return QGuiApplication::palette();
}

// Aurora's diagonal gradient, from the top-left corner to the bottom-right one.
const std::array<QColor, 3>& auroraGradient() {
    static const std::array<QColor, 3> colors{HexColor::fromHex(QStringLiteral("#0F2027")),
                                              HexColor::fromHex(QStringLiteral("#203A43")),
                                              HexColor::fromHex(QStringLiteral("#2C5364"))};
    return colors;
}

// Aurora's text is white: the desktop's window colour carries it only where white reads well on
// it; on a light desktop its surfaces take the gradient's middle colour instead.
QColor auroraBackground(const QColor& desktopWindow) {
    return Contrast::firstReadable(Qt::white, {desktopWindow, auroraGradient()[1]});
}

// The thin strokes of small text and symbols seldom cover a whole pixel, and painting rounds each
// channel to 8 bits: a colour moved to stand at a ratio aims this much higher, so that its strokes
// as drawn still stand there.
constexpr double strokeAllowance = 1.12;

QColor opaque(QColor color) {
    color.setAlpha(255);
    return color;
}

std::optional<QString> installedFamily(std::initializer_list<const char*> names) {
    const QStringList families = QFontDatabase::families();
    for (const char* name : names) {
        const QString family = QString::fromLatin1(name);
        if (families.contains(family, Qt::CaseInsensitive))
            return family;
    }
    return std::nullopt;
}

QFont sized(QFont font, qreal size) {
    font.setPixelSize(qMax(1, qRound(size)));
    return font;
}

} // namespace

ThemeManager::ThemeManager(QObject* parent) : QObject(parent) {
    m_mode = appearanceModeFromString(appearanceModeSetting) == AppearanceMode::glassy
                 ? AppearanceMode::glassy
                 : AppearanceMode::solid;
    m_preset = themePresetFromString(appearancePresetSetting).value_or(ThemePreset::system);
    m_backgroundColorHex = appearanceBackgroundColorSetting;
    m_foregroundColorHex = appearanceForegroundColorSetting;
    m_accentColorHex = appearanceAccentColorSetting;
    m_borderRadius = sanitizedRadius(appearanceBorderRadiusSetting);

    // Any settings write (not only the appearance keys) reloads once the burst is over.
    m_reloadTimer.setSingleShot(true);
    m_reloadTimer.setInterval(reloadDelayMs);
    connect(&m_reloadTimer, &QTimer::timeout, this, &ThemeManager::reloadFromDefaults);
    connect(&SettingsStore::shared(), &SettingsStore::changed, this,
            [this] { m_reloadTimer.start(); });

    for (auto signal :
         {&ThemeManager::modeChanged, &ThemeManager::presetChanged,
          &ThemeManager::backgroundColorHexChanged, &ThemeManager::foregroundColorHexChanged,
          &ThemeManager::accentColorHexChanged, &ThemeManager::borderRadiusChanged})
        connect(this, signal, this, &ThemeManager::changed);
    // A reload announces all six properties, and any settings write reloads: the widgets hear of
    // it once, and only when the look did change.
    connect(this, &ThemeManager::changed, this, [this] {
        const QString look = lookFingerprint();
        if (look == m_deliveredLook)
            return;
        m_deliveredLook = look;
        ThemeChange::deliverToAllWidgets();
    });
    m_deliveredLook = lookFingerprint();

    // The System colours follow the desktop palette.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

ThemeManager& ThemeManager::shared() {
    static ThemeManager* instance = new ThemeManager();
    return *instance;
}

bool ThemeManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() &&
        event->type() == QEvent::ApplicationPaletteChange)
        emit changed();
    return QObject::eventFilter(watched, event);
}

double ThemeManager::sanitizedRadius(double radius) {
    if (!std::isfinite(radius))
        return SettingsKeys::appearanceBorderRadius.defaultValue;
    return std::clamp(radius, minimumBorderRadius, maximumBorderRadius);
}

void ThemeManager::setMode(AppearanceMode mode) {
    if (m_mode == mode)
        return;
    m_mode = mode;
    emit modeChanged();
}

void ThemeManager::setPreset(ThemePreset preset) {
    if (m_preset == preset)
        return;
    m_preset = preset;
    emit presetChanged();
}

void ThemeManager::setBorderRadius(double radius) {
    radius = sanitizedRadius(radius);
    if (m_borderRadius == radius)
        return;
    m_borderRadius = radius;
    emit borderRadiusChanged();
}

QString ThemeManager::lookFingerprint() const {
    return QStringList{QString::number(int(m_mode)),
                       QString::number(int(m_preset)),
                       backgroundColor(m_preset).name(QColor::HexArgb),
                       foregroundColor(m_preset).name(QColor::HexArgb),
                       accentColor(m_preset).name(QColor::HexArgb),
                       controlTint().name(QColor::HexArgb),
                       QString::number(m_borderRadius)}
        .join(u'|');
}

void ThemeManager::reloadFromDefaults() {
    m_mode = appearanceModeFromString(appearanceModeSetting) == AppearanceMode::glassy
                 ? AppearanceMode::glassy
                 : AppearanceMode::solid;
    emit modeChanged();
    m_preset = themePresetFromString(appearancePresetSetting).value_or(ThemePreset::system);
    emit presetChanged();
    m_backgroundColorHex = appearanceBackgroundColorSetting;
    emit backgroundColorHexChanged();
    m_foregroundColorHex = appearanceForegroundColorSetting;
    emit foregroundColorHexChanged();
    m_accentColorHex = appearanceAccentColorSetting;
    emit accentColorHexChanged();
    m_borderRadius = sanitizedRadius(appearanceBorderRadiusSetting);
    emit borderRadiusChanged();
}

QColor ThemeManager::backgroundColor(ThemePreset preset) const {
    if (const ThemeDefinition* row = definition(preset))
        return row->backgroundColor;
    if (preset == ThemePreset::custom)
        return HexColor::fromHex(m_backgroundColorHex);
    const QColor window = desktopPalette().color(QPalette::Active, QPalette::Window);
    return preset == ThemePreset::aurora ? auroraBackground(window) : window;
}

QColor ThemeManager::foregroundColor(ThemePreset preset) const {
    if (const ThemeDefinition* row = definition(preset))
        return row->foregroundColor;
    if (preset == ThemePreset::custom)
        return HexColor::fromHex(m_foregroundColorHex);
    if (preset == ThemePreset::aurora)
        return QColor(Qt::white);
    return desktopPalette().color(QPalette::Active, QPalette::WindowText);
}

QColor ThemeManager::accentColor(ThemePreset preset) const {
    if (const ThemeDefinition* row = definition(preset))
        return row->accentColor;
    if (preset == ThemePreset::custom)
        return HexColor::fromHex(m_accentColorHex);
    return desktopPalette().color(QPalette::Active, QPalette::Highlight);
}

QColor ThemeManager::onAccentColor(ThemePreset preset) const {
    QColor background = backgroundColor(preset);
    QColor foreground = foregroundColor(preset);
    background.setAlpha(255);
    foreground.setAlpha(255);
    const QColor dark =
        Contrast::luminance(foreground) < Contrast::luminance(background) ? foreground : background;
    // White or black always reads at 4.5:1 on one colour: black is the last resort.
    return Contrast::firstReadable(accentColor(preset),
                                   {QColor(Qt::white), dark, QColor(Qt::black)});
}

std::vector<QColor> ThemeManager::windowBackdrops() const {
    const QColor background = opaque(backgroundColor(m_preset));
    std::vector<QColor> windows{background};
    if (m_mode == AppearanceMode::solid && m_preset == ThemePreset::aurora)
        windows.insert(windows.end(), auroraGradient().begin(), auroraGradient().end());
    if (m_mode == AppearanceMode::glassy) {
        // Where a compositor blends the window, this much of the desktop shows through its
        // backdrop and tint (see WindowBackground::paint); the desktop may be of any colour.
        const qreal through = (1 - WindowBackground::glassOpacity) * (1 - glassTintOpacity);
        windows.push_back(Theme::mixed(background, Qt::white, through));
        windows.push_back(Theme::mixed(background, Qt::black, through));
    }
    return windows;
}

std::vector<QColor> ThemeManager::backdrops() const {
    const std::vector<QColor> windows = windowBackdrops();
    std::vector<QColor> surfaces = windows;
    // Fields lay their tint over the window.
    const QColor tint = controlTint();
    for (const QColor& window : windows)
        surfaces.push_back(Theme::mixed(window, opaque(tint), tint.alphaF()));
    return surfaces;
}

QColor ThemeManager::dimmedForegroundColor(qreal opacity, double least, const QColor& shade) const {
    const QColor foreground = opaque(foregroundColor(m_preset));
    std::vector<QColor> shaded = backdrops();
    for (QColor& backdrop : shaded)
        backdrop = Theme::mixed(backdrop, opaque(shade), shade.alphaF());
    return Theme::faded(foreground, Contrast::readableOpacity(foreground, opacity, shaded,
                                                              least * strokeAllowance));
}

QColor ThemeManager::accentSymbolColor() const {
    return Contrast::nearestReadable(opaque(accentColor(m_preset)),
                                     opaque(foregroundColor(m_preset)), windowBackdrops(),
                                     Contrast::discernible * strokeAllowance);
}

QColor ThemeManager::dimmedOnAccentColor(qreal opacity) const {
    const QColor onAccent = onAccentColor(m_preset);
    return Theme::faded(onAccent, Contrast::readableOpacity(onAccent, opacity,
                                                            {opaque(accentColor(m_preset))},
                                                            Contrast::readable * strokeAllowance));
}

QColor ThemeManager::readableShadeColor(const QColor& shade) const {
    return Theme::faded(opaque(shade),
                        Contrast::readableShadeOpacity(
                            opaque(foregroundColor(m_preset)), opaque(shade), shade.alphaF(),
                            windowBackdrops(), Contrast::readable * strokeAllowance));
}

QBrush ThemeManager::backgroundView() const {
    if (m_mode == AppearanceMode::solid && m_preset == ThemePreset::aurora) {
        QLinearGradient gradient(0, 0, 1, 1);
        gradient.setCoordinateMode(QGradient::ObjectMode);
        gradient.setColorAt(0.0, auroraGradient()[0]);
        gradient.setColorAt(0.5, auroraGradient()[1]);
        gradient.setColorAt(1.0, auroraGradient()[2]);
        return QBrush(gradient);
    }
    return QBrush(backgroundColor(m_preset));
}

std::optional<QLinearGradient> ThemeManager::glassOverlayGradient() const {
    if (m_mode != AppearanceMode::glassy)
        return std::nullopt;
    QColor tint = backgroundColor(m_preset);
    tint.setAlphaF(float(glassTintOpacity));
    QLinearGradient gradient(0, 0, 0, 1);
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0.0, tint);
    gradient.setColorAt(1.0, tint);
    return gradient;
}

QColor ThemeManager::controlTint() const {
    QColor tint = HexColor::fromHex(m_backgroundColorHex);
    tint.setAlphaF(0.1f);
    return tint;
}

void ThemeManager::storeCustomColor(const StringSetting& setting, QString& hex,
                                    void (ThemeManager::*announce)(), const QColor& color) {
    hex = HexColor::toHex(color);
    setting = hex;
    emit(this->*announce)();
    if (m_preset != ThemePreset::custom) {
        appearancePresetSetting = toString(ThemePreset::custom);
        setPreset(ThemePreset::custom);
    }
}

void ThemeManager::setCustomBackgroundColor(const QColor& color) {
    storeCustomColor(appearanceBackgroundColorSetting, m_backgroundColorHex,
                     &ThemeManager::backgroundColorHexChanged, color);
}

void ThemeManager::setCustomForegroundColor(const QColor& color) {
    storeCustomColor(appearanceForegroundColorSetting, m_foregroundColorHex,
                     &ThemeManager::foregroundColorHexChanged, color);
}

void ThemeManager::setCustomAccentColor(const QColor& color) {
    storeCustomColor(appearanceAccentColorSetting, m_accentColorHex,
                     &ThemeManager::accentColorHexChanged, color);
}

QFont ThemeManager::font(qreal size, QFont::Weight weight, FontDesign design) {
    if (design == FontDesign::monospaced) {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setWeight(weight);
        return sized(mono, size);
    }
    static const std::optional<QString> text = installedFamily({"Selecta-Regular", "Selecta"});
    if (text)
        return sized(QFont(*text), size);
    QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    system.setWeight(weight);
    return sized(system, size);
}

QFont ThemeManager::titleFont(qreal size) {
    static const std::optional<QString> title =
        installedFamily({"Kalice-Trial-Regular", "Kalice Trial", "Kalice-Trial", "Kalice"});
    if (title)
        return sized(QFont(*title), size);
    return sized(QFontDatabase::systemFont(QFontDatabase::GeneralFont), size);
}
