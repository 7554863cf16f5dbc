#include "ThemeTestSupport.h"

#include "theme/ThemeDefinition.h"
#include "theme/ThemePreset.h"

#include <QTest>

class ThemePresetTest : public QObject {
    Q_OBJECT
private slots:
    void everyPresetRoundTripsThroughItsName();
    void parsingIsExact_data();
    void parsingIsExact();
    void tableColours_data();
    void tableColours();
    void presetsWithoutRowHaveNone();
};

void ThemePresetTest::everyPresetRoundTripsThroughItsName() {
    QStringList names;
    for (ThemePreset preset : allThemePresets) {
        names << toString(preset);
        const auto parsed = themePresetFromString(toString(preset));
        QVERIFY(parsed.has_value());
        QCOMPARE(toString(*parsed), toString(preset));
    }
    QCOMPARE(names, (QStringList{"System", "Tovix Dark", "Tovix White", "Custom", "Midnight",
                                 "Forest", "Ocean", "Cyberpunk", "Vaporwave", "Bubblegum",
                                 "Sunburst", "Lime Soda", "Inferno", "Aurora"}));
}

void ThemePresetTest::parsingIsExact_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("lower case") << "tovix dark";
    QTest::newRow("no blank") << "LimeSoda";
    QTest::newRow("trailing blank") << "Ocean ";
    QTest::newRow("empty") << "";
    QTest::newRow("unknown") << "Solarized";
}

void ThemePresetTest::parsingIsExact() {
    QFETCH(QString, text);
    QVERIFY(!themePresetFromString(text).has_value());
}

void ThemePresetTest::tableColours_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<ThemePreset>("preset");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("foreground");
    QTest::addColumn<QColor>("accent");
    auto rgb = [](QRgb value) { return QColor::fromRgb(value); };
    QTest::newRow("Midnight") << 0 << ThemePreset::midnight << rgb(0x0F1115) << rgb(0xE5E7EB)
                              << rgb(0x6B7280);
    QTest::newRow("Tovix Dark") << 1 << ThemePreset::tovixdark << rgb(0x0E0E0E)
                                << QColor(255, 255, 255) << rgb(0xACA4FF);
    QTest::newRow("Tovix White") << 2 << ThemePreset::tovixwhite << rgb(0xFEFEFE) << QColor(0, 0, 0)
                                 << rgb(0xACA4FF);
    QTest::newRow("Forest") << 3 << ThemePreset::forest << rgb(0x0F2419) << rgb(0xECFDF5)
                            << rgb(0x22C55E);
    QTest::newRow("Ocean") << 4 << ThemePreset::ocean << rgb(0x020617) << rgb(0xE0F2FE)
                           << rgb(0x38BDF8);
    QTest::newRow("Cyberpunk") << 5 << ThemePreset::cyberpunk << rgb(0x0A001F) << rgb(0xF8FAFC)
                               << rgb(0x00F5FF);
    QTest::newRow("Vaporwave") << 6 << ThemePreset::vaporwave << rgb(0x1B0036) << rgb(0xFDF4FF)
                               << rgb(0xFF71CE);
    QTest::newRow("Bubblegum") << 7 << ThemePreset::bubblegum << rgb(0xFFE4F1) << rgb(0x3B0764)
                               << rgb(0xEC4899);
    QTest::newRow("Sunburst") << 8 << ThemePreset::sunburst << rgb(0xFFF7ED) << rgb(0x7C2D12)
                              << rgb(0xF97316);
    QTest::newRow("Lime Soda") << 9 << ThemePreset::limeSoda << rgb(0xECFDF5) << rgb(0x064E3B)
                               << rgb(0x22C55E);
    QTest::newRow("Inferno") << 10 << ThemePreset::inferno << rgb(0x1C0202) << rgb(0xFFE4E6)
                             << rgb(0xEF4444);
}

void ThemePresetTest::tableColours() {
    QFETCH(int, row);
    QFETCH(ThemePreset, preset);
    QFETCH(QColor, background);
    QFETCH(QColor, foreground);
    QFETCH(QColor, accent);
    const auto& table = ThemeDefinition::presets();
    QCOMPARE(int(table.size()), 11);
    const ThemeDefinition& definition = table.at(row);
    QCOMPARE(toString(definition.id), toString(preset));
    QCOMPARE(definition.name, toString(preset));
    QCOMPARE(definition.backgroundColor.rgba(), background.rgba());
    QCOMPARE(definition.foregroundColor.rgba(), foreground.rgba());
    QCOMPARE(definition.accentColor.rgba(), accent.rgba());
}

void ThemePresetTest::presetsWithoutRowHaveNone() {
    for (ThemePreset preset : allThemePresets) {
        const auto count =
            std::count_if(ThemeDefinition::presets().begin(), ThemeDefinition::presets().end(),
                          [preset](const ThemeDefinition& row) { return row.id == preset; });
        const bool rowless = preset == ThemePreset::system || preset == ThemePreset::custom ||
                             preset == ThemePreset::aurora;
        QCOMPARE(count, rowless ? 0 : 1);
    }
}

QTEST_GUILESS_MAIN(ThemePresetTest)
#include "ThemePresetTest.moc"
