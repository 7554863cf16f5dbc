#include "SettingsFile.h"

#include "models/HexColor.h"
#include "models/SettingsKeys.h"
#include "platform/SecretStore.h"
#include "settings/AppearanceSettingsView.h"
#include "settings/CustomCircularPicker.h"

#include "settings/ThemedSlider.h"
#include "settings/UnifiedThemeRow.h"
#include "theme/PlainButton.h"
#include "theme/Theme.h"
#include "theme/ThemedLabel.h"

#include <QColorDialog>
#include <QTest>

class AppearanceSettingsViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    InMemorySecretStore m_secrets;

    static bool stored(const char* key) { return SettingsStore::shared().contains(key); }
    static QString storedText(const char* key) {
        return SettingsStore::shared().stringValue(QString::fromLatin1(key), {});
    }
    static UnifiedThemeRow* row(AppearanceSettingsView& pane, ThemePreset preset) {
        for (UnifiedThemeRow* row : pane.presetRows()) {
            if (row->preset() == preset)
                return row;
        }
        return nullptr;
    }
    // Waits out the pane's suppression after a load.
    static bool settle(const AppearanceSettingsView& pane) {
        return QTest::qWaitFor([&] { return !pane.isUpdatingFromPreset(); }, Patience::eventMs);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        useSettingsFile(m_dir);
        SecretStore::setShared(&m_secrets);
    }
    void cleanupTestCase() { SecretStore::setShared(nullptr); }
    void init() { clearSettings(); }

    void openingChangesNothing() {
        AppearanceSettingsView pane;
        pane.show();
        QVERIFY(settle(pane));
        for (const char* key :
             {"appearance_preset", "appearance_mode", "appearance_bg_color", "appearance_fg_color",
              "appearance_accent_color", "appearance_border_radius"})
            QVERIFY2(!stored(key), key);
        const ThemeManager& theme = ThemeManager::shared();
        QCOMPARE(pane.backgroundPicker()->selection(), theme.backgroundColor(ThemePreset::system));
        QCOMPARE(pane.accentPicker()->selection(), theme.accentColor(ThemePreset::system));
        QCOMPARE(pane.presetRows().size(), 14);
        QVERIFY(row(pane, ThemePreset::system)->isSelected());
        QCOMPARE(pane.radiusLabel()->plainText(), QStringLiteral("12px"));
    }

    void choosingAPresetLoadsItsColours() {
        AppearanceSettingsView pane;
        pane.show();
        QVERIFY(settle(pane));
        QTest::mouseClick(row(pane, ThemePreset::ocean), Qt::LeftButton);
        QCOMPARE(storedText("appearance_preset"), QStringLiteral("Ocean"));
        QVERIFY(ThemeManager::shared().preset() == ThemePreset::ocean);
        QVERIFY(row(pane, ThemePreset::ocean)->isSelected());
        QVERIFY(!row(pane, ThemePreset::system)->isSelected());
        QCOMPARE(pane.backgroundPicker()->selection(), HexColor::fromHex("#020617"));
        QCOMPARE(pane.accentPicker()->selection(), HexColor::fromHex("#38BDF8"));
        QVERIFY(settle(pane));
        QVERIFY(!stored("appearance_bg_color"));
        QVERIFY(!stored("appearance_accent_color"));
        QVERIFY(ThemeManager::shared().preset() == ThemePreset::ocean);
    }

    void pickingAColourSwitchesToCustom() {
        AppearanceSettingsView pane;
        pane.show();
        pane.selectPreset(ThemePreset::midnight);
        QVERIFY(settle(pane));
        pane.backgroundPicker()->setSelection(QColor(0x12, 0x34, 0x56));
        QCOMPARE(storedText("appearance_bg_color"), QStringLiteral("#123456"));
        QCOMPARE(storedText("appearance_preset"), QStringLiteral("Custom"));
        QVERIFY(ThemeManager::shared().preset() == ThemePreset::custom);
        QVERIFY(row(pane, ThemePreset::custom)->isSelected());
        // The other pickers show the stored custom colours, not Midnight's.
        QCOMPARE(pane.textPicker()->selection(), HexColor::fromHex("#FFFFFF"));
        QCOMPARE(pane.accentPicker()->selection(), HexColor::fromHex("#666666"));
        QVERIFY(!stored("appearance_fg_color"));
        QVERIFY(!stored("appearance_accent_color"));

        // Once the load has settled, picks apply directly.
        QVERIFY(settle(pane));
        pane.accentPicker()->setSelection(QColor(0xAB, 0xCD, 0xEF));
        QCOMPARE(storedText("appearance_accent_color"), QStringLiteral("#ABCDEF"));
        QVERIFY(ThemeManager::shared().preset() == ThemePreset::custom);
    }

    void picksRightAfterALoadAreNotApplied() {
        AppearanceSettingsView pane;
        pane.show();
        pane.selectPreset(ThemePreset::forest);
        QVERIFY(pane.isUpdatingFromPreset());
        pane.textPicker()->setSelection(QColor(0x11, 0x22, 0x33));
        QCOMPARE(pane.textPicker()->selection(), QColor(0x11, 0x22, 0x33)); // shown
        QVERIFY(!stored("appearance_fg_color"));                            // not applied
        QVERIFY(ThemeManager::shared().preset() == ThemePreset::forest);
    }

    void theEarliestLoadClearsTheFlag() {
        AppearanceSettingsView pane;
        pane.show();
        QVERIFY(settle(pane));
        pane.setSuppressionInterval(400);
        pane.syncColorsFromTheme();
        // A second load whose own clear would come only after the test's deadline: the flag
        // still clears, at the first load's time, so no later load holds it.
        pane.setSuppressionInterval(10 * Patience::eventMs);
        pane.syncColorsFromTheme();
        QVERIFY(pane.isUpdatingFromPreset());
        QVERIFY(settle(pane));
    }

    void colourPanelPicksWithoutOpacity() {
        AppearanceSettingsView pane;
        pane.show();
        QVERIFY(settle(pane));
        pane.backgroundPicker()->openColorPanel();
        QColorDialog* dialog = pane.backgroundPicker()->colorDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->testOption(QColorDialog::ShowAlphaChannel));
        dialog->setCurrentColor(QColor(0x20, 0x40, 0x60, 128));
        QCOMPARE(pane.backgroundPicker()->selection(), QColor(0x20, 0x40, 0x60));
        QCOMPARE(storedText("appearance_bg_color"), QStringLiteral("#204060"));
        dialog->close();
    }

    void styleModeButtons() {
        AppearanceSettingsView pane;
        pane.show();
        PlainButton* glassy = pane.styleButton(AppearanceMode::glassy);
        QCOMPARE(glassy->text(), QStringLiteral("Glassy"));
        QCOMPARE(pane.styleButton(AppearanceMode::solid)->look().fill, Theme::accent());
        QTest::mouseClick(glassy, Qt::LeftButton);
        QCOMPARE(storedText("appearance_mode"), QStringLiteral("Glassy"));
        QVERIFY(ThemeManager::shared().mode() == AppearanceMode::glassy);
        QCOMPARE(glassy->look().fill, Theme::accent());
        QVERIFY(pane.styleButton(AppearanceMode::solid)->look().fill != Theme::accent());
    }

    void radiusSlider() {
        AppearanceSettingsView pane;
        pane.show();
        ThemedSlider* slider = pane.radiusSlider();
        QCOMPARE(slider->minimum(), 0);
        QCOMPARE(slider->maximum(), 30);
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(SettingsStore::shared().value(SettingsKeys::appearanceBorderRadius), 13.0);
        QCOMPARE(ThemeManager::shared().borderRadius(), 13.0);
        QCOMPARE(pane.radiusLabel()->plainText(), QStringLiteral("13px"));
    }

    void radiusLabel_data() {
        QTest::addColumn<double>("radius");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 12.0 << "12px";
        QTest::newRow("fraction dropped") << 7.9 << "7px";
        QTest::newRow("zero") << 0.0 << "0px";
        QTest::newRow("not finite") << std::numeric_limits<double>::quiet_NaN() << "0px";
        QTest::newRow("huge") << 1e300 << "1000000000px";
    }
    void radiusLabel() {
        QFETCH(double, radius);
        QFETCH(QString, text);
        QCOMPARE(AppearanceSettingsView::radiusText(radius), text);
    }

    void resetKeepsPresetModeAndColours() {
        AppearanceSettingsView pane;
        pane.show();
        pane.selectPreset(ThemePreset::forest);
        pane.setStyleMode(AppearanceMode::glassy);
        pane.setBorderRadius(20);
        SettingsStore::shared().setValue(SettingsKeys::appearanceBackgroundColor,
                                         QStringLiteral("#010203"));
        SettingsStore::shared().setValue(SettingsKeys::appearanceAccentColor,
                                         QStringLiteral("#FF0000"));
        QVERIFY(settle(pane));
        QTest::mouseClick(pane.resetButton(), Qt::LeftButton);
        QCOMPARE(ThemeManager::shared().borderRadius(), 12.0);
        QCOMPARE(pane.radiusLabel()->plainText(), QStringLiteral("12px"));
        QCOMPARE(pane.radiusSlider()->value(), 12);
        QCOMPARE(storedText("appearance_accent_color"), QStringLiteral("#666666"));
        QVERIFY(ThemeManager::shared().preset() == ThemePreset::forest);
        QCOMPARE(pane.accentPicker()->selection(), HexColor::fromHex("#22C55E"));
        QCOMPARE(storedText("appearance_bg_color"), QStringLiteral("#010203"));
        QCOMPARE(storedText("appearance_mode"), QStringLiteral("Glassy"));
    }
};

QTEST_MAIN(AppearanceSettingsViewTest)
#include "AppearanceSettingsViewTest.moc"
