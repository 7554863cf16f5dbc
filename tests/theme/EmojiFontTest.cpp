#include "ThemeTestSupport.h"

#include "theme/Theme.h"

#include <QFontDatabase>
#include <QPainter>
#include <QTest>
#include <QTextDocument>

// The colour emoji font: asked for every emoji the views draw, and only for those.
class EmojiFontTest : public QObject {
    Q_OBJECT

    static inline const QString colourFamily = QStringLiteral("Noto Color Emoji");

    static QImage drawn(const QString& text, const QFont& font) {
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(image.rect(), Qt::AlignCenter, text);
        return image;
    }

    static QImage drawnRich(const QString& html) {
        QTextDocument document;
        document.setDefaultFont(Theme::font(14));
        document.setHtml(html);
        QImage image(400, 40, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        document.drawContents(&p);
        return image;
    }

private slots:
    void initTestCase() {
        QVERIFY2(QFontDatabase::families().contains(colourFamily),
                 "the colour emoji font is missing: scripts/install-deps installs it");
    }

    void emojiComeInColour_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("anxious face") << QStringLiteral("\U0001F630");
        QTest::newRow("confused face") << QStringLiteral("\U0001F615");
        QTest::newRow("smiling face") << QStringLiteral("\U0001F642");
        QTest::newRow("star-struck") << QStringLiteral("\U0001F929");
        QTest::newRow("envelope as emoji") << QStringLiteral("\u2709\uFE0F");
        QTest::newRow("envelope") << QStringLiteral("\u2709");
    }
    // The desktop's text font has black outlines of some of these; the emoji font draws them all
    // in colour.
    void emojiComeInColour() {
        QFETCH(QString, text);
        QVERIFY(tintedPixels(drawn(text, Theme::emoji(20))) > 100);
        QCOMPARE(Theme::fontFor(text, 20).families().value(0), colourFamily);
        QVERIFY(tintedPixels(drawn(text, Theme::fontFor(text, 20))) > 100);
    }

    // Text that Qt lays out itself (a tool tip): only its emoji change font.
    void richTextAsksTheColourFontForItsEmoji() {
        const QString tip = QStringLiteral("Fast Mode: ON (\u26A1 Faster)");
        const QString html = Theme::withColourEmoji(tip);
        QVERIFY(Qt::mightBeRichText(html));
        QCOMPARE(html, QStringLiteral("<html>Fast Mode: ON (<span style=\"font-family:'%1'\">"
                                      "\u26A1</span> Faster)</html>")
                           .arg(colourFamily));
        QVERIFY(tintedPixels(drawnRich(html)) > 50);
        QCOMPARE(tintedPixels(drawnRich(tip.toHtmlEscaped())), 0);
        QCOMPARE(Theme::withColourEmoji(QStringLiteral("a<b & \U0001F642")),
                 QStringLiteral("<html>a&lt;b &amp; <span style=\"font-family:'%1'\">"
                                "\U0001F642</span></html>")
                     .arg(colourFamily));
    }

    void otherTextsKeepTheTextFont_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("letter") << QStringLiteral("N");
        QTest::newRow("digit") << QStringLiteral("7");
        QTest::newRow("hash") << QStringLiteral("#");
        QTest::newRow("accented letter") << QStringLiteral("\u00C9");
        QTest::newRow("arrow") << QStringLiteral("\u2192");
        QTest::newRow("empty") << QString();
    }
    // A letter or digit drawn from the emoji font would be small, grey and widely spaced.
    void otherTextsKeepTheTextFont() {
        QFETCH(QString, text);
        const QFont font = Theme::fontFor(text, 14, QFont::Bold);
        QVERIFY(!font.families().contains(colourFamily));
        QCOMPARE(font, Theme::font(14, QFont::Bold));
    }
};

QTEST_MAIN(EmojiFontTest)
#include "EmojiFontTest.moc"
