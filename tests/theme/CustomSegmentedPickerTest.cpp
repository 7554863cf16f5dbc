#include "ThemeTestSupport.h"

#include "theme/CustomSegmentedPicker.h"

#include <QSignalSpy>
#include <QTest>

class CustomSegmentedPickerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void segmentsShareTheWidth();
    void clickMovesTheSelection_data();
    void clickMovesTheSelection();
    void hoverFollowsThePointer();
    void cornersFollowTheThemeRadius();
    void looksThemed();

private:
    QTemporaryDir m_dir;
};

namespace {

struct Fixture {
    Backdrop window{Qt::black};
    CustomSegmentedPicker* picker = new CustomSegmentedPicker(&window);

    Fixture() {
        picker->setItems({QStringLiteral("stdio"), QStringLiteral("http"), QStringLiteral("sse")});
        picker->setTitleProvider([](const QVariant& item) { return item.toString().toUpper(); });
        picker->setSelection(QStringLiteral("stdio"));
        window.resize(340, 80);
        picker->setGeometry(20, 20, 300, picker->sizeHint().height());
        window.show();
    }
};

} // namespace

void CustomSegmentedPickerTest::initTestCase() {
    QVERIFY(m_dir.isValid());
    useTemporarySettings(m_dir);
}

void CustomSegmentedPickerTest::init() {
    resetAppearance();
}

void CustomSegmentedPickerTest::segmentsShareTheWidth() {
    Fixture f;
    QCOMPARE(f.picker->title(QStringLiteral("http")), QStringLiteral("HTTP"));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(f.picker->segmentRect(i).width(), (300.0 - 4) / 3);
        QCOMPARE(f.picker->segmentRect(i).top(), 2.0);
    }
    QCOMPARE(f.picker->highlightRect(), f.picker->segmentRect(0));
}

void CustomSegmentedPickerTest::clickMovesTheSelection_data() {
    QTest::addColumn<int>("clicked");
    QTest::addColumn<int>("emitted");
    QTest::newRow("another segment") << 2 << 1;
    QTest::newRow("the selected segment") << 0 << 0;
}

void CustomSegmentedPickerTest::clickMovesTheSelection() {
    QFETCH(int, clicked);
    QFETCH(int, emitted);
    Fixture f;
    QVERIFY(waitExposed(&f.window));
    QSignalSpy spy(f.picker, &CustomSegmentedPicker::selectionChanged);
    QTest::mouseClick(f.picker, Qt::LeftButton, {},
                      f.picker->segmentRect(clicked).center().toPoint());
    QCOMPARE(spy.count(), emitted);
    QCOMPARE(f.picker->selection(), f.picker->items().at(clicked));
    // The highlight travels to the segment and settles there.
    QTRY_COMPARE(f.picker->highlightRect(), f.picker->segmentRect(clicked));
}

void CustomSegmentedPickerTest::hoverFollowsThePointer() {
    Fixture f;
    QVERIFY(waitExposed(&f.window));
    QTest::mouseMove(f.picker, f.picker->segmentRect(1).center().toPoint());
    QTRY_COMPARE(f.picker->hoveredItem(), QVariant(QStringLiteral("http")));
    QTest::mouseMove(&f.window, QPoint(5, 5));
    QTRY_VERIFY(!f.picker->hoveredItem().isValid());
}

void CustomSegmentedPickerTest::cornersFollowTheThemeRadius() {
    Fixture f;
    QCOMPARE(f.picker->cornerRadius(), 8.0);
    QCOMPARE(f.picker->segmentRadius(), 6.0);
    ThemeManager::shared().setBorderRadius(0);
    QCOMPARE(f.picker->segmentRadius(), 0.0);
}

void CustomSegmentedPickerTest::looksThemed() {
    SettingsStore::shared().setValue(SettingsKeys::appearancePreset, QStringLiteral("Ocean"));
    ThemeManager::shared().reloadFromDefaults();
    Fixture f;
    QVERIFY(waitExposed(&f.window));
    QTest::mouseMove(f.picker, f.picker->segmentRect(2).center().toPoint());
    QTRY_COMPARE(f.picker->hoveredItem(), QVariant(QStringLiteral("sse")));

    const QImage shot = screenshot(&f.window);
    const QPoint origin = f.picker->pos();
    auto sample = [&](int segment) {
        const QRectF r = f.picker->segmentRect(segment);
        return shot.pixelColor(origin + QPoint(qRound(r.left()) + 4, qRound(r.center().y())));
    };
    const QColor tint = blended(Qt::black, ThemeManager::shared().controlTint());
    QColor hover(0xE0, 0xF2, 0xFE); // Ocean's foreground
    hover.setAlphaF(0.1f);
    QVERIFY2(near(sample(0), QColor(0x38, 0xBD, 0xF8)), qPrintable(sample(0).name()));
    QVERIFY2(near(sample(1), tint), qPrintable(sample(1).name()));
    QVERIFY2(near(sample(2), blended(tint, hover)), qPrintable(sample(2).name()));
}

QTEST_MAIN(CustomSegmentedPickerTest)
#include "CustomSegmentedPickerTest.moc"
