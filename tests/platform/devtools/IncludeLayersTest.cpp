#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

// The layers below the panes include nothing of those above them: the platform only itself, the
// models the platform, the server link both. So the DevTools relay, the relayed browser and the
// stored Quick Detect address, which the server link uses, sit below it.
class IncludeLayersTest : public QObject {
    Q_OBJECT
private slots:
    void noIncludeRunsUp_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("below");
        QTest::newRow("platform") << "platform" << QStringList{"platform"};
        QTest::newRow("models") << "models" << QStringList{"models", "platform"};
        QTest::newRow("server") << "server" << QStringList{"server", "models", "platform"};
    }
    void noIncludeRunsUp() {
        QFETCH(QString, folder);
        QFETCH(QStringList, below);
        static const QRegularExpression include(QStringLiteral("^#include \"([^/\"]+)/"),
                                                QRegularExpression::MultilineOption);
        QDirIterator files(QStringLiteral(TOVIX_SOURCE_DIR "/") + folder,
                           {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                           QDirIterator::Subdirectories);
        int read = 0;
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            ++read;
            for (const QRegularExpressionMatch& match : include.globalMatch(text))
                QVERIFY2(
                    below.contains(match.captured(1)),
                    qPrintable(file.fileName() + QStringLiteral(" includes ") + match.captured(0)));
        }
        QVERIFY(read > 0);
    }
};

QTEST_GUILESS_MAIN(IncludeLayersTest)
#include "IncludeLayersTest.moc"
