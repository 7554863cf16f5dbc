#include "platform/update/Appcast.h"

#include <QtTest>

class AppcastTest : public QObject {
    Q_OBJECT
private slots:
    void readsTheEnclosureAttributes() {
        // Another prefix for the same namespace reads the same.
        const QByteArray xml =
            "<?xml version=\"1.0\"?>\n"
            "<rss version=\"2.0\" "
            "xmlns:s=\"http://www.andymatuszewski.com/xml-namespaces/sparkle\">\n"
            " <channel><title>tovix</title>\n"
            "  <item><title>Version "
            "1.2</title><description><![CDATA[<b>notes</b>]]></description>\n"
            "   <enclosure url=\"https://example.org/tovix-1.2.tar.gz\" length=\"1234\" "
            "type=\"application/gzip\"\n"
            "    s:version=\"1.2.0\" s:shortVersionString=\"1.2\" s:minimumSystemVersion=\"5.10\"\n"
            "    s:edSignature=\"c2lnbmF0dXJl\"/></item>\n"
            "  <item><title>broken</title><enclosure url=\"https://example.org/x\" "
            "s:version=\"1.3\"/></item>\n"
            " </channel></rss>";
        QString error;
        const auto feed = Appcast::parse(xml, Appcast::defaultMaxBytes, &error);
        QVERIFY2(feed, qPrintable(error));
        QCOMPARE(feed->items.size(), size_t(1));
        QCOMPARE(feed->skippedItems, 1);
        const AppcastItem& item = feed->items.front();
        QCOMPARE(item.title, QStringLiteral("Version 1.2"));
        QCOMPARE(item.version, QStringLiteral("1.2.0"));
        QCOMPARE(item.displayVersion(), QStringLiteral("1.2"));
        QCOMPARE(item.minimumSystemVersion, QStringLiteral("5.10"));
        QCOMPARE(item.url, QUrl(QStringLiteral("https://example.org/tovix-1.2.tar.gz")));
        QCOMPARE(item.length, 1234);
        QCOMPARE(item.edSignature, QByteArray("c2lnbmF0dXJl"));
    }

    void rejectsWhatIsNotAFeed_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("garbage after the root")
            << QByteArray("<rss><channel/></rss><rss><channel/></rss>");
        QTest::newRow("undeclared prefix") << QByteArray(
            "<rss><channel><item><enclosure x:version=\"1\"/></item></channel></rss>");
        QTest::newRow("entity expansion") << QByteArray(
            "<?xml version=\"1.0\"?>\n"
            "<!DOCTYPE rss [<!ENTITY a "
            "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
            "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
            "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
            "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>\n"
            "<rss><channel><title>&e;</title></channel></rss>");
        QTest::newRow("over the size limit")
            << QByteArray("<rss><channel>") + QByteArray(2000, ' ') + "</channel></rss>";
    }
    void rejectsWhatIsNotAFeed() {
        QFETCH(QByteArray, xml);
        QString error;
        QVERIFY(!Appcast::parse(xml, 1000, &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(AppcastTest)
#include "AppcastTest.moc"
