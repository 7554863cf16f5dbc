#include "server/ServerLauncher.h"
#include "models/SettingsStore.h"
#include "platform/linux/SocketDiagnostics.h"
#include "server/ServerReadiness.h"
#include "server/WebSocketManager.h"

#include "FakeLocalServer.h"
#include "ForeignListener.h"
#include "ObservedChecks.h"
#include "StdoutCapture.h"
#include "support/Patience.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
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

// Ended, even when nobody has collected it yet (an orphan's parent may be slow to).
bool processEnded(qint64 pid) {
    if (!processExists(pid))
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray fields = stat.readAll();
    const qsizetype close = fields.lastIndexOf(')');
    return close >= 0 && close + 2 < fields.size() &&
           (fields.at(close + 2) == 'Z' || fields.at(close + 2) == 'X');
}

// A resource folder whose "tovix-server" is a shell script.
bool writeScript(const QString& folder, const QByteArray& body) {
    QFile script(folder + "/tovix-server");
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write("#!/bin/sh\n" + body);
    script.close();
    return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
    // The launchers' clock: it stands still unless a test moves it, so that however slowly a
    // child starts, a launch runs out of time only when the test says so.
    qint64 m_now = 0;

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
        options.clock = [this] { return m_now; };
        return options;
    }
    // The connection to the launched server, with the account ready and quick retries.
    static WebSocketManager::Options connectionOptions() {
        WebSocketManager::Options connection;
        connection.retryIntervalMs = 20;
        connection.isAccountReady = [] { return true; };
        connection.currentUserId = [] { return std::optional<QString>(); };
        connection.openUrl = [](const QUrl&) {};
        return connection;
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
        m_now = 0;
        QFile::remove(infoPath());
        QFile::remove(signalLogPath());
        qputenv("FAKE_SERVER_INFO", infoPath().toLocal8Bit());
        qputenv("FAKE_SERVER_SIGNAL_LOG", signalLogPath().toLocal8Bit());
        // Load slows the ownership check, which these tests do not time.
        ServerReadiness::shared().setCheckDeadline(Patience::processMs);
    }
    void cleanup() {
        ServerReadiness::shared().setCheckDeadline(ServerReadiness::defaultCheckDeadlineMs);
        for (const char* name : {"FAKE_SERVER_INFO", "FAKE_SERVER_SIGNAL_LOG", "FAKE_SERVER_MODE",
                                 "FAKE_SERVER_IGNORE_SIGNALS", "FAKE_SERVER_RECORD", "PORT"})
            qunsetenv(name);
    }

    // Runs first: the port and the ready flag are process-wide.
    void missingExecutableRunsInDevelopmentMode() {
        QTemporaryDir empty;
        ServerLauncher::Options opts = options();
        opts.resourceDir = empty.path();
        opts.developmentMode = true;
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

    // Outside development builds a missing server program is a failed launch: nothing is
    // announced, and nobody on the port counts as our server.
    void missingExecutableFailsOutsideDevelopmentMode() {
        QTemporaryDir empty;
        ServerLauncher::Options opts = options();
        opts.resourceDir = empty.path();
        opts.developmentMode = false;
        ServerLauncher launcher(opts);
        FakeLocalServer listener;
        QVERIFY(listener.start(FakeLocalServer::Role::stranger));
        ServerReadiness::shared().setServerPort(listener.port());
        bool ready = false;
        launcher.onServerReady = [&] { ready = true; };
        StdoutCapture log;

        launcher.start();

        QVERIFY(!ready);
        QCOMPARE(launcher.lastError(), std::optional<QString>("Server binary not found in bundle"));
        QVERIFY(!launcher.isRunning());
        QCOMPARE(log.text(),
                 QStringLiteral("❌ Failed to start server: Server binary not found in bundle\n"));
        QVERIFY(!ServerReadiness::shared().isOurServerListening());

        // In development, a server of our own user started by hand is taken instead.
        opts.developmentMode = true;
        ServerLauncher development(opts);
        development.start();
        QVERIFY(ServerReadiness::shared().isOurServerListening());
        development.stop();
        QVERIFY(!ServerReadiness::shared().isOurServerListening());
    }

    // A program that is there but cannot be run fails the launch through the process's own
    // report, without the launcher waiting for it.
    void programThatCannotRunFailsTheLaunch() {
        QTemporaryDir folder;
        QFile script(folder.filePath("tovix-server"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/nonexistent/interpreter\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ServerLauncher::Options opts = options();
        opts.resourceDir = folder.path();
        ServerLauncher launcher(opts);
        bool ready = false;
        launcher.onServerReady = [&] { ready = true; };

        launcher.start();

        QTRY_VERIFY(launcher.lastError().has_value());
        QVERIFY(!ready);
        QVERIFY(!launcher.isRunning());
        QVERIFY(!ServerReadiness::shared().isServerReady());
    }

    void startsProbesAnnouncesAndStops() {
        qputenv("PORT", "1");
        // Whether the child holds the port is asked off the interface thread.
        const ObservedChecks checks;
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
        QVERIFY(announced.wait(Patience::processMs));
        QCOMPARE(readyCalls, 1);
        QVERIFY(flagSetBeforeCallback);
        QVERIFY(checks.all() >= 2);
        QCOMPARE(checks.onThisThread(), 0);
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
        ServerLauncher launcher(options());
        QSignalSpy failed(&launcher, &ServerLauncher::lastErrorChanged);
        bool ready = false;
        launcher.onServerReady = [&] { ready = true; };

        launcher.start();
        // Once the child has written its details it logs the signals it gets; then time is up.
        QTRY_VERIFY_WITH_TIMEOUT(info().value("pid").toInteger() > 0, Patience::processMs);
        m_now += options().readinessTimeoutMs;
        QVERIFY(failed.wait(Patience::processMs));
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
        QVERIFY(running.wait(Patience::processMs));
        const qint64 pid = info().value("pid").toInteger();

        launcher.stop();

        QCOMPARE(readFile(signalLogPath()), QByteArray("INT\nTERM\n"));
        QVERIFY(!processExists(pid));
        QVERIFY(!launcher.isRunning());
    }

    void stopWhileLaunchingCancelsQuietly() {
        qputenv("FAKE_SERVER_MODE", "never-ready");
        // The clock stands still: the launch is still waiting when it is stopped.
        ServerLauncher launcher(options());
        launcher.start();
        QTRY_VERIFY_WITH_TIMEOUT(info().value("pid").toInteger() > 0, Patience::processMs);
        const qint64 pid = info().value("pid").toInteger();

        launcher.stop();

        QVERIFY(!processExists(pid));
        QTest::qWait(100);
        QVERIFY(!launcher.lastError());
        QVERIFY(!launcher.isRunning());
    }

    // Once our server has ended, nothing on its port is ours: the ready flag clears with it, and
    // only a new launch sets it again.
    void serverEndingByItselfClearsTheReadyFlag() {
        ServerLauncher launcher(options());
        QSignalSpy running(&launcher, &ServerLauncher::isRunningChanged);
        launcher.start();
        QVERIFY(running.wait(Patience::processMs));
        QVERIFY(ServerReadiness::shared().isServerReady());
        QVERIFY(ServerReadiness::shared().isOurServerListening());

        ::kill(static_cast<pid_t>(info().value("pid").toInteger()), SIGKILL);

        QTRY_VERIFY(!launcher.isRunning());
        QVERIFY(!ServerReadiness::shared().isServerReady());
        QVERIFY(!ServerReadiness::shared().isOurServerListening());

        QSignalSpy announced(&ServerReadiness::shared(), &ServerReadiness::serverDidBecomeReady);
        launcher.start();
        QVERIFY(announced.wait(Patience::processMs));
        QVERIFY(ServerReadiness::shared().isServerReady());
        QVERIFY(ServerReadiness::shared().isOurServerListening());
        launcher.stop();
        QVERIFY(!ServerReadiness::shared().isServerReady());
    }

    // Another program on the port, there before the launch or arriving after our server died,
    // gets no connection at all: not from the launch's probes, nor from the connection's retries,
    // nor from the chat window's own call to connect().
    void strangerOnThePortGetsNothing_data() {
        QTest::addColumn<bool>("beforeLaunch");
        QTest::newRow("there before the launch") << true;
        QTest::newRow("arriving after our server died") << false;
    }
    void strangerOnThePortGetsNothing() {
        QFETCH(bool, beforeLaunch);
        QTemporaryDir settings;
        SettingsStore::useFile(settings.filePath("settings.ini"));
        FakeLocalServer stranger({"--port", QString::number(m_port)});
        if (beforeLaunch)
            QVERIFY(stranger.start(FakeLocalServer::Role::stranger));

        ServerLauncher launcher(options());
        WebSocketManager manager(connectionOptions());
        launcher.onServerReady = [&] { manager.connect(); };
        QStringList errors;
        manager.onError = [&](const QString& error) { errors.append(error); };
        QSignalSpy failed(&launcher, &ServerLauncher::lastErrorChanged);

        launcher.start();
        if (beforeLaunch) {
            QVERIFY(failed.wait(Patience::processMs));
            manager.connect();
        } else {
            QTRY_VERIFY(manager.isConnected());
            ::kill(static_cast<pid_t>(info().value("pid").toInteger()), SIGKILL);
            QTRY_VERIFY(!launcher.isRunning());
            QVERIFY(stranger.start(FakeLocalServer::Role::stranger));
        }
        // Attempts go on, and fail without dialling.
        QTRY_VERIFY(errors.size() >= 3);
        manager.connect();
        const qsizetype attempts = errors.size();
        QTRY_VERIFY(errors.size() > attempts);
        QCOMPARE(errors.last(), QStringLiteral("The local server is not running"));
        QVERIFY(!manager.isConnected());
        QVERIFY(!ServerReadiness::shared().isServerReady());
        QCOMPARE(stranger.connections(), 0);
        QCOMPARE(stranger.process().state(), QProcess::Running);
        manager.disconnect();
        launcher.stop();
    }

    // An IPv6-only socket on every address, which another user may open beside our running
    // server at any time, takes no connection to 127.0.0.1: frames and new connections still go to
    // our server.
    void ipv6OnlySocketBesideOurServerCutsNothingOff() {
        if (!ForeignListener::hasIpv6())
            QSKIP("no IPv6 loopback here");
        QTemporaryDir settings;
        SettingsStore::useFile(settings.filePath("settings.ini"));
        const QString record = m_work.filePath("record");
        QFile::remove(record);
        qputenv("FAKE_SERVER_RECORD", record.toLocal8Bit());
        ServerLauncher launcher(options());
        WebSocketManager manager(connectionOptions());
        launcher.onServerReady = [&] { manager.connect(); };
        QStringList errors;
        manager.onError = [&](const QString& error) { errors.append(error); };
        launcher.start();
        QTRY_VERIFY_WITH_TIMEOUT(manager.isConnected(), Patience::processMs);

        ForeignListener stranger;
        QVERIFY(stranger.start(QHostAddress::AnyIPv6, m_port, true));
        manager.sendObject(QJsonObject{{"type", "after_stranger"}}, "after_stranger");
        QTRY_VERIFY(readFile(record).contains("after_stranger") || !errors.isEmpty());
        QCOMPARE(errors.join(QLatin1Char('\n')), QString());
        manager.disconnect();
        manager.connect();
        QTRY_VERIFY(manager.isConnected() || !errors.isEmpty());
        QCOMPARE(errors.join(QLatin1Char('\n')), QString());
        QVERIFY(ServerReadiness::shared().isServerReady());
        manager.disconnect();
        launcher.stop();
    }

    // Without the kernel's socket diagnostics (some sandboxes), nothing tells whether another
    // user's IPv6 socket on every address takes connections to 127.0.0.1: a connection is not
    // made, and the refusal says that the check could not be made, not that our server is not
    // running.
    void aCheckThatCannotBeMadeSaysSo() {
        if (!ForeignListener::hasIpv6())
            QSKIP("no IPv6 loopback here");
        QTemporaryDir settings;
        SettingsStore::useFile(settings.filePath("settings.ini"));
        ServerLauncher launcher(options());
        WebSocketManager manager(connectionOptions());
        QStringList errors;
        manager.onError = [&](const QString& error) { errors.append(error); };
        launcher.start();
        QTRY_VERIFY_WITH_TIMEOUT(launcher.isRunning(), 10000);

        ForeignListener stranger;
        QVERIFY(stranger.start(QHostAddress::AnyIPv6, m_port, true));
        const auto noDiagnostics =
            SocketDiagnostics::beforeAsking.scoped([](bool& refuse) { refuse = true; });
        const QString couldNotCheck =
            QStringLiteral("Could not check which program listens on port %1").arg(m_port);
        manager.connect();
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 10000);
        QCOMPARE(errors.first(), couldNotCheck);
        QVERIFY(!manager.isConnected());
        manager.disconnect();
        launcher.stop();

        // A launch that cannot tell whether its child alone holds the port says so when its time
        // is up.
        const ObservedChecks checks;
        ServerLauncher next(options());
        QSignalSpy failed(&next, &ServerLauncher::lastErrorChanged);
        next.start();
        QTRY_VERIFY_WITH_TIMEOUT(checks.all() >= 2, 10000);
        m_now += options().readinessTimeoutMs;
        QVERIFY(failed.wait(10000));
        QCOMPARE(next.lastError(), std::optional<QString>(couldNotCheck));
        QVERIFY(!next.isRunning());
    }

    // A previous server of ours still on the port gets the whole ladder, from the event loop (the
    // test sees each rung), while a process merely connected to the port is left alone.
    void clearsOurPreviousServerFromThePortWithoutBlocking() {
        const QString leftoverLog = m_work.filePath("leftover-signals");
        FakeLocalServer leftover(
            {"--port", QString::number(m_port), "--ignore-signals", "--signal-log", leftoverLog});
        leftover.process().setProgram(m_resources.filePath("tovix-server"));
        QVERIFY(leftover.start(FakeLocalServer::Role::stranger));
        const qint64 leftoverPid = leftover.pid();
        FakeLocalServer client({"--mode", "client", "--connect-to", QString::number(m_port)});
        client.process().start();
        QVERIFY(client.process().waitForReadyRead(Patience::processMs));

        ServerLauncher::Options opts = options();
        opts.interruptWaitMs = 1000;
        opts.terminateWaitMs = 1000;
        ServerLauncher launcher(opts);
        QSignalSpy running(&launcher, &ServerLauncher::isRunningChanged);
        StdoutCapture log;
        launcher.start();

        QTRY_VERIFY(readFile(leftoverLog).startsWith("INT\n"));
        QVERIFY(!launcher.isRunning());
        QTRY_COMPARE(readFile(leftoverLog), QByteArray("INT\nTERM\n"));
        QVERIFY(running.wait(Patience::processMs));
        QTRY_COMPARE(leftover.process().state(), QProcess::NotRunning);
        QCOMPARE(leftover.process().exitStatus(), QProcess::CrashExit);
        QCOMPARE(client.process().state(), QProcess::Running);
        QVERIFY(info().value("pid").toInteger() != leftoverPid);
        QVERIFY(
            log.text().contains(QStringLiteral("🧹 Killing zombie process on port %1 (PID: %2)\n")
                                    .arg(m_port)
                                    .arg(leftoverPid)));
        launcher.stop();
    }

    // A listener that runs another program is not ours to stop: it is reported and left alone,
    // and as our server cannot listen, the launch fails instead of taking its answers.
    void leavesAnotherProgramOnThePortAlone() {
        FakeLocalServer stranger({"--port", QString::number(m_port)});
        QVERIFY(stranger.start(FakeLocalServer::Role::stranger));
        ServerLauncher launcher(options());
        bool ready = false;
        launcher.onServerReady = [&] { ready = true; };
        QSignalSpy failed(&launcher, &ServerLauncher::lastErrorChanged);
        StdoutCapture log;

        launcher.start();
        QVERIFY(failed.wait(Patience::processMs));
        QCOMPARE(launcher.lastError(),
                 std::optional<QString>("Server did not become ready in time"));
        QVERIFY(!ready);
        QVERIFY(!launcher.isRunning());
        QCOMPARE(stranger.process().state(), QProcess::Running);
        QVERIFY(log.text().contains(
            QStringLiteral(
                "⚠️ Port %1 is held by another program (PID: %2); leaving it alone\n")
                .arg(m_port)
                .arg(stranger.pid())));
        QVERIFY(!log.text().contains("🧹"));
        QVERIFY(log.text().contains(
            QStringLiteral("⚠️ Another program listens on port %1; waiting for the server\n")
                .arg(m_port)));
        // Not even the readiness probe reached it.
        QCOMPARE(stranger.connections(), 0);
    }

    // Whoever answers the probe, the server is ready only while our child runs and holds the
    // socket; a process the child started counts as the child's.
    void readyOnlyWhenOurChildHoldsTheSocket_data() {
        QTest::addColumn<QByteArray>("ending");
        QTest::addColumn<bool>("ready");
        QTest::newRow("the child ends and an orphan answers") << QByteArray("exit 0\n") << false;
        QTest::newRow("the child's own child answers") << QByteArray("wait\n") << true;
    }
    void readyOnlyWhenOurChildHoldsTheSocket() {
        QFETCH(QByteArray, ending);
        QFETCH(bool, ready);
        QTemporaryDir resources;
        QVERIFY(writeScript(resources.path(), "\"" + FakeLocalServer::programPath().toUtf8() +
                                                  "\" --port \"$PORT\" >/dev/null 2>&1 &\n" +
                                                  ending));
        ServerLauncher::Options opts = options();
        opts.resourceDir = resources.path();
        ServerLauncher launcher(opts);
        bool announced = false;
        launcher.onServerReady = [&] { announced = true; };
        QSignalSpy failed(&launcher, &ServerLauncher::lastErrorChanged);

        launcher.start();
        QTRY_VERIFY(info().value("pid").toInteger() > 0);
        const qint64 listener = info().value("pid").toInteger();
        auto cleanup = qScopeGuard([&] { ::kill(static_cast<pid_t>(listener), SIGKILL); });
        if (ready) {
            QTRY_VERIFY(announced);
            QVERIFY(launcher.isRunning());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), Patience::processMs);
            QVERIFY(!announced);
            QVERIFY(!launcher.isRunning());
        }
        launcher.stop();
    }

    // A launch that fails keeps its process until it has ended: SIGTERM, then SIGKILL, also when
    // stop() comes first.
    void failedLaunchStillEndsItsProcess_data() {
        QTest::addColumn<bool>("stopAtOnce");
        QTest::newRow("left to itself") << false;
        QTest::newRow("stopped at once") << true;
    }
    void failedLaunchStillEndsItsProcess() {
        QFETCH(bool, stopAtOnce);
        qputenv("FAKE_SERVER_MODE", "never-ready");
        qputenv("FAKE_SERVER_IGNORE_SIGNALS", "1");
        ServerLauncher::Options opts = options();
        opts.terminateWaitMs = stopAtOnce ? 60000 : 300;
        ServerLauncher launcher(opts);
        QSignalSpy failed(&launcher, &ServerLauncher::lastErrorChanged);
        launcher.start();
        // The server ignores SIGTERM from the moment it has written its details; then time is up.
        QTRY_VERIFY_WITH_TIMEOUT(info().value("pid").toInteger() > 0, Patience::processMs);
        const qint64 pid = info().value("pid").toInteger();
        m_now += opts.readinessTimeoutMs;
        QVERIFY(failed.wait(Patience::processMs));
        QTRY_COMPARE(readFile(signalLogPath()), QByteArray("TERM\n"));
        if (stopAtOnce)
            launcher.stop();
        QTRY_VERIFY(processEnded(pid));
    }

    // The server holds the user's keys: when tovix ends without stopping it (a crash), the server
    // is sent SIGTERM by the kernel.
    void serverEndsWithTovix() {
        QProcess host;
        host.setProcessChannelMode(QProcess::SeparateChannels);
        host.start(QStringLiteral(LAUNCHER_HOST), {m_resources.path(), QString::number(m_port)});
        QVERIFY(host.waitForStarted(Patience::processMs));
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += host.readAllStandardError()).contains("ready"),
                                 Patience::processMs);
        const qint64 server = info().value("pid").toInteger();
        QVERIFY(server > 0);
        QVERIFY(!processEnded(server));

        ::kill(static_cast<pid_t>(host.processId()), SIGKILL);
        QVERIFY(host.waitForFinished(Patience::processMs));

        QTRY_VERIFY(processEnded(server));
        QCOMPARE(readFile(signalLogPath()), QByteArray("TERM\n"));
    }
};

QTEST_GUILESS_MAIN(ServerLauncherTest)
#include "ServerLauncherTest.moc"
