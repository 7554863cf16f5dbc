#include "ThemeTestSupport.h"

#include "models/HexColor.h"
#include "models/SettingsKeys.h"
#include "models/SettingsStore.h"
#include "theme/Contrast.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <limits>

class ThemeManagerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void defaults();
    void storedSettings_data();
    void storedSettings();
    void radiusIsKeptInRange_data();
    void radiusIsKeptInRange();
    void customColourSwitchesToCustomPreset();
    void customColourWhileCustomWritesOnlyTheColour();
    void malformedCustomColourGivesBlack();
    void burstOfWritesReloadsOnce();
    void rowlessPresets();
    void auroraKeepsItsWhiteTextReadable_data();
    void auroraKeepsItsWhiteTextReadable();
    void textOnTheAccentReads_data();
    void textOnTheAccentReads();
    void dimmedColoursStillRead_data();
    void dimmedColoursStillRead();
    void dimmingIsKeptWhereItReads_data();
    void dimmingIsKeptWhereItReads();
    void systemColoursFollowTheDesktopPalette();
    void windowBackgroundByMode();
    void fonts();
    void aThemeChangeReachesEveryWidget();

private:
    QTemporaryDir m_dir;
};

void ThemeManagerTest::initTestCase() {
    QVERIFY(m_dir.isValid());
    useTemporarySettings(m_dir);
}

void ThemeManagerTest::init() {
    resetAppearance();
}

void ThemeManagerTest::defaults() {
    const ThemeManager& theme = ThemeManager::shared();
    QCOMPARE(toString(theme.mode()), toString(AppearanceMode::solid));
    QCOMPARE(toString(theme.preset()), toString(ThemePreset::system));
    QCOMPARE(theme.backgroundColorHex(), QStringLiteral("#1F1F1F"));
    QCOMPARE(theme.foregroundColorHex(), QStringLiteral("#FFFFFF"));
    QCOMPARE(theme.accentColorHex(), QStringLiteral("#666666"));
    QCOMPARE(theme.borderRadius(), 12.0);
    QCOMPARE(theme.fontName(), QStringLiteral("Selecta-Regular"));
}

void ThemeManagerTest::storedSettings_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("preset");
    QTest::addColumn<AppearanceMode>("expectedMode");
    QTest::addColumn<ThemePreset>("expectedPreset");
    QTest::newRow("glassy ocean") << "Glassy"
                                  << "Ocean" << AppearanceMode::glassy << ThemePreset::ocean;
    QTest::newRow("lower-case mode")
        << "glassy"
        << "Lime Soda" << AppearanceMode::solid << ThemePreset::limeSoda;
    QTest::newRow("unknown preset") << "Solid"
                                    << "Solarized" << AppearanceMode::solid << ThemePreset::system;
    QTest::newRow("empty texts") << ""
                                 << "" << AppearanceMode::solid << ThemePreset::system;
}

void ThemeManagerTest::storedSettings() {
    QFETCH(QString, mode);
    QFETCH(QString, preset);
    QFETCH(AppearanceMode, expectedMode);
    QFETCH(ThemePreset, expectedPreset);
    SettingsStore::shared().setValue(SettingsKeys::appearanceMode, mode);
    SettingsStore::shared().setValue(SettingsKeys::appearancePreset, preset);
    ThemeManager& theme = ThemeManager::shared();
    theme.reloadFromDefaults();
    QCOMPARE(toString(theme.mode()), toString(expectedMode));
    QCOMPARE(toString(theme.preset()), toString(expectedPreset));
    // A text that is no preset stays as stored until something writes it.
    QCOMPARE(SettingsStore::shared().value(SettingsKeys::appearancePreset), preset);
}

void ThemeManagerTest::radiusIsKeptInRange_data() {
    QTest::addColumn<double>("stored");
    QTest::addColumn<double>("expected");
    QTest::newRow("inside") << 20.0 << 20.0;
    QTest::newRow("zero") << 0.0 << 0.0;
    QTest::newRow("negative") << -5.0 << 0.0;
    QTest::newRow("too large") << 1000.0 << 30.0;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 12.0;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 12.0;
    QTest::newRow("minus infinite") << -std::numeric_limits<double>::infinity() << 12.0;
}

void ThemeManagerTest::radiusIsKeptInRange() {
    QFETCH(double, stored);
    QFETCH(double, expected);
    ThemeManager& theme = ThemeManager::shared();
    SettingsStore::shared().setValue(SettingsKeys::appearanceBorderRadius, stored);
    theme.reloadFromDefaults();
    QCOMPARE(theme.borderRadius(), expected);

    theme.setBorderRadius(7.0);
    theme.setBorderRadius(stored);
    QCOMPARE(theme.borderRadius(), expected);
}

void ThemeManagerTest::customColourSwitchesToCustomPreset() {
    SettingsStore& store = SettingsStore::shared();
    store.setValue(SettingsKeys::appearancePreset, QStringLiteral("Midnight"));
    ThemeManager& theme = ThemeManager::shared();
    theme.reloadFromDefaults();
    QCOMPARE(toString(theme.preset()), toString(ThemePreset::midnight));
    QCOMPARE(theme.accentColor(theme.preset()).rgb(), QColor(0x6B, 0x72, 0x80).rgb());

    QSignalSpy presetSpy(&theme, &ThemeManager::presetChanged);
    theme.setCustomAccentColor(QColor(0x12, 0x34, 0x56));
    QCOMPARE(store.value(SettingsKeys::appearanceAccentColor), QStringLiteral("#123456"));
    QCOMPARE(store.value(SettingsKeys::appearancePreset), QStringLiteral("Custom"));
    QCOMPARE(toString(theme.preset()), toString(ThemePreset::custom));
    QCOMPARE(presetSpy.count(), 1);
    // All three colours now come from the custom hexes, the two untouched ones included.
    QCOMPARE(theme.backgroundColor(theme.preset()).rgb(), QColor(0x1F, 0x1F, 0x1F).rgb());
    QCOMPARE(theme.foregroundColor(theme.preset()).rgb(), QColor(Qt::white).rgb());
    QCOMPARE(theme.accentColor(theme.preset()).rgb(), QColor(0x12, 0x34, 0x56).rgb());
    // A grey picked by the user survives the trip through the stored text.
    theme.setCustomBackgroundColor(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    QCOMPARE(theme.backgroundColorHex(), HexColor::toHex(QColor::fromRgbF(0.5f, 0.5f, 0.5f)));
}

void ThemeManagerTest::customColourWhileCustomWritesOnlyTheColour() {
    SettingsStore& store = SettingsStore::shared();
    store.setValue(SettingsKeys::appearancePreset, QStringLiteral("Custom"));
    ThemeManager& theme = ThemeManager::shared();
    theme.reloadFromDefaults();
    QSignalSpy writes(&store, &SettingsStore::changed);
    theme.setCustomForegroundColor(QColor(0xAB, 0xCD, 0xEF));
    QCOMPARE(writes.count(), 1);
    QCOMPARE(writes.at(0).at(0).toString(), QStringLiteral("appearance_fg_color"));
    QCOMPARE(theme.foregroundColor(ThemePreset::custom).rgb(), QColor(0xAB, 0xCD, 0xEF).rgb());
}

void ThemeManagerTest::malformedCustomColourGivesBlack() {
    SettingsStore& store = SettingsStore::shared();
    store.setValue(SettingsKeys::appearancePreset, QStringLiteral("Custom"));
    store.setValue(SettingsKeys::appearanceBackgroundColor, QStringLiteral("not a colour"));
    store.setValue(SettingsKeys::appearanceAccentColor, QStringLiteral("#12345"));
    ThemeManager& theme = ThemeManager::shared();
    theme.reloadFromDefaults();
    QCOMPARE(theme.backgroundColorHex(), QStringLiteral("not a colour"));
    QCOMPARE(theme.backgroundColor(ThemePreset::custom), QColor(Qt::black));
    QCOMPARE(theme.accentColor(ThemePreset::custom), QColor(Qt::black));
    QCOMPARE(theme.controlTint().rgb(), QColor(Qt::black).rgb());
    QVERIFY(qAbs(theme.controlTint().alphaF() - 0.1f) < 0.001f);
}

void ThemeManagerTest::burstOfWritesReloadsOnce() {
    ThemeManager theme;
    QSignalSpy modeSpy(&theme, &ThemeManager::modeChanged);
    QSignalSpy radiusSpy(&theme, &ThemeManager::borderRadiusChanged);
    SettingsStore& store = SettingsStore::shared();
    store.setValue(SettingsKeys::appearanceMode, QStringLiteral("Glassy"));
    store.setValue(SettingsKeys::appearancePreset, QStringLiteral("Ocean"));
    store.setValue(SettingsKeys::appearanceBorderRadius, 20.0);
    QCOMPARE(toString(theme.mode()),
             toString(AppearanceMode::solid)); // not before the burst is over

    QVERIFY(modeSpy.wait(Patience::eventMs));
    QCOMPARE(toString(theme.mode()), toString(AppearanceMode::glassy));
    QCOMPARE(toString(theme.preset()), toString(ThemePreset::ocean));
    QCOMPARE(theme.borderRadius(), 20.0);

    // A write of any other key reloads too, and announces even unchanged values. The count of
    // two proves that the burst above gave exactly one reload.
    store.setValue(SettingsKeys::shortcutQuickActionsCode, 12);
    QVERIFY(modeSpy.wait(Patience::eventMs));
    QCOMPARE(modeSpy.count(), 2);
    QCOMPARE(radiusSpy.count(), 2);
}

void ThemeManagerTest::rowlessPresets() {
    const ThemeManager& theme = ThemeManager::shared();
    const QPalette palette = QGuiApplication::palette();
    QCOMPARE(theme.backgroundColor(ThemePreset::system), palette.color(QPalette::Window));
    QCOMPARE(theme.foregroundColor(ThemePreset::system), palette.color(QPalette::WindowText));
    QCOMPARE(theme.accentColor(ThemePreset::system), palette.color(QPalette::Highlight));
    QCOMPARE(theme.foregroundColor(ThemePreset::aurora), QColor(Qt::white));
    QCOMPARE(theme.accentColor(ThemePreset::aurora), palette.color(QPalette::Highlight));
}

// Aurora's text is always white: a dark desktop window colour carries it, a light one (or one
// too pale for white) gives way to the middle colour of Aurora's gradient.
void ThemeManagerTest::auroraKeepsItsWhiteTextReadable_data() {
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QColor>("background");
    const QColor middle(0x20, 0x3A, 0x43);
    QTest::newRow("dark desktop") << QColor(0x2B, 0x2D, 0x31) << QColor(0x2B, 0x2D, 0x31);
    QTest::newRow("black desktop") << QColor(Qt::black) << QColor(Qt::black);
    QTest::newRow("light desktop") << QColor(0xEF, 0xEF, 0xEF) << middle;
    QTest::newRow("white desktop") << QColor(Qt::white) << middle;
    // Grey reads poorly under white (under 4.5:1).
    QTest::newRow("mid grey desktop") << QColor(0x80, 0x80, 0x80) << middle;
    QTest::newRow("pale blue desktop") << QColor(0x9C, 0xC3, 0xE6) << middle;
}

void ThemeManagerTest::auroraKeepsItsWhiteTextReadable() {
    QFETCH(QColor, window);
    QFETCH(QColor, background);
    ThemeManager& theme = ThemeManager::shared();
    const QPalette original = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(original); });
    QPalette desktop = original;
    desktop.setColor(QPalette::Window, window);
    QApplication::setPalette(desktop);
    QCOMPARE(theme.backgroundColor(ThemePreset::aurora), background);
    QCOMPARE(theme.foregroundColor(ThemePreset::aurora), QColor(Qt::white));
    // The System preset keeps the desktop's colour whatever it is.
    QCOMPARE(theme.backgroundColor(ThemePreset::system), window);
    // Glassy windows are a plain fill of it; solid ones keep the gradient.
    theme.setPreset(ThemePreset::aurora);
    theme.setMode(AppearanceMode::glassy);
    QCOMPARE(theme.backgroundView().color(), background);
    theme.setMode(AppearanceMode::solid);
    QVERIFY(theme.backgroundView().gradient());
}

// Text on the accent is white where white reads there at 4.5:1, else the preset's darker colour
// where that does, else black; its secondary text (the history's date line, at 0.8) reads at
// 4.5:1 too.
void ThemeManagerTest::textOnTheAccentReads_data() {
    QTest::addColumn<ThemePreset>("preset");
    // The desktop's window, text and selection colours; the test palette's where invalid.
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QColor>("windowText");
    QTest::addColumn<QColor>("highlight");
    // The stored custom accent; the default where empty.
    QTest::addColumn<QString>("customAccent");
    QTest::addColumn<QColor>("text");
    const QColor white(Qt::white), black(Qt::black), none;
    const QColor light(0xEF, 0xEF, 0xEF), darkWindow(0x2B, 0x2D, 0x31);
    const QColor lightBlue(0x30, 0x8C, 0xC6), darkBlue(0x3D, 0x8B, 0xFD);
    const QString stored;
    const auto row = [&](const char* name, ThemePreset preset, QColor text) {
        QTest::newRow(name) << preset << none << none << none << stored << text;
    };
    row("Midnight: white", ThemePreset::midnight, white);
    row("Tovix Dark: its background", ThemePreset::tovixdark, QColor(0x0E, 0x0E, 0x0E));
    row("Tovix White: its text", ThemePreset::tovixwhite, black);
    row("Forest: its background", ThemePreset::forest, QColor(0x0F, 0x24, 0x19));
    row("Ocean: its background", ThemePreset::ocean, QColor(0x02, 0x06, 0x17));
    row("Cyberpunk: its background", ThemePreset::cyberpunk, QColor(0x0A, 0x00, 0x1F));
    row("Vaporwave: its background", ThemePreset::vaporwave, QColor(0x1B, 0x00, 0x36));
    // Their dark text stands under 4.5:1 from the accent.
    row("Bubblegum: black", ThemePreset::bubblegum, black);
    row("Sunburst: black", ThemePreset::sunburst, black);
    row("Lime Soda: black", ThemePreset::limeSoda, black);
    row("Inferno: its background", ThemePreset::inferno, QColor(0x1C, 0x02, 0x02));
    QTest::newRow("System, light desktop: its text")
        << ThemePreset::system << light << black << lightBlue << stored << black;
    QTest::newRow("System, dark desktop: black")
        << ThemePreset::system << darkWindow << QColor(0xE8, 0xE8, 0xEA) << darkBlue << stored
        << black;
    QTest::newRow("System, dark selection: white")
        << ThemePreset::system << darkWindow << QColor(0xE8, 0xE8, 0xEA) << QColor(0x1A, 0x4D, 0x99)
        << stored << white;
    QTest::newRow("Aurora, light desktop: black")
        << ThemePreset::aurora << light << black << lightBlue << stored << black;
    QTest::newRow("Aurora, dark desktop: black")
        << ThemePreset::aurora << darkWindow << QColor(0xE8, 0xE8, 0xEA) << darkBlue << stored
        << black;
    QTest::newRow("Custom, stored defaults: white")
        << ThemePreset::custom << none << none << none << stored << white;
    QTest::newRow("Custom, pale accent: its background")
        << ThemePreset::custom << none << none << none << QStringLiteral("#A0E0FF")
        << QColor(0x1F, 0x1F, 0x1F);
    // White just misses 4.5:1 and the dark background reads worse still.
    QTest::newRow("Custom, mid grey accent: black")
        << ThemePreset::custom << none << none << none << QStringLiteral("#777777") << black;
}

void ThemeManagerTest::textOnTheAccentReads() {
    QFETCH(ThemePreset, preset);
    QFETCH(QColor, window);
    QFETCH(QColor, windowText);
    QFETCH(QColor, highlight);
    QFETCH(QString, customAccent);
    QFETCH(QColor, text);
    ThemeManager& theme = ThemeManager::shared();
    const QPalette original = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(original); });
    if (window.isValid()) {
        QPalette desktop = original;
        desktop.setColor(QPalette::Window, window);
        desktop.setColor(QPalette::WindowText, windowText);
        desktop.setColor(QPalette::Highlight, highlight);
        QApplication::setPalette(desktop);
    }
    if (!customAccent.isEmpty()) {
        SettingsStore::shared().setValue(SettingsKeys::appearanceAccentColor, customAccent);
        theme.reloadFromDefaults();
    }
    theme.setPreset(preset);
    const QColor accent = theme.accentColor(preset);
    QCOMPARE(theme.onAccentColor(preset), text);
    QCOMPARE(Theme::onAccent(), text);
    QVERIFY2(Contrast::ratio(text, accent) >= 4.5,
             qPrintable(QString::number(Contrast::ratio(text, accent))));
    const QColor date = blended(accent, Theme::onAccentSecondary(0.8));
    QVERIFY2(Contrast::ratio(date, accent) >= Contrast::readable,
             qPrintable(QString::number(Contrast::ratio(date, accent))));
}

namespace {

// The desktop palettes of the gallery: the Fusion style's light one and a dark one.
QPalette desktopPalette(bool dark) {
    QPalette palette = QApplication::palette();
    if (dark) {
        palette.setColor(QPalette::Window, QColor(0x2B, 0x2D, 0x31));
        palette.setColor(QPalette::WindowText, QColor(0xE8, 0xE8, 0xEA));
        palette.setColor(QPalette::Highlight, QColor(0x3D, 0x8B, 0xFD));
    } else {
        palette.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
        palette.setColor(QPalette::WindowText, QColor(Qt::black));
        palette.setColor(QPalette::Highlight, QColor(0x30, 0x8C, 0xC6));
    }
    return palette;
}

// The least contrast `color` (laid over each of `backdrops`) stands from them.
double leastRatio(const QColor& color, const std::vector<QColor>& backdrops) {
    double least = std::numeric_limits<double>::max();
    for (const QColor& backdrop : backdrops)
        least = std::min(least, Contrast::ratio(blended(backdrop, color), backdrop));
    return least;
}

} // namespace

// Dimmed texts and symbols, the accent's symbols and the secondary text on the accent read on
// whatever the look lays them on (the background, a see-through glassy window over any desktop,
// a field), in every preset, mode and desktop palette: text at 4.5:1, symbols at 3:1.
void ThemeManagerTest::dimmedColoursStillRead_data() {
    QTest::addColumn<ThemePreset>("preset");
    QTest::addColumn<AppearanceMode>("mode");
    QTest::addColumn<bool>("darkDesktop");
    for (const bool dark : {false, true}) {
        for (ThemePreset preset : allThemePresets) {
            for (AppearanceMode mode : {AppearanceMode::solid, AppearanceMode::glassy})
                QTest::addRow("%s, %s, %s desktop", qPrintable(toString(preset)),
                              qPrintable(toString(mode)), dark ? "dark" : "light")
                    << preset << mode << dark;
        }
    }
}

void ThemeManagerTest::dimmedColoursStillRead() {
    QFETCH(ThemePreset, preset);
    QFETCH(AppearanceMode, mode);
    QFETCH(bool, darkDesktop);
    ThemeManager& theme = ThemeManager::shared();
    const QPalette original = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(original); });
    QApplication::setPalette(desktopPalette(darkDesktop));
    theme.setPreset(preset);
    theme.setMode(mode);
    const std::vector<QColor> backdrops = theme.backdrops();
    // The background (with Aurora's gradient, solid), glassy also over a white and a black
    // desktop, and each of them under a field.
    const std::size_t windows = mode == AppearanceMode::glassy  ? 3
                                : preset == ThemePreset::aurora ? 4
                                                                : 1;
    QCOMPARE(theme.windowBackdrops().size(), windows);
    QCOMPARE(backdrops.size(), 2 * windows);
    QStringList faults;
    const auto expect = [&](const char* what, const QColor& color, const std::vector<QColor>& on,
                            double least) {
        const double ratio = leastRatio(color, on);
        if (ratio < least)
            faults << QStringLiteral("%1 %2 at %3:1")
                          .arg(QLatin1String(what), color.name(QColor::HexArgb))
                          .arg(ratio, 0, 'f', 2);
    };
    for (const qreal opacity : {0.6, 0.42})
        expect("secondary text", Theme::secondaryText(opacity), backdrops, Contrast::readable);
    for (const qreal opacity : {0.6, 0.5, 0.3})
        expect("secondary symbol", Theme::secondarySymbol(opacity), backdrops,
               Contrast::discernible);
    expect("accent symbol", Theme::accentSymbol(), theme.windowBackdrops(), Contrast::discernible);
    expect("secondary text on the accent", Theme::onAccentSecondary(0.8), {Theme::accent()},
           Contrast::readable);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
}

// The dimming the design asks for stays where it reads; where it does not, the colour moves only
// as far as it must: it then stands just above the ratio it needs.
void ThemeManagerTest::dimmingIsKeptWhereItReads_data() {
    QTest::addColumn<ThemePreset>("preset");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QColor>("plain");
    QTest::addColumn<bool>("kept");
    const auto row = [](const char* name, ThemePreset preset, const char* role, QColor plain,
                        bool kept) {
        QTest::newRow(name) << preset << QString::fromLatin1(role) << plain << kept;
    };
    // Light text at 60 % on a near-black background reads at 4.5:1 already.
    row("Midnight date", ThemePreset::midnight, "secondaryText",
        Theme::faded(QColor(0xE5, 0xE7, 0xEB), 0.6), true);
    row("Tovix Dark accent", ThemePreset::tovixdark, "accentSymbol", QColor(0xAC, 0xA4, 0xFF),
        true);
    // The pale lavender stands about 2.2:1 on white; the green 2.1:1 on mint.
    row("Tovix White accent", ThemePreset::tovixwhite, "accentSymbol", QColor(0xAC, 0xA4, 0xFF),
        false);
    row("Lime Soda accent", ThemePreset::limeSoda, "accentSymbol", QColor(0x22, 0xC5, 0x5E), false);
    // Black at 40 % on white stands 2.8:1.
    row("Tovix White faint text", ThemePreset::tovixwhite, "secondaryText40",
        Theme::faded(QColor(Qt::black), 0.4), false);
}

void ThemeManagerTest::dimmingIsKeptWhereItReads() {
    QFETCH(ThemePreset, preset);
    QFETCH(QString, role);
    QFETCH(QColor, plain);
    QFETCH(bool, kept);
    ThemeManager& theme = ThemeManager::shared();
    theme.setPreset(preset);
    theme.setMode(AppearanceMode::solid);
    const bool symbol = role == QLatin1String("accentSymbol");
    const QColor color = symbol                                   ? Theme::accentSymbol()
                         : role == QLatin1String("secondaryText") ? Theme::secondaryText(0.6)
                                                                  : Theme::secondaryText(0.4);
    if (kept) {
        QCOMPARE(color, plain);
        return;
    }
    QVERIFY(color != plain);
    const double least = symbol ? Contrast::discernible : Contrast::readable;
    const double ratio = leastRatio(color, symbol ? theme.windowBackdrops() : theme.backdrops());
    QVERIFY2(ratio >= least && ratio < least * 1.2, qPrintable(QString::number(ratio)));
}

void ThemeManagerTest::systemColoursFollowTheDesktopPalette() {
    const ThemeManager& theme = ThemeManager::shared();
    const QPalette original = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(original); });
    QSignalSpy changed(&theme, &ThemeManager::changed);
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x28));
    dark.setColor(QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0));
    dark.setColor(QPalette::Highlight, QColor(0x80, 0x40, 0xC0));
    QApplication::setPalette(dark);
    QTRY_VERIFY(changed.count() > 0);
    QCOMPARE(theme.backgroundColor(ThemePreset::system), QColor(0x20, 0x20, 0x28));
    QCOMPARE(theme.foregroundColor(ThemePreset::system), QColor(0xF0, 0xF0, 0xF0));
    QCOMPARE(theme.accentColor(ThemePreset::system), QColor(0x80, 0x40, 0xC0));
    // Presets with a table row do not move.
    QCOMPARE(theme.backgroundColor(ThemePreset::ocean), QColor(0x02, 0x06, 0x17));
}

void ThemeManagerTest::windowBackgroundByMode() {
    ThemeManager& theme = ThemeManager::shared();
    theme.setPreset(ThemePreset::aurora);
    theme.setMode(AppearanceMode::solid);
    QVERIFY(!theme.glassOverlayGradient());
    const QBrush aurora = theme.backgroundView();
    QVERIFY(aurora.gradient());
    const QGradientStops stops = aurora.gradient()->stops();
    QCOMPARE(stops.size(), 3);
    QCOMPARE(stops.at(0).second.rgb(), QColor(0x0F, 0x20, 0x27).rgb());
    QCOMPARE(stops.at(1).second.rgb(), QColor(0x20, 0x3A, 0x43).rgb());
    QCOMPARE(stops.at(2).second.rgb(), QColor(0x2C, 0x53, 0x64).rgb());
    const auto* diagonal = static_cast<const QLinearGradient*>(aurora.gradient());
    QCOMPARE(diagonal->start(), QPointF(0, 0));
    QCOMPARE(diagonal->finalStop(), QPointF(1, 1));

    theme.setMode(AppearanceMode::glassy);
    QCOMPARE(theme.backgroundView().color(), theme.backgroundColor(ThemePreset::aurora));
    QVERIFY(!theme.backgroundView().gradient());

    theme.setPreset(ThemePreset::forest);
    const auto overlay = theme.glassOverlayGradient();
    QVERIFY(overlay);
    QCOMPARE(overlay->stops().size(), 2);
    QCOMPARE(overlay->stops().at(0).second, overlay->stops().at(1).second);
    QColor tint(0x0F, 0x24, 0x19);
    tint.setAlphaF(0.3f);
    QCOMPARE(overlay->stops().at(0).second, tint);
}

void ThemeManagerTest::fonts() {
    const QFont text = ThemeManager::font(13, QFont::Bold);
    QCOMPARE(text.pixelSize(), 13);
    if (QFontDatabase::families().contains(QStringLiteral("Selecta-Regular"))) {
        QCOMPARE(text.family(), QStringLiteral("Selecta-Regular"));
        QCOMPARE(text.weight(), QFont::Normal);
    } else {
        QCOMPARE(text.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        QCOMPARE(text.weight(), QFont::Bold);
    }
    const QFont mono = ThemeManager::font(13, QFont::Bold, ThemeManager::FontDesign::monospaced);
    QCOMPARE(mono.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    QCOMPARE(mono.weight(), QFont::Bold);
    QCOMPARE(mono.pixelSize(), 13);
    QCOMPARE(ThemeManager::titleFont(24).pixelSize(), 24);
}

namespace {

// Counts the theme changes it sees; one of them removes its sibling while it re-applies its look.
class StyleCounter : public QWidget {
public:
    using QWidget::QWidget;
    int changes = 0;
    QPointer<QWidget> deleteOnChange;

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::StyleChange) {
            ++changes;
            delete deleteOnChange.data();
        }
        QWidget::changeEvent(event);
    }
};

} // namespace

void ThemeManagerTest::aThemeChangeReachesEveryWidget() {
    StyleCounter window;
    auto* first = new StyleCounter(&window);
    auto* nested = new StyleCounter(new QWidget(&window));
    QPointer<StyleCounter> doomed = new StyleCounter(&window);
    first->deleteOnChange = doomed.data();
    StyleCounter hidden; // never shown: still follows the theme when it appears

    ThemeManager::shared().setPreset(ThemePreset::midnight);
    QVERIFY(window.changes >= 1);
    QVERIFY(first->changes >= 1);
    QVERIFY(nested->changes >= 1);
    QVERIFY(hidden.changes >= 1);
    QVERIFY(doomed.isNull());

    // Nothing arrives while the theme stays as it is, not even when a settings write reloads it.
    const int before = nested->changes;
    ThemeManager::shared().setPreset(ThemePreset::midnight);
    SettingsStore::shared().setValue(SettingsKeys::appearancePreset, QStringLiteral("Midnight"));
    ThemeManager::shared().reloadFromDefaults();
    QCOMPARE(nested->changes, before);
}

QTEST_MAIN(ThemeManagerTest)
#include "ThemeManagerTest.moc"
