#include "ThemeTestSupport.h"

#include "theme/Shimmer.h"

#include <QLabel>
#include <QTest>

class ShimmerTest : public QObject {
    Q_OBJECT
private slots:
    void bandFollowsThePhase_data();
    void bandFollowsThePhase();
    void runsOnlyWhileShown();
    void tintsTheGlyphsOnScreen();
};

namespace {

const QColor red(255, 0, 0);

// 100 × 20, transparent but for red blocks on the left (0–29) and right (70–99) and a red
// centre column (50).
QImage content() {
    QImage image(100, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 5; y < 15; ++y) {
        for (int x = 0; x < 100; ++x) {
            if (x < 30 || x >= 70 || x == 50)
                image.setPixelColor(x, y, red);
        }
    }
    return image;
}

bool tinted(const QColor& c) {
    return c.alpha() == 255 && c.green() > 40; // grey or white laid over red
}

} // namespace

void ShimmerTest::bandFollowsThePhase_data() {
    QTest::addColumn<qreal>("phase");
    QTest::addColumn<bool>("leftTinted");
    QTest::addColumn<bool>("centreTinted");
    QTest::addColumn<bool>("rightTinted");
    QTest::newRow("at rest") << 0.0 << true << true << true;
    QTest::newRow("a quarter in") << 0.25 << false << true << true; // band starts at 50
    QTest::newRow("past the text") << 1.5 << false << false << false;
}

void ShimmerTest::bandFollowsThePhase() {
    QFETCH(qreal, phase);
    QFETCH(bool, leftTinted);
    QFETCH(bool, centreTinted);
    QFETCH(bool, rightTinted);
    const QImage result = Shimmer::composite(content(), phase);
    QCOMPARE(tinted(result.pixelColor(10, 10)), leftTinted);
    QCOMPARE(tinted(result.pixelColor(50, 10)), centreTinted);
    QCOMPARE(tinted(result.pixelColor(90, 10)), rightTinted);
    // Where the content draws nothing, the band never shows.
    QCOMPARE(result.pixelColor(40, 10).alpha(), 0);
    QCOMPARE(result.pixelColor(10, 1).alpha(), 0);
    if (!leftTinted)
        QCOMPARE(result.pixelColor(10, 10), red);
    if (phase == 0.0) // the white centre of the band lies over the content's centre
        QVERIFY(result.pixelColor(50, 10).green() > result.pixelColor(90, 10).green());
}

void ShimmerTest::runsOnlyWhileShown() {
    Backdrop window(Qt::black);
    auto* label = new QLabel(QStringLiteral("Thinking…"), &window);
    Shimmer* shimmer = Shimmer::apply(label);
    QVERIFY(!shimmer->isRunning());
    window.show();
    QVERIFY(shimmer->isRunning());
    QTRY_VERIFY(shimmer->phase() > 0);

    label->hide();
    QVERIFY(!shimmer->isRunning());
    QCOMPARE(shimmer->phase(), 0.0);
    label->show();
    QVERIFY(shimmer->isRunning());
}

void ShimmerTest::tintsTheGlyphsOnScreen() {
    Backdrop window(Qt::black);
    auto* label = new QLabel(QStringLiteral("██████"), &window);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, red);
    label->setPalette(palette);
    label->setFont(ThemeManager::font(20));
    label->adjustSize();
    window.resize(label->width() + 20, label->height() + 20);
    label->move(10, 10);
    window.show();
    QVERIFY(waitExposed(&window));

    auto glyphColours = [&] {
        const QImage shot = screenshot(&window);
        int tintedPixels = 0;
        int pureRed = 0;
        for (int x = 10; x < 10 + label->width(); ++x) {
            const QColor c = shot.pixelColor(x, 10 + label->height() / 2);
            tintedPixels += c.red() > 200 && c.green() > 60 ? 1 : 0;
            pureRed += c == red ? 1 : 0;
        }
        return std::pair{tintedPixels, pureRed};
    };
    const auto [tintedBefore, redBefore] = glyphColours();
    QCOMPARE(tintedBefore, 0);
    QVERIFY(redBefore > 0);

    Shimmer* shimmer = Shimmer::apply(label);
    shimmer->setPhase(0.0);
    const auto [tintedAfter, redAfter] = glyphColours();
    QVERIFY(tintedAfter > 0);
    QCOMPARE(redAfter, 0);
    // The backdrop between the glyph rows stays untouched.
    QCOMPARE(screenshot(&window).pixelColor(2, 2), QColor(Qt::black));
}

QTEST_MAIN(ShimmerTest)
#include "ShimmerTest.moc"
