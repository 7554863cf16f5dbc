#include "theme/ThemeTestSupport.h"

#include "settings/integrations/ServerRowIcon.h"

#include <QTemporaryDir>
#include <QTest>

// The icon of an integration row draws an emoji icon in colour and a letter in the text font.
class ServerRowIconTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    static QImage drawn(ServerRowIcon& icon) {
        QImage image(icon.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        icon.render(&image);
        return image;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        useTemporarySettings(m_dir);
        resetAppearance();
    }

    void iconTextIsInColourOnlyWhenItIsAnEmoji_data() {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("colour");
        QTest::newRow("envelope") << QStringLiteral("\u2709\uFE0F") << true;
        QTest::newRow("octopus") << QStringLiteral("\U0001F419") << true;
        QTest::newRow("letter") << QStringLiteral("N") << false;
    }
    void iconTextIsInColourOnlyWhenItIsAnEmoji() {
        QFETCH(QString, icon);
        QFETCH(bool, colour);
        ServerRowIcon row;
        row.showIntegration(icon);
        const int tinted = tintedPixels(drawn(row));
        QVERIFY2(colour ? tinted > 100 : tinted == 0, qPrintable(QString::number(tinted)));
    }
};

QTEST_MAIN(ServerRowIconTest)
#include "ServerRowIconTest.moc"
