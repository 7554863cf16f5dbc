#include "settings/integrations/ProfileCopyJob.h"

#include "CopyGate.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

int mode(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Who asked for a copy, and what it was told.
class Requester : public QObject {
public:
    explicit Requester(QStringList* told, QString name) : m_told(told), m_name(std::move(name)) {}
    ProfileCopyJob::Done done() {
        return [this](const QString& error) {
            m_told->append(m_name + ':' + (error.isEmpty() ? QStringLiteral("ok") : error));
        };
    }

private:
    QStringList* m_told;
    QString m_name;
};

} // namespace

class ProfileCopyJobTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_home;
    QStringList m_told;

    QString source() const { return m_home->filePath("profile"); }
    QString target(const QString& name = QStringLiteral("BrowserDebug")) const {
        return m_home->filePath("data/tovix/" + name);
    }
    // What is in the target's folder.
    QStringList besideTarget() const {
        return QDir(m_home->filePath("data/tovix"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // Runs the application's event loop until it is told to quit, as at the end of a session.
    static void quitApplication() {
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
    }

private slots:
    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        m_told.clear();
        writeFile(source() + "/Local State", "{}");
        writeFile(source() + "/Default/Cookies", "cookies");
        writeFile(source() + "/Default/Extensions/x/manifest.json", "{}");
        QVERIFY(QFile::setPermissions(source() + "/Default/Cookies",
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QDirIterator folders(source(), QDir::Dirs | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (folders.hasNext())
            QVERIFY(::chmod(QFile::encodeName(folders.next()).constData(), 0755) == 0);
    }
    void cleanup() {
        ProfileCopyJob::shared().setBeforeEntry({});
        ProfileCopyJob::shared().setQuitWait(ProfileCopyJob::defaultQuitWaitMs);
        QTRY_VERIFY(!ProfileCopyJob::shared().isCopying());
    }

    // The copy holds cookies and saved logins: every folder it makes, the target's missing
    // parents too, is its owner's alone; files keep their own modes.
    void foldersAreOwnerOnly() {
        Requester requester(&m_told, "pane");
        ProfileCopyJob::shared().copy(source(), target(), &requester, requester.done());
        QTRY_COMPARE(m_told, QStringList{"pane:ok"});
        QStringList folders{m_home->filePath("data"), m_home->filePath("data/tovix"), target()};
        QDirIterator inside(target(), QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
        while (inside.hasNext())
            folders.append(inside.next());
        QCOMPARE(folders.size(), 6);
        for (const QString& folder : std::as_const(folders))
            QCOMPARE(QStringLiteral("%1 %2").arg(folder).arg(mode(folder), 0, 8),
                     QStringLiteral("%1 700").arg(folder));
        QCOMPARE(mode(target() + "/Default/Cookies"), 0600);
        QCOMPARE(besideTarget(), QStringList{"BrowserDebug"});
    }

    // A copy cut short by a crash or a kill leaves its temporary folder; the next copy of that
    // target removes it, and nothing else beside it.
    void leftoversOfACutShortCopyAreRemoved() {
        writeFile(target() + ".partial-0badc0de/Default/Cookies", "half");
        writeFile(target("Other.partial-1") + "/kept", "kept");
        Requester requester(&m_told, "pane");
        ProfileCopyJob::shared().copy(source(), target(), &requester, requester.done());
        QTRY_COMPARE(m_told, QStringList{"pane:ok"});
        QCOMPARE(besideTarget(), (QStringList{"BrowserDebug", "Other.partial-1"}));
        QCOMPARE(QFile(target() + "/Default/Cookies").size(), 7);
    }

    // One copy at a time in the whole application: a second request for the folder being copied
    // joins the copy and hears its real outcome; a request for another folder waits its turn;
    // a requester that has gone hears nothing.
    void requestsShareOneCopyAtATime() {
        CopyGate gate;
        ProfileCopyJob& job = ProfileCopyJob::shared();
        job.setBeforeEntry(gate.hook());
        Requester first(&m_told, "first");
        auto gone = std::make_unique<Requester>(&m_told, "gone");
        Requester second(&m_told, "second");
        Requester other(&m_told, "other");
        job.copy(source(), target(), &first, first.done());
        QTRY_VERIFY(gate.arrived() > 0);
        job.copy(source(), target(), gone.get(), gone->done());
        job.copy(source(), target(), &second, second.done());
        job.copy(source(), target("Other"), &other, other.done());
        gone.reset();
        QTest::qWait(50);
        QCOMPARE(gate.arrived(), 1);
        QCOMPARE(besideTarget().size(), 1);
        QVERIFY(besideTarget().first().startsWith("BrowserDebug.partial-"));
        gate.open();
        QTRY_COMPARE(m_told, (QStringList{"first:ok", "second:ok", "other:ok"}));
        QCOMPARE(besideTarget(), (QStringList{"BrowserDebug", "Other"}));
    }

    // Quitting during a copy cancels it: the copy stops at its next entry and removes what it
    // made, and nobody is told of it.
    void quitCancelsTheCopy() {
        for (int i = 0; i < 500; ++i)
            writeFile(source() + QStringLiteral("/Default/Cache/f%1").arg(i), "x");
        ProfileCopyJob& job = ProfileCopyJob::shared();
        // A slow disk: every entry takes a while.
        std::atomic_int entries = 0;
        job.setBeforeEntry([&entries] {
            ++entries;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
        job.setQuitWait(60000);
        Requester requester(&m_told, "pane");
        job.copy(source(), target(), &requester, requester.done());
        QTRY_VERIFY(entries > 0);
        quitApplication();
        QVERIFY(!job.isCopying());
        QCOMPARE(besideTarget(), QStringList());
        QCoreApplication::processEvents();
        QCOMPARE(m_told, QStringList());
    }

    // A copy that does not get to its next entry (a disk that hangs) does not hold up the exit:
    // quitting waits for it only briefly. When it goes on it stops and cleans up after itself,
    // and a later copy runs as usual.
    void quitDoesNotWaitForAStuckCopy() {
        CopyGate gate;
        ProfileCopyJob& job = ProfileCopyJob::shared();
        job.setBeforeEntry(gate.hook());
        job.setQuitWait(100);
        Requester requester(&m_told, "pane");
        job.copy(source(), target(), &requester, requester.done());
        QTRY_VERIFY(gate.arrived() > 0);
        quitApplication();
        QVERIFY(!job.isCopying());
        QCOMPARE(besideTarget().size(), 1);
        gate.open();
        QTRY_COMPARE(besideTarget(), QStringList());
        QCOMPARE(m_told, QStringList());

        job.setBeforeEntry({});
        job.copy(source(), target(), &requester, requester.done());
        QTRY_COMPARE(m_told, QStringList{"pane:ok"});
        QCOMPARE(besideTarget(), QStringList{"BrowserDebug"});
    }
};

QTEST_GUILESS_MAIN(ProfileCopyJobTest)
#include "ProfileCopyJobTest.moc"
