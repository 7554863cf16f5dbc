#include "theme/SymbolIcon.h"

#include <QDirIterator>
#include <QFile>
#include <QSvgRenderer>
#include <QTest>

// Every symbol icon the build bundles must be a drawable SVG: a broken file (a stray merge
// marker, a cut-off download) otherwise shows as an empty space wherever the symbol is asked.
class SymbolIconsTest : public QObject {
    Q_OBJECT
private slots:
    void everyIconIsAValidSvg();
};

void SymbolIconsTest::everyIconIsAValidSvg() {
    QStringList broken;
    int count = 0;
    // Asking for any symbol registers the bundled resource.
    SymbolIcon::contains(QStringLiteral("bolt"));
    QDirIterator icons(QStringLiteral(":/symbols"), {QStringLiteral("*.svg")}, QDir::Files);
    while (icons.hasNext()) {
        const QString path = icons.next();
        ++count;
        QSvgRenderer renderer(path);
        if (!renderer.isValid())
            broken << path;
    }
    QVERIFY(count > 0);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QStringLiteral(", "))));
}

QTEST_MAIN(SymbolIconsTest)
#include "SymbolIconsTest.moc"
