#include "ThemeTestSupport.h"

#include "models/KeyableWindow.h"
#include "support/Gallery.h"
#include "theme/SymbolIcon.h"
#include "theme/ThemePreset.h"
#include "theme/WindowBackground.h"

#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

// Window backgrounds and the symbol icons the controls draw, checked on screen (offscreen: no
// compositor, so windows stay opaque).
class WindowBackgroundTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void background_data();
    void background();
    void edgeStandsApartFromEveryPage_data();
    void edgeStandsApartFromEveryPage();
    void edgeIsLeftToTheCompositor();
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

// A frameless window's content: the background, a child that covers all of it (as the chat's
// areas reach its left and bottom sides), and the edge.
class EdgedWindow : public QWidget {
public:
    EdgedWindow() {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        cover = new QWidget;
        cover->setAutoFillBackground(true);
        QPalette palette = cover->palette();
        palette.setColor(QPalette::Window,
                         ThemeManager::shared().backgroundColor(ThemeManager::shared().preset()));
        cover->setPalette(palette);
        layout->addWidget(cover);
        WindowBackground::addEdge(this);
        // Added after the edge, as a view may add a child late: the edge stays on top.
        late = new QWidget(this);
        late->setAutoFillBackground(true);
        late->setPalette(palette);
        late->setGeometry(0, 0, 40, 40);
        late->show();
    }
    QWidget* cover;
    QWidget* late;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        WindowBackground::paint(p, this, QRectF(rect()), 12, ThemeManager::shared());
    }
};

// The pixels along the four sides of an image.
QList<QPoint> borderOf(const QImage& image) {
    QList<QPoint> points;
    const QRect all = image.rect();
    for (int x = 0; x < all.width(); x += 3)
        points << QPoint(x, 0) << QPoint(x, all.bottom());
    for (int y = 0; y < all.height(); y += 3)
        points << QPoint(0, y) << QPoint(all.right(), y);
    return points;
}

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
    QVERIFY(waitExposed(&window));
    const QImage shot = screenshot(&window);
    // Corners are filled too: an opaque window has nothing to show behind rounded ones.
    QVERIFY2(near(shot.pixelColor(0, 0), topLeft, 6), qPrintable(shot.pixelColor(0, 0).name()));
    QVERIFY2(near(shot.pixelColor(199, 199), bottomRight, 6),
             qPrintable(shot.pixelColor(199, 199).name()));
    QCOMPARE(shot.pixelColor(100, 100).alpha(), 255);
}

// Without a compositor a frameless window has a 1-pixel edge over everything in it, at least 3:1
// against a white page and a black one (where its own background may be as light or as dark as
// the page) and against the window itself, so that it also parts areas inside the window. Every
// preset in both modes; the System preset on a light and on a dark desktop palette.
void WindowBackgroundTest::edgeStandsApartFromEveryPage_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("preset");
    QTest::addColumn<bool>("darkDesktop");
    for (const char* mode : {"Solid", "Glassy"}) {
        for (const ThemePreset preset : allThemePresets) {
            if (preset == ThemePreset::custom)
                continue;
            const QString name = toString(preset);
            for (const bool dark : {false, true}) {
                if (dark && preset != ThemePreset::system)
                    continue;
                QTest::addRow("%s %s%s", mode, qPrintable(name), dark ? " dark desktop" : "")
                    << QString::fromLatin1(mode) << name << dark;
            }
        }
    }
}

void WindowBackgroundTest::edgeStandsApartFromEveryPage() {
    QFETCH(QString, mode);
    QFETCH(QString, preset);
    QFETCH(bool, darkDesktop);
    const QPalette before = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    QApplication::setPalette(
        Gallery::palette(darkDesktop ? Gallery::Appearance::dark : Gallery::Appearance::light));
    SettingsStore::shared().setValue(SettingsKeys::appearanceMode, mode);
    SettingsStore::shared().setValue(SettingsKeys::appearancePreset, preset);
    ThemeManager::shared().reloadFromDefaults();

    EdgedWindow window;
    window.resize(200, 120);
    window.show();
    QVERIFY(waitExposed(&window));
    const QImage shot = screenshot(&window);
    const QColor inside = shot.pixelColor(100, 60);
    for (const QPoint& at : borderOf(shot)) {
        const QColor edge = shot.pixelColor(at);
        for (const QColor& beside : {QColor(Qt::white), QColor(Qt::black), inside}) {
            QVERIFY2(Gallery::contrast(edge, beside) >= 3.0,
                     qPrintable(QStringLiteral("%1 at %2,%3 beside %4: %5:1")
                                    .arg(edge.name())
                                    .arg(at.x())
                                    .arg(at.y())
                                    .arg(beside.name())
                                    .arg(Gallery::contrast(edge, beside))));
        }
    }
    // One pixel wide.
    QCOMPARE(shot.pixelColor(1, 60), inside);
    QCOMPARE(shot.pixelColor(100, 1), inside);
}

// Where a compositor blends the window (it has an alpha channel), the look is the designed one:
// no edge.
void WindowBackgroundTest::edgeIsLeftToTheCompositor() {
    EdgedWindow window;
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.resize(200, 120);
    window.show();
    QVERIFY(waitExposed(&window));
    const QImage shot = screenshot(&window);
    const QColor inside = shot.pixelColor(100, 60);
    for (const QPoint& at : borderOf(shot))
        QCOMPARE(shot.pixelColor(at), inside);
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
