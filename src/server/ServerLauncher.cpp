#include "server/ServerLauncher.h"

#include "BuildConfig.h"
#include "platform/Log.h"
#include "platform/OffThreadCheck.h"
#include "platform/linux/PortOwners.h"
#include "server/ServerReadiness.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
// Stands where the server expects an OpenAI key; it carries no key.
constexpr const char* openAiKeyPlaceholder = "OPENAI_KEY_NOT_REQUIRED_";
// A relayed line of the server's output is cut after this many characters.
constexpr int maxRelayedCharacters = 4000;

void signalProcess(QProcess* process, int signal) {
    const qint64 pid = process->processId();
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), signal);
}
} // namespace

// One launch in progress: cancelled by stop() or by the next start().
struct ServerLauncher::Launch {
    bool cancelled = false;
    QString executable;
    QPointer<QProcess> process;
    bool reportedStranger = false;
    // Why the last check found the port not our child's, when it could not tell.
    QString uncertainty;
};

ServerLauncher::ServerLauncher(QObject* parent) : ServerLauncher(Options{}, parent) {}

ServerLauncher::ServerLauncher(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {}

ServerLauncher::~ServerLauncher() {
    stop();
}

QString ServerLauncher::executablePath() const {
    const QString dir = m_options.resourceDir.isEmpty()
                            ? QCoreApplication::applicationDirPath() + "/../lib/tovix"
                            : m_options.resourceDir;
    return QDir::cleanPath(dir + "/tovix-server");
}

void ServerLauncher::start() {
    if (m_isRunning)
        return;
    const QString executable = executablePath();
    if (!QFileInfo(executable).isFile()) {
        // Only a development build may talk to a server it did not start; any other build has
        // no server without its own program.
        if (!m_options.developmentMode.value_or(BuildConfig::developmentOverrides)) {
            const QString description = QString::fromLatin1(notFoundDescription);
            setLastError(description);
            setRunning(false);
            Log::line(QStringLiteral("❌ Failed to start server: ") + description);
            return;
        }
        Log::line(QStringLiteral(
            "⚠️ Server binary not found in bundle. Running in development mode."));
        Log::line(QStringLiteral("   Start server manually: PORT=%1 %2")
                      .arg(defaultPort)
                      .arg(executable));
        ServerReadiness::shared().acceptServersOfThisUser();
        if (onServerReady)
            onServerReady();
        return;
    }
    if (m_startTask)
        m_startTask->cancelled = true;
    auto launch = std::make_shared<Launch>();
    launch->executable = executable;
    m_startTask = launch;
    QTimer::singleShot(0, this, [this, launch] {
        if (!launch->cancelled)
            launchServer(launch);
    });
}

qint64 ServerLauncher::nowMs() const {
    return m_options.clock ? m_options.clock() : QDateTime::currentMSecsSinceEpoch();
}

void ServerLauncher::launchServer(const std::shared_ptr<Launch>& launch) {
    ServerReadiness::shared().setServerPort(m_options.port);
    killZombieProcesses(launch->executable, [this, launch] {
        // Nothing has started yet: a cancelled launch simply ends here.
        if (!launch->cancelled)
            startProcess(launch);
    });
}

void ServerLauncher::startProcess(const std::shared_ptr<Launch>& launch) {
    const quint16 port = m_options.port;
    auto* process = new QProcess(this);
    process->setProgram(launch->executable);
    process->setWorkingDirectory(QFileInfo(launch->executable).absolutePath());
    process->setArguments({
        QStringLiteral("--google-key=") + QString::fromUtf8(BuildConfig::googleKey),
        QStringLiteral("--openai-key=") + QString::fromLatin1(openAiKeyPlaceholder),
        QStringLiteral("--composio-key=") + QString::fromUtf8(BuildConfig::composioKey),
        QStringLiteral("--aigateway-key=") + QString::fromUtf8(BuildConfig::aiGatewayKey),
        QStringLiteral("--supabase-url=") +
            m_options.backendUrl.value_or(QString::fromUtf8(BuildConfig::backendUrl)),
        QStringLiteral("--supabase-key=") +
            m_options.backendKey.value_or(QString::fromUtf8(BuildConfig::backendKey)),
    });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PORT"), QString::number(port));
    process->setProcessEnvironment(environment);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    // The server holds the user's keys: it must not outlive us, even when we crash. The check
    // after prctl covers a parent that ended before the request took effect.
    const pid_t parent = ::getpid();
    process->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
    });
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process] { relayOutput(process, false); });
    connect(process, &QProcess::readyReadStandardError, this,
            [this, process] { relayOutput(process, true); });
    connect(process, &QProcess::finished, this, [this, process] {
        if (m_serverProcess == process) {
            m_serverProcess = nullptr;
            // Whoever listens on the port from now on is not our server.
            if (m_isRunning)
                ServerReadiness::shared().clearServerReady();
            setRunning(false);
        }
        process->deleteLater();
    });

    // The start is reported by signals, never waited for here: the interface stays live even
    // when the program lies on a slow or hung file system.
    connect(process, &QProcess::errorOccurred, this,
            [this, launch, process](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart || launch->process)
                    return;
                const QString description = process->errorString();
                process->deleteLater();
                failLaunch(launch, description);
            });
    connect(process, &QProcess::started, this, [this, launch, process] {
        launch->process = process;
        m_serverProcess = process;
        if (launch->cancelled) {
            abandonLaunch(launch);
            return;
        }
        awaitServerReadiness(launch, nowMs() + m_options.readinessTimeoutMs);
    });
    process->start();
}

void ServerLauncher::awaitServerReadiness(const std::shared_ptr<Launch>& launch,
                                          qint64 deadlineMs) {
    if (launch->cancelled) {
        abandonLaunch(launch);
        return;
    }
    // A child that has ended (it could not listen, say) will never be ready, whoever else
    // answers on the port.
    if (nowMs() >= deadlineMs || !launch->process ||
        launch->process->state() != QProcess::Running) {
        failLaunch(launch, launch->uncertainty.isEmpty() ? QString::fromLatin1(notReadyDescription)
                                                         : launch->uncertainty);
        return;
    }
    // Only our child is probed: a program that holds the port in its place gets no connection.
    checkOurServer(launch, [this, launch, deadlineMs](bool ours, const QString& refusal) {
        if (launch->cancelled) {
            abandonLaunch(launch);
            return;
        }
        launch->uncertainty =
            ours || refusal == ServerReadiness::notRunningDescription ? QString() : refusal;
        if (!ours) {
            reportStranger(launch);
            retryReadiness(launch, deadlineMs);
            return;
        }
        isAcceptingConnections([this, launch, deadlineMs](bool answered) {
            if (launch->cancelled) {
                abandonLaunch(launch);
                return;
            }
            if (!answered) {
                retryReadiness(launch, deadlineMs);
                return;
            }
            // The answer counts only when our child still held the port after giving it.
            checkOurServer(launch, [this, launch, deadlineMs](bool stillOurs, const QString&) {
                if (launch->cancelled) {
                    abandonLaunch(launch);
                    return;
                }
                if (!stillOurs || !launch->process ||
                    launch->process->state() != QProcess::Running) {
                    retryReadiness(launch, deadlineMs);
                    return;
                }
                markServerReady(launch->process);
                Log::line(QStringLiteral("🚀 Server started on port %1 from: %2")
                              .arg(m_options.port)
                              .arg(launch->executable));
                if (m_startTask == launch)
                    m_startTask.reset();
            });
        });
    });
}

void ServerLauncher::retryReadiness(const std::shared_ptr<Launch>& launch, qint64 deadlineMs) {
    QTimer::singleShot(m_options.probeIntervalMs, this,
                       [this, launch, deadlineMs] { awaitServerReadiness(launch, deadlineMs); });
}

// Whether our child, while it runs, holds every socket that takes connections to the probed
// address. The check reads /proc and asks the kernel: it runs off this thread, and one that does
// not answer in time counts as no.
void ServerLauncher::checkOurServer(const std::shared_ptr<Launch>& launch,
                                    ServerReadiness::CheckDone done) {
    if (!launch->process || launch->process->state() != QProcess::Running) {
        QTimer::singleShot(0, this, [done = std::move(done)] {
            done(false, ServerReadiness::notRunningDescription);
        });
        return;
    }
    ServerReadiness::shared().checkServedBy(this, launch->process->processId(), m_options.port,
                                            std::move(done));
}

// Another program that listens on the port is reported once per launch.
void ServerLauncher::reportStranger(const std::shared_ptr<Launch>& launch) {
    if (launch->reportedStranger)
        return;
    const quint16 port = m_options.port;
    OffThreadCheck::run(
        this, ServerReadiness::defaultCheckDeadlineMs,
        [port] { return PortOwners::isListening(port); },
        [launch, port](bool listening) {
            if (!listening || launch->reportedStranger)
                return;
            launch->reportedStranger = true;
            Log::line(QStringLiteral("⚠️ Another program listens on port %1; waiting for the "
                                     "server")
                          .arg(port));
        });
}

void ServerLauncher::failLaunch(const std::shared_ptr<Launch>& launch, const QString& description) {
    retireProcess(launch->process);
    if (m_serverProcess == launch->process)
        m_serverProcess = nullptr;
    if (m_startTask == launch)
        m_startTask.reset();
    setLastError(description);
    setRunning(false);
    Log::line(QStringLiteral("❌ Failed to start server: ") + description);
}

// A cancelled launch ends without a trace; its process, if any, is stopped like a failed one's.
void ServerLauncher::abandonLaunch(const std::shared_ptr<Launch>& launch) {
    retireProcess(launch->process);
    if (m_serverProcess == launch->process)
        m_serverProcess = nullptr;
}

// SIGTERM, then SIGKILL if it is still there after the terminate wait. The process stays known
// until it has ended, so that stop() can still end it.
void ServerLauncher::retireProcess(QProcess* process) {
    if (!process || process->state() == QProcess::NotRunning)
        return;
    // Not yet collected by QProcess (that happens in the event loop), so the id still names it.
    PidFd handle(process->processId());
    if (!handle.isValid())
        return;
    stopInBackground(std::move(handle),
                     {{SIGTERM, m_options.terminateWaitMs}, {SIGKILL, m_options.killWaitMs}});
}

void ServerLauncher::stopInBackground(PidFd process, QList<SignalLadder::Step> steps,
                                      std::function<void()> done) {
    auto* ladder = new SignalLadder(std::move(process), std::move(steps), this);
    m_stopping.append(ladder);
    connect(ladder, &SignalLadder::finished, this, [this, ladder, done = std::move(done)] {
        m_stopping.removeAll(ladder);
        ladder->deleteLater();
        if (done)
            done();
    });
    ladder->start();
}

// Previous servers of ours still on the port get the whole ladder; any other program there is
// left alone and reported. Runs from the event loop and reports through `done`.
void ServerLauncher::killZombieProcesses(const QString& executable, std::function<void()> done) {
    const quint16 port = m_options.port;
    auto remaining = std::make_shared<int>(1);
    auto oneDone = [remaining, done = std::move(done)] {
        if (--*remaining == 0)
            done();
    };
    for (qint64 pid : PortOwners::listeningProcesses(port)) {
        // Opened before it is looked at: if the process is still alive after the checks, the
        // checks were about the very process the pidfd will signal.
        PidFd process(pid);
        if (!process.isValid())
            continue;
        if (!PortOwners::runsExecutable(pid, executable) || !process.sendSignal(0)) {
            Log::line(QStringLiteral("⚠️ Port %1 is held by another program (PID: %2); "
                                     "leaving it alone")
                          .arg(port)
                          .arg(pid));
            continue;
        }
        Log::line(
            QStringLiteral("🧹 Killing zombie process on port %1 (PID: %2)").arg(port).arg(pid));
        ++*remaining;
        stopInBackground(std::move(process),
                         {{SIGINT, m_options.interruptWaitMs},
                          {SIGTERM, m_options.terminateWaitMs},
                          {SIGKILL, m_options.killWaitMs}},
                         oneDone);
    }
    oneDone();
}

void ServerLauncher::isAcceptingConnections(std::function<void(bool)> done) {
    // Everything of one probe hangs off one context object; deleting it ends the probe.
    auto* probe = new QObject(this);
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, probe);
    auto finish = [probe, socket, done = std::move(done)](bool ready) {
        if (probe->property("finished").toBool())
            return;
        probe->setProperty("finished", true);
        QObject::disconnect(socket, nullptr, probe, nullptr);
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        probe->deleteLater();
        done(ready);
    };
    connect(socket, &QWebSocket::connected, probe, [socket] { socket->ping(); });
    connect(socket, &QWebSocket::pong, probe, [finish] { finish(true); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), probe,
            [finish] { finish(false); });
    connect(socket, &QWebSocket::disconnected, probe, [finish] { finish(false); });
    QTimer::singleShot(m_options.probeTimeoutMs, probe, [finish] { finish(false); });
    socket->open(QUrl(QStringLiteral("ws://%1:%2").arg(ServerReadiness::host).arg(m_options.port)));
}

void ServerLauncher::markServerReady(QProcess* process) {
    m_serverProcess = process;
    setRunning(true);
    setLastError(std::nullopt);
    ServerReadiness::shared().setServerProcess(process->processId());
    ServerReadiness::shared().markServerReady();
    if (onServerReady)
        onServerReady();
}

void ServerLauncher::stop() {
    if (m_startTask) {
        m_startTask->cancelled = true;
        m_startTask.reset();
    }
    QProcess* process = m_serverProcess;
    if (process) {
        terminateServerProcess(process);
        m_serverProcess = nullptr;
    }
    const QList<QPointer<SignalLadder>> stopping = m_stopping;
    for (SignalLadder* ladder : stopping) {
        if (ladder)
            ladder->finishNow(m_options.killWaitMs);
    }
    // Collect the children that have just ended, so that none is left behind as running.
    for (QProcess* child : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        if (child->state() != QProcess::NotRunning)
            child->waitForFinished(m_options.killWaitMs);
    }
    setRunning(false);
    ServerReadiness::shared().clearServerReady();
    if (process)
        Log::line(QStringLiteral("🛑 Server stopped"));
}

void ServerLauncher::terminateServerProcess(QProcess* process) {
    if (process->state() == QProcess::NotRunning)
        return;
    signalProcess(process, SIGINT);
    if (waitForExit(process, m_options.interruptWaitMs))
        return;
    signalProcess(process, SIGTERM);
    if (waitForExit(process, m_options.terminateWaitMs))
        return;
    signalProcess(process, SIGKILL);
    waitForExit(process, m_options.killWaitMs);
}

bool ServerLauncher::waitForExit(QProcess* process, int timeoutMs) {
    if (process->state() != QProcess::NotRunning)
        process->waitForFinished(timeoutMs);
    return process->state() == QProcess::NotRunning;
}

void ServerLauncher::relayOutput(QProcess* process, bool isError) {
    const QByteArray bytes =
        isError ? process->readAllStandardError() : process->readAllStandardOutput();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.isEmpty())
        return;
    const QString prefix =
        isError ? QStringLiteral("🔴 SERVER ERR: ") : QStringLiteral("🟢 SERVER OUT: ");
    // Each line of the chunk under its own prefix, without control characters, so that the
    // server's output can neither pass for our own lines nor drive the terminal.
    const QStringList lines = text.trimmed().split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty())
        Log::line(prefix);
    for (const QString& line : lines) {
        const QString clean = Log::excerpt(line, maxRelayedCharacters);
        if (!clean.isEmpty())
            Log::line(prefix + clean);
    }
}

void ServerLauncher::setRunning(bool running) {
    if (m_isRunning == running)
        return;
    m_isRunning = running;
    emit isRunningChanged(running);
}

void ServerLauncher::setLastError(const std::optional<QString>& error) {
    if (m_lastError == error)
        return;
    m_lastError = error;
    emit lastErrorChanged(error);
}
