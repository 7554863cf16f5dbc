#include "platform/linux/PrivateTempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class PrivateTempDirTest : public QObject {
    Q_OBJECT

    static mode_t modeOf(const QString& path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

private slots:
    void cleanup() {
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("TMPDIR");
    }

    void createsOwnerOnlyFolderUnderRuntimeDir() {
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        const QString dir = PrivateTempDir::path(QStringLiteral("tovix-screenshots"));
        QCOMPARE(dir, runtime.path() + QStringLiteral("/tovix/tovix-screenshots"));
        const QFileInfo info(dir);
        QVERIFY(info.isDir());
        QCOMPARE(info.permissions() & 0x0077, QFileDevice::Permissions());
    }

    void fallsBackToAPerUserFolderInTheTemporaryFolder() {
        QTemporaryDir tmp;
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", tmp.path().toUtf8());
        const QString base = tmp.path() + QStringLiteral("/tovix-%1").arg(::getuid());
        QCOMPARE(PrivateTempDir::path(QStringLiteral("shots")), base + QStringLiteral("/shots"));
        QCOMPARE(modeOf(base), mode_t(0700));
        QCOMPARE(modeOf(base + QStringLiteral("/shots")), mode_t(0700));
        // A second call takes the folders as they are.
        QCOMPARE(PrivateTempDir::path(QStringLiteral("shots")), base + QStringLiteral("/shots"));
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

    // What another user of the machine may have left in the shared temporary folder, where the
    // fallback folder or the folder inside it should be.
    void refusesWhatIsNotAPrivateFolderOfOurs_data() {
        QTest::addColumn<QString>("where"); // "base" or "child"
        QTest::addColumn<QString>("what");
        for (const char* where : {"base", "child"}) {
            for (const char* what : {"link to a folder", "dangling link", "group-readable folder",
                                     "world-writable folder", "plain file", "someone else's"})
                QTest::addRow("%s: %s", where, what) << where << what;
        }
    }
    void refusesWhatIsNotAPrivateFolderOfOurs() {
        QFETCH(QString, where);
        QFETCH(QString, what);
        if (what == QLatin1String("someone else's") && ::getuid() != 0)
            QSKIP("making a folder of another user needs root");
        QTemporaryDir tmp, target;
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", tmp.path().toUtf8());
        const QString base = tmp.path() + QStringLiteral("/tovix-%1").arg(::getuid());
        if (where == QLatin1String("child"))
            QVERIFY(QDir().mkdir(base) &&
                    QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner));
        const QString planted = where == QLatin1String("base") ? base : base + QStringLiteral("/x");
        const QByteArray plantedName = QFile::encodeName(planted);
        QVERIFY(::chmod(QFile::encodeName(target.path()).constData(), 0755) == 0);
        if (what == QLatin1String("link to a folder")) {
            QVERIFY(QFile::link(target.path(), planted));
        } else if (what == QLatin1String("dangling link")) {
            QVERIFY(QFile::link(target.path() + QStringLiteral("/nowhere"), planted));
        } else if (what == QLatin1String("plain file")) {
            QFile file(planted);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            const mode_t mode = what == QLatin1String("group-readable folder")   ? 0750
                                : what == QLatin1String("world-writable folder") ? 0777
                                                                                 : 0700;
            QVERIFY(::mkdir(plantedName.constData(), 0700) == 0);
            QVERIFY(::chmod(plantedName.constData(), mode) == 0);
            if (what == QLatin1String("someone else's"))
                QVERIFY(::chown(plantedName.constData(), 65534, 65534) == 0);
        }
        const mode_t plantedMode = modeOf(planted);

        QVERIFY(PrivateTempDir::path(QStringLiteral("x")).isEmpty());
        // Nothing was repaired or followed: the planted thing and a link's target are as they were.
        QCOMPARE(modeOf(planted), plantedMode);
        QCOMPARE(modeOf(target.path()), mode_t(0755));
        QVERIFY(QDir(target.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(PrivateTempDirTest)
#include "PrivateTempDirTest.moc"
