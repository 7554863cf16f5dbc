#include "capture/DetectedContent.h"
#include "capture/KnownApplications.h"
#include "models/FileTypeTable.h"

#include <QTest>

using Type = DetectedContent::ContentType;

class CaptureValuesTest : public QObject {
    Q_OBJECT
private slots:
    void equality_data() {
        QTest::addColumn<DetectedContent>("a");
        QTest::addColumn<DetectedContent>("b");
        QTest::addColumn<bool>("equal");
        const FileAttachmentRequest pdf{"/a.pdf", "application/pdf"};
        const FileAttachmentRequest png{"/b.png", "image/png"};
        QTest::newRow("same text")
            << DetectedContent{Type::text, "x", {}} << DetectedContent{Type::text, "x", {}} << true;
        QTest::newRow("absent vs empty text")
            << DetectedContent{Type::text, {}, {}} << DetectedContent{Type::text, "", {}} << false;
        QTest::newRow("absent vs empty files")
            << DetectedContent{Type::files, {}, {}}
            << DetectedContent{Type::files, {}, QList<FileAttachmentRequest>{}} << false;
        QTest::newRow("files in another order")
            << DetectedContent{Type::files, {}, QList{pdf, png}}
            << DetectedContent{Type::files, {}, QList{png, pdf}} << false;
        QTest::newRow("same text, other kind")
            << DetectedContent{Type::text, "[Finder files - paste or describe your files]", {}}
            << DetectedContent{Type::files, "[Finder files - paste or describe your files]", {}}
            << false;
    }
    void equality() {
        QFETCH(DetectedContent, a);
        QFETCH(DetectedContent, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
    }

    void fileTypes_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mime");
        QTest::newRow("capital extension") << "/x/Report.PDF"
                                           << "application/pdf";
        QTest::newRow("last extension only") << "/x/a.tar.gz"
                                             << "application/octet-stream";
        QTest::newRow("no extension") << "/x/Makefile"
                                      << "application/octet-stream";
        QTest::newRow("swift") << "/x/main.swift"
                               << "text/x-swift";
        QTest::newRow("typescript") << "/x/app.ts"
                                    << "text/typescript";
        QTest::newRow("jpeg") << "/x/p.jpeg"
                              << "image/jpeg";
    }
    void fileTypes() {
        QFETCH(QString, path);
        QFETCH(QString, mime);
        QCOMPARE(FileTypeTable::mimeTypeForPath(path), mime);
    }

    void knownApplications_data() {
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("wmClass");
        QTest::addColumn<QString>("bundleId");
        QTest::newRow("chromium") << "chromium"
                                  << "Chromium"
                                  << "com.google.Chrome";
        QTest::newRow("debian firefox") << "Navigator"
                                        << "firefox-esr"
                                        << "org.mozilla.firefox";
        QTest::newRow("brave") << "brave-browser"
                               << "Brave-browser"
                               << "com.brave.Browser";
        QTest::newRow("nautilus") << "org.gnome.Nautilus"
                                  << "Org.gnome.Nautilus"
                                  << "com.apple.finder";
        QTest::newRow("dolphin") << "dolphin"
                                 << "dolphin"
                                 << "com.apple.finder";
        QTest::newRow("editor") << "gedit"
                                << "Gedit"
                                << "";
    }
    void knownApplications() {
        QFETCH(QString, instance);
        QFETCH(QString, wmClass);
        QFETCH(QString, bundleId);
        const ApplicationIdentity app{instance, wmClass, 1, false};
        QCOMPARE(KnownApplications::bundleIdFor(app).value_or(QString()), bundleId);
        QCOMPARE(KnownApplications::isFileManager(app), bundleId == "com.apple.finder");
        QCOMPARE(KnownApplications::isBrowser(app),
                 !bundleId.isEmpty() && bundleId != "com.apple.finder");
    }
};

QTEST_MAIN(CaptureValuesTest)
#include "CaptureValuesTest.moc"
