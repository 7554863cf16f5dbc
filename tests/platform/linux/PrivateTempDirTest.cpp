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
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0
                   ? info.st_mode & (07777 | S_IFMT)
                   : 0;
    }

    // Whether `folder` is a fallback of ours right inside `temporary`: named for this user, with
    // a part nobody could guess, a folder only we can enter.
    static bool isFallbackIn(const QString& folder, const QString& temporary) {
        const QFileInfo info(folder);
        return info.absolutePath() == temporary &&
               info.fileName().startsWith(QStringLiteral("tovix-%1-").arg(::getuid())) &&
               info.fileName().size() > QStringLiteral("tovix-%1-").arg(::getuid()).size() &&
               modeOf(folder) == mode_t(0700 | S_IFDIR) && info.ownerId() == ::getuid();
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
        QCOMPARE(modeOf(base), mode_t(0700 | S_IFDIR));
        QCOMPARE(modeOf(base + QStringLiteral("/shots")), mode_t(0700 | S_IFDIR));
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

    // A usual folder that is not ours alone is never used: everything goes to one fallback of
    // ours in the temporary folder instead, and what was there is left as it was.
    void aRefusedUsualFolderGivesWayToAFallback() {
        QTemporaryDir runtime, elsewhere, tmp;
        QVERIFY(QFile::link(elsewhere.path(), runtime.path() + QStringLiteral("/tovix")));
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        qputenv("TMPDIR", tmp.path().toUtf8());
        const QString shots = PrivateTempDir::path(QStringLiteral("x"));
        QVERIFY(isFallbackIn(QFileInfo(shots).absolutePath(), tmp.path()));
        QCOMPARE(modeOf(shots), mode_t(0700 | S_IFDIR));
        QVERIFY(QDir(elsewhere.path()).isEmpty());
        // Kept for the run: every name lands in that same folder.
        QCOMPARE(QFileInfo(PrivateTempDir::path(QStringLiteral("y"))).absolutePath(),
                 QFileInfo(shots).absolutePath());
    }

    // The fallback is found again, by the next run or a second instance: the first folder of ours
    // by that name, never one of another user or one that lets others in.
    void theFallbackOfAnEarlierRunIsFoundAgain() {
        QTemporaryDir runtime, tmp;
        QVERIFY(QFile::link(tmp.path(), runtime.path() + QStringLiteral("/tovix")));
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        qputenv("TMPDIR", tmp.path().toUtf8());
        const QString prefix = tmp.path() + QStringLiteral("/tovix-%1-").arg(::getuid());
        // Before ours by name: a folder that lets others in, and a link.
        QVERIFY(QDir().mkdir(prefix + QStringLiteral("0open")));
        QVERIFY(::chmod(QFile::encodeName(prefix + QStringLiteral("0open")).constData(), 0777) ==
                0);
        QVERIFY(QFile::link(tmp.path(), prefix + QStringLiteral("1link")));
        QVERIFY(QDir().mkdir(prefix + QStringLiteral("2ours")));
        QVERIFY(::chmod(QFile::encodeName(prefix + QStringLiteral("2ours")).constData(), 0700) ==
                0);
        QCOMPARE(PrivateTempDir::path(QString()), prefix + QStringLiteral("2ours"));
        QCOMPARE(modeOf(prefix + QStringLiteral("0open")), mode_t(0777 | S_IFDIR));
    }

    // What another user of the machine may have left in the shared temporary folder, where the
    // usual folder or a folder inside it should be.
    static void plantedThings() {
        QTest::addColumn<QString>("what");
        for (const char* what : {"link to a folder", "dangling link", "group-readable folder",
                                 "world-writable folder", "plain file", "someone else's"})
            QTest::addRow("%s", what) << what;
    }
    // Plants `what` at `planted`; a link points into `target`.
    static void plant(const QString& what, const QString& planted, const QString& target) {
        const QByteArray plantedName = QFile::encodeName(planted);
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0755) == 0);
        if (what == QLatin1String("link to a folder")) {
            QVERIFY(QFile::link(target, planted));
        } else if (what == QLatin1String("dangling link")) {
            QVERIFY(QFile::link(target + QStringLiteral("/nowhere"), planted));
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
    }
    static void skipWithoutRoot(const QString& what) {
        if (what == QLatin1String("someone else's") && ::getuid() != 0)
            QSKIP("making a folder of another user needs root");
    }

    // Where the usual folder should be: everything goes to the fallback, and the planted thing
    // and a link's target are left as they were.
    void takesTheFallbackInsteadOfWhatIsNotAPrivateFolderOfOurs_data() { plantedThings(); }
    void takesTheFallbackInsteadOfWhatIsNotAPrivateFolderOfOurs() {
        QFETCH(QString, what);
        skipWithoutRoot(what);
        QTemporaryDir tmp, target;
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", tmp.path().toUtf8());
        const QString planted = tmp.path() + QStringLiteral("/tovix-%1").arg(::getuid());
        plant(what, planted, target.path());
        const mode_t plantedMode = modeOf(planted);

        const QString folder = PrivateTempDir::path(QStringLiteral("x"));
        QVERIFY2(isFallbackIn(QFileInfo(folder).absolutePath(), tmp.path()), qPrintable(folder));
        QCOMPARE(modeOf(planted), plantedMode);
        QCOMPARE(modeOf(target.path()), mode_t(0755 | S_IFDIR));
        QVERIFY(QDir(target.path()).isEmpty());
    }

    // Inside our own folder (which only we can enter): refused, never repaired, and no fallback.
    void refusesWhatIsNotAPrivateFolderOfOursInside_data() { plantedThings(); }
    void refusesWhatIsNotAPrivateFolderOfOursInside() {
        QFETCH(QString, what);
        skipWithoutRoot(what);
        QTemporaryDir tmp, target;
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", tmp.path().toUtf8());
        const QString base = tmp.path() + QStringLiteral("/tovix-%1").arg(::getuid());
        QVERIFY(QDir().mkdir(base) &&
                QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner));
        const QString planted = base + QStringLiteral("/x");
        plant(what, planted, target.path());
        const mode_t plantedMode = modeOf(planted);

        QVERIFY(PrivateTempDir::path(QStringLiteral("x")).isEmpty());
        QCOMPARE(modeOf(planted), plantedMode);
        QCOMPARE(modeOf(target.path()), mode_t(0755 | S_IFDIR));
        QVERIFY(QDir(target.path()).isEmpty());
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(base).fileName()});
    }
};

QTEST_GUILESS_MAIN(PrivateTempDirTest)
#include "PrivateTempDirTest.moc"
