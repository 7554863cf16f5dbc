#include "rendering/ImageFileName.h"

#include <QtTest>

class ImageFileNameTest : public QObject {
    Q_OBJECT
private slots:
    void names_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        const QString fallback = u"generated_image.png"_qs;
        QTest::newRow("plain") << u"https://x.test/a/cat.png"_qs << u"cat.png"_qs;
        QTest::newRow("query ignored") << u"https://x.test/cat.png?size=2"_qs << u"cat.png"_qs;
        QTest::newRow("other type becomes png")
            << u"https://x.test/photo.JPG"_qs << u"photo.png"_qs;
        QTest::newRow("no suffix") << u"https://x.test/render"_qs << u"render.png"_qs;
        QTest::newRow("no file name") << u"https://x.test/"_qs << fallback;
        QTest::newRow("no path") << u"https://x.test"_qs << fallback;
        QTest::newRow("encoded slash")
            << u"https://x.test/%2E%2E%2F%2E%2E%2Fetc%2Fpasswd"_qs << u"passwd.png"_qs;
        QTest::newRow("dot dot") << u"https://x.test/a/%2E%2E"_qs << fallback;
        QTest::newRow("hidden") << u"https://x.test/.bashrc"_qs << u"bashrc.png"_qs;
        QTest::newRow("control characters") << u"https://x.test/a%0Ab%00.png"_qs << u"ab.png"_qs;
        QTest::newRow("backslash") << u"https://x.test/..%5C..%5Cx.png"_qs << u"x.png"_qs;
        QTest::newRow("only dots") << u"https://x.test/..."_qs << fallback;
        QTest::newRow("unicode kept") << u"https://x.test/%C3%A9t%C3%A9.png"_qs << u"été.png"_qs;
    }
    void names() {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(ImageFileName::fromUrl(QUrl(url), u"generated_image.png"_qs), expected);
    }

    void longNamesAreCut() {
        const QString name = ImageFileName::fromUrl(
            QUrl(u"https://x.test/"_qs + QString(500, u'a') + u".png"_qs), u"f.png"_qs);
        QVERIFY(name.size() < 200);
        QVERIFY(name.endsWith(u".png"_qs));
    }
};

QTEST_GUILESS_MAIN(ImageFileNameTest)
#include "ImageFileNameTest.moc"
