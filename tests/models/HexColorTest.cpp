#include "models/HexColor.h"

#include <QtTest>

class HexColorTest : public QObject {
    Q_OBJECT
private slots:
    void fromHex_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        QTest::addColumn<int>("alpha");
        QTest::newRow("RRGGBB") << QStringLiteral("#1F1F1F") << 31 << 31 << 31 << 255;
        QTest::newRow("RRGGBBAA") << QStringLiteral("#FF000080") << 255 << 0 << 0 << 128;
        QTest::newRow("lower case") << QStringLiteral("#00ff7f") << 0 << 255 << 127 << 255;
        QTest::newRow("without #") << QStringLiteral("666666") << 102 << 102 << 102 << 255;
        QTest::newRow("three digits are black") << QStringLiteral("  #abc  ") << 0 << 0 << 0 << 255;
        QTest::newRow("0x prefix counts as characters")
            << QStringLiteral("0xFFFFFF") << 0 << 255 << 255 << 255;
        QTest::newRow("digits stop at a non-hex character")
            << QStringLiteral("#12345G") << 1 << 35 << 69 << 255;
        QTest::newRow("empty") << QString() << 0 << 0 << 0 << 255;
        QTest::newRow("only punctuation") << QStringLiteral("#!?") << 0 << 0 << 0 << 255;
        QTest::newRow("punctuation trimmed at both ends")
            << QStringLiteral("(#0000FF);") << 0 << 0 << 255 << 255;
        QTest::newRow("inner space is kept and counted")
            << QStringLiteral("12 34 56") << 0 << 0 << 0 << 18;
        QTest::newRow("seven characters") << QStringLiteral("#1234567") << 0 << 0 << 0 << 255;
    }

    void fromHex() {
        QFETCH(QString, text);
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        QFETCH(int, alpha);
        const QColor c = HexColor::fromHex(text);
        QVERIFY(c.isValid());
        QCOMPARE(c.spec(), QColor::Rgb);
        QCOMPARE(c.red(), red);
        QCOMPARE(c.green(), green);
        QCOMPARE(c.blue(), blue);
        QCOMPARE(c.alpha(), alpha);
    }

    void toHex_data() {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("withoutAlpha");
        QTest::addColumn<QString>("withAlpha");
        // Red (and alpha) round to the nearest value, green and blue are cut toward zero: the
        // grey of 0.5 is #807F7F.
        QTest::newRow("grey 0.5") << QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.5f)
                                  << QStringLiteral("#807F7F") << QStringLiteral("#807F7F80");
        QTest::newRow("just below a half")
            << QColor::fromRgbF(0.498f, 0.498f, 0.498f, 0.498f) << QStringLiteral("#7F7E7E")
            << QStringLiteral("#7F7E7E7F");
        QTest::newRow("almost the next value is still cut")
            << QColor::fromRgbF(0.0f, 0.999f, 0.999f, 1.0f) << QStringLiteral("#00FEFE")
            << QStringLiteral("#00FEFEFF");
        QTest::newRow("read from text stays as written")
            << HexColor::fromHex(QStringLiteral("#807F7F")) << QStringLiteral("#807F7F")
            << QStringLiteral("#807F7FFF");
        QTest::newRow("translucent red")
            << QColor(255, 0, 0, 128) << QStringLiteral("#FF0000") << QStringLiteral("#FF000080");
        QTest::newRow("dark grey")
            << QColor(31, 31, 31) << QStringLiteral("#1F1F1F") << QStringLiteral("#1F1F1FFF");
        QTest::newRow("small values keep two digits")
            << QColor(1, 2, 3, 4) << QStringLiteral("#010203") << QStringLiteral("#01020304");
        QTest::newRow("HSV colour converted")
            << QColor::fromHsv(240, 255, 255) << QStringLiteral("#0000FF")
            << QStringLiteral("#0000FFFF");
        QTest::newRow("invalid colour")
            << QColor() << QStringLiteral("#000000") << QStringLiteral("#000000");
    }

    void toHex() {
        QFETCH(QColor, color);
        QFETCH(QString, withoutAlpha);
        QFETCH(QString, withAlpha);
        QCOMPARE(HexColor::toHex(color, false), withoutAlpha);
        QCOMPARE(HexColor::toHex(color, true), withAlpha);
    }

    // Stored colours are written by toHex and read by fromHex: every value must survive the trip.
    void everyComponentValueRoundTrips() {
        for (int v = 0; v <= 255; ++v) {
            const QColor grey(v, v, v);
            const QString text = HexColor::toHex(grey);
            QCOMPARE(HexColor::fromHex(text), grey);
            QCOMPARE(HexColor::toHex(HexColor::fromHex(text)), text);

            const QColor mixed(v, 255 - v, (v * 7) % 256, 255 - v);
            QCOMPARE(HexColor::fromHex(HexColor::toHex(mixed, true)), mixed);
        }
        // A colour between two values is written once as cut, then stays the same.
        const QString written = HexColor::toHex(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
        QCOMPARE(written, QStringLiteral("#807F7F"));
        QCOMPARE(HexColor::toHex(HexColor::fromHex(written)), written);
    }
};

QTEST_GUILESS_MAIN(HexColorTest)
#include "HexColorTest.moc"
