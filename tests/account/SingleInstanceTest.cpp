#include "platform/linux/SingleInstance.h"

#include "support/SharedTemporaryFolder.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

class SingleInstanceTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir runtimeDir;

    // Runs the probe and gives its exit code, -1 when it did not end normally. By default the
    // probe blocks on the socket while this process answers from its event loop; `busy` keeps
    // this process from turning its event loop meanwhile, and the probe then waits 300 ms.
    static int runProbe(const QStringList& arguments, bool busy = false) {
        QProcess probe;
        if (busy) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("HANDOFF_TIMEOUT_MS"), QStringLiteral("300"));
            probe.setProcessEnvironment(environment);
        }
        probe.start(QStringLiteral(HANDOFF_PROBE_PATH), arguments);
        const bool ended =
            busy ? probe.waitForFinished(Patience::processMs)
                 : QTest::qWaitFor([&] { return probe.state() == QProcess::NotRunning; },
                                   Patience::processMs);
        if (!ended) {
            probe.kill();
            probe.waitForFinished(Patience::processMs);
            return -1;
        }
        return probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    }

private slots:
    void initTestCase() {
        QVERIFY(runtimeDir.isValid());
        qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());
    }

    void secondInstanceHandsItsAddressesOver() {
        SingleInstance running(QStringLiteral("handoff"));
        QList<QStringList> received;
        running.onAddressesReceived = [&](const QStringList& addresses) {
            received.append(addresses);
        };
        QCOMPARE(running.start({}), SingleInstance::Role::Primary);

        const QString callback = QStringLiteral("tovix://login-callback?code=a%2Bb&next=%26x#frag");
        QCOMPARE(runProbe({QStringLiteral("handoff"), QStringLiteral("--flag"), callback,
                           QStringLiteral("/home/user/file.txt")}),
                 0);
        QTRY_COMPARE(received.size(), 1);
        // As written: the receiver tells the application's own scheme by how it is written.
        QCOMPARE(received.first(), QStringList{callback});

        const QString shouted = QStringLiteral("TOVIX://login-callback?code=1");
        QCOMPARE(runProbe({QStringLiteral("handoff"), shouted}), 0);
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(received.last(), QStringList{shouted});

        // A second hand-off works as well: the connection of the first one is gone.
        QCOMPARE(runProbe({QStringLiteral("handoff"), QStringLiteral("tovix://settings")}), 0);
        QTRY_COMPARE(received.size(), 3);
    }

    // Where another user made the usual folder first, the running instance listens in the
    // fallback, and a second instance (another process, with a fallback to choose of its own)
    // finds it there and hands its address over.
    void aSecondInstanceFindsTheFallbackToo() {
        if (!SharedTemporaryFolder::canPlantAnotherUsers())
            QSKIP("making a folder of another user needs root");
        SharedTemporaryFolder tmp(SharedTemporaryFolder::Usual::anotherUsers);
        QVERIFY(tmp.isMade());

        SingleInstance running(QStringLiteral("fallback"));
        QList<QStringList> received;
        running.onAddressesReceived = [&](const QStringList& addresses) {
            received.append(addresses);
        };
        QCOMPARE(running.start({}), SingleInstance::Role::Primary);
        const QFileInfo folder(QFileInfo(running.socketPath()).absolutePath());
        QCOMPARE(folder.absolutePath(), tmp.path());
        QVERIFY(folder.fileName().startsWith(QStringLiteral("tovix-%1-").arg(::getuid())));

        const QString callback = QStringLiteral("tovix://login-callback?code=1");
        QCOMPARE(runProbe({QStringLiteral("fallback"), callback}), 0);
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.first(), QStringList{callback});
    }

    void firstInstanceListensOnAPrivateSocket() {
        SingleInstance first(QStringLiteral("private"));
        QCOMPARE(first.start({}), SingleInstance::Role::Primary);
        const QFileInfo socket(first.socketPath());
        QVERIFY(socket.exists());
        QVERIFY(socket.absolutePath().startsWith(runtimeDir.path()));
        const QFileInfo folder(socket.absolutePath());
        QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                         QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
        QCOMPARE(socket.permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
    }

    void noRunningInstanceMeansThisOneRuns() {
        QCOMPARE(runProbe({QStringLiteral("alone"), QStringLiteral("tovix://x")}), 3);
        // The probe left its socket file behind when it exited; the next start replaces it.
        SingleInstance next(QStringLiteral("alone"));
        QCOMPARE(next.start({}), SingleInstance::Role::Primary);
    }

    // An instance that is busy for longer than a later one waits keeps its place: the later one
    // exits, and what it wrote is read once the running one is free again.
    void busyInstanceIsNotReplaced() {
        SingleInstance running(QStringLiteral("busy"));
        QList<QStringList> received;
        running.onAddressesReceived = [&](const QStringList& addresses) {
            received.append(addresses);
        };
        QCOMPARE(running.start({}), SingleInstance::Role::Primary);

        QCOMPARE(runProbe({QStringLiteral("busy"), QStringLiteral("tovix://late")}, true), 0);
        QVERIFY(QFileInfo::exists(running.socketPath()));
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.first(), QStringList{QStringLiteral("tovix://late")});
        QCOMPARE(runProbe({QStringLiteral("busy"), QStringLiteral("tovix://next")}), 0);
        QTRY_COMPARE(received.size(), 2);
    }

    // The lock decides: while another process holds it, a missing socket only means that the
    // running instance is not listening yet, and nobody takes its place.
    void heldLockIsNeverTakenOver() {
        const QString folder =
            QFileInfo(SingleInstance(QStringLiteral("starting")).socketPath()).absolutePath();
        const int lock =
            ::open(QFile::encodeName(folder + QStringLiteral("/starting.lock")).constData(),
                   O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(lock >= 0);
        QCOMPARE(::flock(lock, LOCK_EX), 0);
        QCOMPARE(runProbe({QStringLiteral("starting"), QStringLiteral("tovix://x")}, true), 0);
        ::close(lock);
        QCOMPARE(runProbe({QStringLiteral("starting"), QStringLiteral("tovix://x")}), 3);
    }

    // The connections still open when the instance goes are deleted with its server; their
    // handlers must not find the rest of the instance gone already.
    void destroyedWithAPeerStillConnected() {
        auto running = std::make_unique<SingleInstance>(QStringLiteral("teardown"));
        QCOMPARE(running->start({}), SingleInstance::Role::Primary);
        QLocalSocket waiting;
        waiting.connectToServer(running->socketPath());
        QVERIFY(waiting.waitForConnected(Patience::processMs));
        waiting.write("tovix://half-a-message\n");
        QVERIFY(waiting.waitForBytesWritten(Patience::processMs));
        // Connections are taken in order: once this later one is answered, the first is open
        // on the other side with its partial message read.
        QCOMPARE(runProbe({QStringLiteral("teardown"), QStringLiteral("tovix://whole")}), 0);

        running.reset();
        QTRY_COMPARE(waiting.state(), QLocalSocket::UnconnectedState);
    }

    void oversizedMessageIsDropped() {
        SingleInstance running(QStringLiteral("flood"));
        bool received = false;
        running.onAddressesReceived = [&](const QStringList&) { received = true; };
        QCOMPARE(running.start({}), SingleInstance::Role::Primary);

        QLocalSocket socket;
        QSignalSpy disconnected(&socket, &QLocalSocket::disconnected);
        socket.connectToServer(running.socketPath());
        QVERIFY(socket.waitForConnected(Patience::processMs));
        socket.write("tovix://" + QByteArray(SingleInstance::maxMessageBytes + 10, 'a') + "\n\n");
        QVERIFY(disconnected.wait(Patience::eventMs));
        QVERIFY(!received);
    }

    void addressesAmongArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("urls");
        QTest::newRow("none") << QStringList{"tovix"} << QStringList{};
        QTest::newRow("callback") << QStringList{"tovix", "tovix://login-callback?code=1"}
                                  << QStringList{"tovix://login-callback?code=1"};
        QTest::newRow("program name is skipped")
            << QStringList{"tovix://not-an-argument"} << QStringList{};
        QTest::newRow("paths and options are not addresses")
            << QStringList{"tovix", "-v", "/tmp/a b", "relative/path", "https://example.com/x"}
            << QStringList{"https://example.com/x"};
        QTest::newRow("malformed") << QStringList{"tovix", "tovix://host:port/"} << QStringList{};
        QTest::newRow("scheme as written")
            << QStringList{"tovix", "TOVIX://login-callback", "Tovix://x"}
            << QStringList{"TOVIX://login-callback", "Tovix://x"};
        QTest::newRow("two lines") << QStringList{"tovix", "tovix://a\ntovix://b"} << QStringList{};
    }

    void addressesAmongArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, urls);
        QCOMPARE(SingleInstance::addressesFromArguments(arguments), urls);
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
