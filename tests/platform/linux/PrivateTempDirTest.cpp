#include "platform/linux/PrivateTempDir.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class PrivateTempDirTest : public QObject {
    Q_OBJECT
private slots:
    void createsOwnerOnlyFolderUnderRuntimeDir() {
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        const QString dir = PrivateTempDir::path(QStringLiteral("tovix-screenshots"));
        QCOMPARE(dir, runtime.path() + QStringLiteral("/tovix/tovix-screenshots"));
        const QFileInfo info(dir);
        QVERIFY(info.isDir());
        QCOMPARE(info.permissions() & 0x0077, QFileDevice::Permissions());
    }

    void rejectsNamesThatLeaveTheFolder_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << QStringLiteral("..");
        QTest::newRow("slash") << QStringLiteral("a/../../etc");
        QTest::newRow("empty") << QString();
    }
    void rejectsNamesThatLeaveTheFolder() {
        QFETCH(QString, name);
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        QCOMPARE(PrivateTempDir::path(name), runtime.path() + QStringLiteral("/tovix"));
    }

    void refusesASymlinkedRoot() {
        QTemporaryDir runtime, elsewhere;
        QVERIFY(QFile::link(elsewhere.path(), runtime.path() + QStringLiteral("/tovix")));
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        QVERIFY(PrivateTempDir::path(QStringLiteral("x")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(PrivateTempDirTest)
#include "PrivateTempDirTest.moc"
