#include "ThemeTestSupport.h"

#include "theme/CustomStepper.h"
#include "theme/SymbolButton.h"
#include "theme/Theme.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

class CustomStepperTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void buttons_data();
    void buttons();
    void typedValues_data();
    void typedValues();
    void valueFromOutsideIsPulledIntoRange();
    void changesBeforeFirstShowAreNotWatched();
    void looksThemed();
    void followsAThemeChange();

private:
    QTemporaryDir m_dir;
};

namespace {

// A shown stepper over range 1...100 counting onUpdate calls.
struct Fixture {
    Backdrop window{Qt::black};
    CustomStepper* stepper = new CustomStepper(&window);
    int updates = 0;
    QList<int> seen;

    explicit Fixture(int value) {
        stepper->setRange(1, 100);
        stepper->setValue(value);
        stepper->onUpdate = [this] {
            ++updates;
            seen << stepper->value();
        };
        window.resize(200, 60);
        stepper->move(10, 10);
        stepper->resize(stepper->sizeHint());
        window.show();
    }
};

} // namespace

void CustomStepperTest::initTestCase() {
    QVERIFY(m_dir.isValid());
    useTemporarySettings(m_dir);
}

void CustomStepperTest::init() {
    resetAppearance();
}

void CustomStepperTest::buttons_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("plus");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("updates");
    QTest::newRow("plus inside") << 5 << true << 6 << 2;
    QTest::newRow("minus inside") << 5 << false << 4 << 2;
    QTest::newRow("minus at lower bound") << 1 << false << 1 << 0;
    QTest::newRow("plus at upper bound") << 100 << true << 100 << 0;
    QTest::newRow("plus at lower bound") << 1 << true << 2 << 2;
}

void CustomStepperTest::buttons() {
    QFETCH(int, start);
    QFETCH(bool, plus);
    QFETCH(int, expected);
    QFETCH(int, updates);
    Fixture f(start);
    SymbolButton* button = plus ? f.stepper->plusButton() : f.stepper->minusButton();
    QCOMPARE(button->isEnabled(), updates > 0);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(f.stepper->value(), expected);
    QCOMPARE(f.updates, updates);
    QCOMPARE(f.stepper->field()->text(), QString::number(expected));
    // The button at a bound switches off.
    QCOMPARE(f.stepper->minusButton()->isEnabled(), expected > 1);
    QCOMPARE(f.stepper->plusButton()->isEnabled(), expected < 100);
}

void CustomStepperTest::typedValues_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QList<int>>("seen");
    QTest::newRow("inside") << "42" << 42 << QList<int>{42};
    QTest::newRow("above") << "500" << 100 << QList<int>{100, 100};
    QTest::newRow("below") << "-3" << 1 << QList<int>{1, 1};
    QTest::newRow("unchanged") << "5" << 5 << QList<int>{};
    QTest::newRow("not a number") << "--" << 5 << QList<int>{};
}

void CustomStepperTest::typedValues() {
    QFETCH(QString, typed);
    QFETCH(int, expected);
    QFETCH(QList<int>, seen);
    Fixture f(5);
    QSignalSpy changes(f.stepper, &CustomStepper::valueChanged);
    QLineEdit* field = f.stepper->field();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(f.stepper->value(), expected);
    QCOMPARE(f.seen, seen);
    QCOMPARE(field->text(), QString::number(expected));
    if (expected != 5 && seen.size() == 2) // the typed value, then the bound
        QCOMPARE(changes.count(), 2);
}

void CustomStepperTest::valueFromOutsideIsPulledIntoRange() {
    Fixture f(5);
    f.stepper->setValue(-20);
    QCOMPARE(f.stepper->value(), 1);
    QCOMPARE(f.updates, 2);
    f.stepper->setValue(50);
    QCOMPARE(f.stepper->value(), 50);
    QCOMPARE(f.updates, 3);
}

void CustomStepperTest::changesBeforeFirstShowAreNotWatched() {
    CustomStepper stepper;
    int updates = 0;
    stepper.onUpdate = [&] { ++updates; };
    stepper.setRange(1, 10);
    stepper.setValue(50);
    QCOMPARE(stepper.value(), 50);
    QCOMPARE(updates, 0);
}

void CustomStepperTest::looksThemed() {
    SettingsStore::shared().setValue(SettingsKeys::appearancePreset, QStringLiteral("Tovix White"));
    SettingsStore::shared().setValue(SettingsKeys::appearanceBackgroundColor,
                                     QStringLiteral("#FF0000"));
    ThemeManager::shared().reloadFromDefaults();
    Fixture f(5);
    QVERIFY(waitExposed(&f.window));
    QTest::mouseMove(f.stepper->plusButton()); // hover tints the button
    QTRY_VERIFY(f.stepper->plusButton()->isHovered());

    const QImage shot = screenshot(&f.window);
    const QRect minus = f.stepper->minusButton()->geometry().translated(f.stepper->pos());
    const QRect plus = f.stepper->plusButton()->geometry().translated(f.stepper->pos());
    // The container: the stored custom background at 10 % over the black backdrop.
    const QColor tint = blended(Qt::black, ThemeManager::shared().controlTint());
    QVERIFY2(near(shot.pixelColor(minus.left() + 3, minus.center().y()), tint),
             qPrintable(shot.pixelColor(minus.left() + 3, minus.center().y()).name()));
    // The hovered plus button: the foreground (black for Tovix White) at 10 % over that.
    QColor hover(Qt::black);
    hover.setAlphaF(0.1f);
    QVERIFY(near(shot.pixelColor(plus.right() - 3, plus.center().y()), blended(tint, hover)));
    // The minus symbol is drawn in the foreground colour: black over a dark red.
    QVERIFY(near(shot.pixelColor(minus.center()), Qt::black, 40));
}

// A theme change while the stepper is shown gives the typed value the new text colour and the
// frame the new radius.
void CustomStepperTest::followsAThemeChange() {
    ThemeManager::shared().setPreset(ThemePreset::tovixdark);
    Fixture f(5);
    QVERIFY(waitExposed(&f.window));
    const QColor dark = f.stepper->field()->palette().color(QPalette::Text);
    QCOMPARE(dark, Theme::foreground());

    ThemeManager::shared().setPreset(ThemePreset::tovixwhite);
    ThemeManager::shared().setBorderRadius(20);
    QVERIFY(Theme::foreground() != dark);
    QCOMPARE(f.stepper->field()->palette().color(QPalette::Text), Theme::foreground());
    QCOMPARE(f.stepper->cornerRadius(), Theme::controlRadius());
}

QTEST_MAIN(CustomStepperTest)
#include "CustomStepperTest.moc"
