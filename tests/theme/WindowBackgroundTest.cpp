#include "ThemeTestSupport.h"

#include "models/KeyableWindow.h"
#include "theme/SymbolIcon.h"
#include "theme/WindowBackground.h"

#include <QPainter>
#include <QTest>

// Window backgrounds and the symbol icons the controls draw, checked on screen (offscreen: no
// compositor, so windows stay opaque).
class WindowBackgroundTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void background_data();
    void background();
    void symbols_data();
    void symbols();
    void unknownSymbolDrawsNothing();

private:
    QTemporaryDir m_dir;
};

namespace {

class ThemedWindow : public KeyableWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        WindowBackground::paint(p, this, QRectF(rect()), 12, ThemeManager::shared());
    }
};

} // namespace

void WindowBackgroundTest::initTestCase() {
    QVERIFY(m_dir.isValid());
    useTemporarySettings(m_dir);
}

void WindowBackgroundTest::init() {
    resetAppearance();
}

void WindowBackgroundTest::background_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QColor>("topLeft");
    QTest::addColumn<QColor>("bottomRight");
    const QColor tovixDark(0x0E, 0x0E, 0x0E);
    const QColor forest(0x0F, 0x24, 0x19);
    QTest::newRow("solid") << "Solid"
                           << "Tovix Dark" << tovixDark << tovixDark;
    QTest::newRow("solid aurora") << "Solid"
                                  << "Aurora" << QColor(0x0F, 0x20, 0x27)
                                  << QColor(0x2C, 0x53, 0x64);
    // Without a compositor a glassy window is opaque: the backdrop with its own 30 % tint.
    QTest::newRow("glassy, opaque") << "Glassy"
                                    << "Forest" << forest << forest;
}

void WindowBackgroundTest::background() {
    QFETCH(QString, mode);
    QFETCH(QString, preset);
    QFETCH(QColor, topLeft);
    QFETCH(QColor, bottomRight);
    SettingsStore::shared().setValue(SettingsKeys::appearanceMode, mode);
    SettingsStore::shared().setValue(SettingsKeys::appearancePreset, preset);
    ThemeManager::shared().reloadFromDefaults();

    ThemedWindow window;
    WindowBackground::prepare(&window);
    QVERIFY(!window.testAttribute(Qt::WA_TranslucentBackground));
    window.resize(200, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage shot = screenshot(&window);
    // Corners are filled too: an opaque window has nothing to show behind rounded ones.
    QVERIFY2(near(shot.pixelColor(0, 0), topLeft, 6), qPrintable(shot.pixelColor(0, 0).name()));
    QVERIFY2(near(shot.pixelColor(199, 199), bottomRight, 6),
             qPrintable(shot.pixelColor(199, 199).name()));
    QCOMPARE(shot.pixelColor(100, 100).alpha(), 255);
}

void WindowBackgroundTest::symbols_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"chevron.up", "checkmark", "minus", "plus"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void WindowBackgroundTest::symbols() {
    QFETCH(QString, name);
    QVERIFY(SymbolIcon::contains(name));
    const QImage image = SymbolIcon::pixmap(name, 24, QColor(0, 128, 255)).toImage();
    QCOMPARE(image.size(), QSize(24, 24));
    int covered = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255) {
                ++covered;
                QCOMPARE(c, QColor(0, 128, 255));
            }
        }
    }
    QVERIFY(covered > 10);
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
}

void WindowBackgroundTest::unknownSymbolDrawsNothing() {
    QVERIFY(!SymbolIcon::contains(QStringLiteral("no.such.symbol")));
    const QImage image = SymbolIcon::pixmap(QStringLiteral("no.such.symbol"), 8, Qt::red).toImage();
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x)
            QCOMPARE(image.pixelColor(x, y).alpha(), 0);
    }
}

QTEST_MAIN(WindowBackgroundTest)
#include "WindowBackgroundTest.moc"
