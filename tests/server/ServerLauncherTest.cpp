#include "server/ServerLauncher.h"
#include "server/ServerReadiness.h"

#include "FakeLocalServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>

namespace {
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool processExists(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class ServerLauncherTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_resources;
    QTemporaryDir m_work;
    quint16 m_port = 0;

    ServerLauncher::Options options() const {
        ServerLauncher::Options options;
        options.resourceDir = m_resources.path();
        options.port = m_port;
        options.readinessTimeoutMs = 5000;
        options.probeIntervalMs = 20;
        options.probeTimeoutMs = 300;
        options.interruptWaitMs = 300;
        options.terminateWaitMs = 300;
        options.killWaitMs = 2000;
        return options;
    }
    QString infoPath() const { return m_work.filePath("info.json"); }
    QString signalLogPath() const { return m_work.filePath("signals"); }
    QJsonObject info() const { return QJsonDocument::fromJson(readFile(infoPath())).object(); }

private slots:
    void initTestCase() {
        QVERIFY(m_resources.isValid());
        QVERIFY(QFile::copy(FakeLocalServer::programPath(), m_resources.filePath("tovix-server")));
    }
    void init() {
        m_port = freePort();
        QFile::remove(infoPath());
        QFile::remove(signalLogPath());
        qputenv("FAKE_SERVER_INFO", infoPath().toLocal8Bit());
        qputenv("FAKE_SERVER_SIGNAL_LOG", signalLogPath().toLocal8Bit());
    }
    void cleanup() {
        for (const char* name : {"FAKE_SERVER_INFO", "FAKE_SERVER_SIGNAL_LOG", "FAKE_SERVER_MODE",
                                 "FAKE_SERVER_IGNORE_SIGNALS", "PORT"})
            qunsetenv(name);
    }

    // Runs first: the port and the ready flag are process-wide.
    void missingExecutableRunsInDevelopmentMode() {
        QTemporaryDir empty;
        ServerLauncher::Options opts = options();
        opts.resourceDir = empty.path();
        ServerLauncher launcher(opts);
        QSignalSpy announced(&ServerReadiness::shared(), &ServerReadiness::serverDidBecomeReady);
        int readyCalls = 0;
        launcher.onServerReady = [&] { ++readyCalls; };

        launcher.start();

        QCOMPARE(readyCalls, 1);
        QVERIFY(!launcher.isRunning());
        QVERIFY(!ServerReadiness::shared().isServerReady());
        QVERIFY(!ServerReadiness::shared().serverPort());
        QCOMPARE(ServerReadiness::shared().effectivePort(), 3847);
        QCoreApplication::processEvents();
        QCOMPARE(announced.count(), 0);
    }

    void startsProbesAnnouncesAndStops() {
        qputenv("PORT", "1");
        ServerLauncher launcher(options());
        QSignalSpy announced(&ServerReadiness::shared(), &ServerReadiness::serverDidBecomeReady);
        int readyCalls = 0;
        bool flagSetBeforeCallback = false;
        launcher.onServerReady = [&] {
            ++readyCalls;
            flagSetBeforeCallback =
                ServerReadiness::shared().isServerReady() && launcher.isRunning();
        };

        launcher.start();
        QVERIFY(announced.wait(10000));
        QCOMPARE(readyCalls, 1);
        QVERIFY(flagSetBeforeCallback);
        QVERIFY(launcher.isRunning());
        QVERIFY(!launcher.lastError());
        QCOMPARE(ServerReadiness::shared().serverPort(), std::optional<int>(m_port));

        // What the server was handed: the six arguments in order, its own folder and PORT.
        const QJsonObject handed = info();
        const QJsonArray args = handed.value("args").toArray();
        const QStringList prefixes{"--google-key=",    "--openai-key=",   "--composio-key=",
                                   "--aigateway-key=", "--supabase-url=", "--supabase-key="};
        QCOMPARE(args.size(), prefixes.size());
        for (int i = 0; i < prefixes.size(); ++i)
            QVERIFY2(args.at(i).toString().startsWith(prefixes.at(i)), qPrintable(prefixes.at(i)));
        QCOMPARE(args.at(1).toString().size(), QString("--openai-key=").size() + 24);
        QCOMPARE(handed.value("port").toString(), QString::number(m_port));
        QCOMPARE(QFileInfo(handed.value("cwd").toString()).canonicalFilePath(),
                 QFileInfo(m_resources.path()).canonicalFilePath());

        // A second start while running does nothing.
        launcher.start();
        QTest::qWait(50);
        QCOMPARE(readyCalls, 1);

        const qint64 pid = handed.value("pid").toInteger();
        launcher.stop();
        QVERIFY(!launcher.isRunning());
        QVERIFY(!ServerReadiness::shared().isServerReady());
        QCOMPARE(readFile(signalLogPath()), QByteArray("INT\n"));
        QTRY_VERIFY(!processExists(pid));
    }

    void serverThatNeverAnswersFailsTheLaunch_data() {
        QTest::addColumn<QByteArray>("mode");
        QTest::newRow("never listens") << QByteArray("never-ready");
        QTest::newRow("accepts but never answers the handshake") << QByteArray("stall");
    }
    void serverThatNeverAnswersFailsTheLaunch() {
        QFETCH(QByteArray, mode);
        qputenv("FAKE_SERVER_MODE", mode);
        ServerLauncher::Options opts = options();
        opts.readinessTimeoutMs = 600;
        ServerLauncher launcher(opts);
        QSignalSpy failed(&launcher, &ServerLauncher::lastErrorChanged);
        bool ready = false;
        launcher.onServerReady = [&] { ready = true; };

        launcher.start();
        QVERIFY(failed.wait(10000));
        QCOMPARE(launcher.lastError(),
                 std::optional<QString>("Server did not become ready in time"));
        QVERIFY(!launcher.isRunning());
        QVERIFY(!ready);
        // The child was sent SIGTERM and ended.
        QTRY_COMPARE(readFile(signalLogPath()), QByteArray("TERM\n"));
        QTRY_VERIFY(!processExists(info().value("pid").toInteger()));
    }

    void stopEscalatesToKillForAServerIgnoringSignals() {
        qputenv("FAKE_SERVER_IGNORE_SIGNALS", "1");
        ServerLauncher launcher(options());
        QSignalSpy running(&launcher, &ServerLauncher::isRunningChanged);
        launcher.start();
        QVERIFY(running.wait(10000));
        const qint64 pid = info().value("pid").toInteger();

        launcher.stop();

        QCOMPARE(readFile(signalLogPath()), QByteArray("INT\nTERM\n"));
        QVERIFY(!processExists(pid));
        QVERIFY(!launcher.isRunning());
    }

    void stopWhileLaunchingCancelsQuietly() {
        qputenv("FAKE_SERVER_MODE", "never-ready");
        ServerLauncher launcher(options());
        launcher.start();
        QTRY_VERIFY(QFile::exists(infoPath()));
        const qint64 pid = info().value("pid").toInteger();

        launcher.stop();

        QVERIFY(!processExists(pid));
        QTest::qWait(100);
        QVERIFY(!launcher.lastError());
        QVERIFY(!launcher.isRunning());
    }

    void serverEndingByItselfLeavesTheReadyFlag() {
        ServerLauncher launcher(options());
        QSignalSpy running(&launcher, &ServerLauncher::isRunningChanged);
        launcher.start();
        QVERIFY(running.wait(10000));

        ::kill(static_cast<pid_t>(info().value("pid").toInteger()), SIGKILL);

        QTRY_VERIFY(!launcher.isRunning());
        QVERIFY(ServerReadiness::shared().isServerReady());
        launcher.stop();
        QVERIFY(!ServerReadiness::shared().isServerReady());
    }

    void clearsOnlyTheListenersOfThePort() {
        // A leftover server still listening on the port, and a process merely connected to it.
        FakeLocalServer leftover({"--port", QString::number(m_port)});
        QVERIFY(leftover.start());
        FakeLocalServer client({"--mode", "client", "--connect-to", QString::number(m_port)});
        client.process().start();
        QVERIFY(client.process().waitForReadyRead(5000));

        ServerLauncher launcher(options());
        QSignalSpy running(&launcher, &ServerLauncher::isRunningChanged);
        launcher.start();
        QVERIFY(running.wait(10000));

        QTRY_COMPARE(leftover.process().state(), QProcess::NotRunning);
        QCOMPARE(leftover.process().exitStatus(), QProcess::CrashExit);
        QCOMPARE(client.process().state(), QProcess::Running);
        QVERIFY(info().value("pid").toInteger() != leftover.pid());
        launcher.stop();
    }
};

QTEST_GUILESS_MAIN(ServerLauncherTest)
#include "ServerLauncherTest.moc"
