#include "server/ServerLauncher.h"

#include "BuildConfig.h"
#include "platform/Log.h"
#include "platform/linux/PortOwners.h"
#include "server/ServerReadiness.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <csignal>
#include <sys/types.h>

namespace {
// Stands where the server expects an OpenAI key; it carries no key.
constexpr const char* openAiKeyPlaceholder = "OPENAI_KEY_NOT_REQUIRED_";

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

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
        Log::line(QStringLiteral(
            "⚠️ Server binary not found in bundle. Running in development mode."));
        Log::line(QStringLiteral("   Start server manually: PORT=%1 %2")
                      .arg(defaultPort)
                      .arg(executable));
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

void ServerLauncher::launchServer(const std::shared_ptr<Launch>& launch) {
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
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process] { relayOutput(process, false); });
    connect(process, &QProcess::readyReadStandardError, this,
            [this, process] { relayOutput(process, true); });
    connect(process, &QProcess::finished, this, [this, process] {
        if (m_serverProcess == process) {
            m_serverProcess = nullptr;
            setRunning(false);
        }
        process->deleteLater();
    });

    ServerReadiness::shared().setServerPort(port);
    killZombieProcesses();

    process->start();
    if (!process->waitForStarted()) {
        const QString description = process->errorString();
        process->deleteLater();
        failLaunch(launch, description);
        return;
    }
    launch->process = process;
    m_serverProcess = process;
    if (launch->cancelled) {
        abandonLaunch(launch);
        return;
    }
    awaitServerReadiness(launch, nowMs() + m_options.readinessTimeoutMs);
}

void ServerLauncher::awaitServerReadiness(const std::shared_ptr<Launch>& launch,
                                          qint64 deadlineMs) {
    if (nowMs() >= deadlineMs) {
        failLaunch(launch, QString::fromLatin1(notReadyDescription));
        return;
    }
    if (launch->cancelled) {
        abandonLaunch(launch);
        return;
    }
    isAcceptingConnections([this, launch, deadlineMs](bool ready) {
        if (launch->cancelled) {
            abandonLaunch(launch);
            return;
        }
        if (ready) {
            markServerReady(launch->process);
            Log::line(QStringLiteral("🚀 Server started on port %1 from: %2")
                          .arg(m_options.port)
                          .arg(launch->executable));
            if (m_startTask == launch)
                m_startTask.reset();
            return;
        }
        QTimer::singleShot(m_options.probeIntervalMs, this, [this, launch, deadlineMs] {
            awaitServerReadiness(launch, deadlineMs);
        });
    });
}

void ServerLauncher::failLaunch(const std::shared_ptr<Launch>& launch, const QString& description) {
    if (launch->process && launch->process->state() != QProcess::NotRunning)
        launch->process->terminate();
    if (m_serverProcess == launch->process)
        m_serverProcess = nullptr;
    if (m_startTask == launch)
        m_startTask.reset();
    setLastError(description);
    setRunning(false);
    Log::line(QStringLiteral("❌ Failed to start server: ") + description);
}

// A cancelled launch ends without a trace: its process, if any, gets SIGTERM.
void ServerLauncher::abandonLaunch(const std::shared_ptr<Launch>& launch) {
    if (launch->process && launch->process->state() != QProcess::NotRunning)
        launch->process->terminate();
    if (m_serverProcess == launch->process)
        m_serverProcess = nullptr;
}

void ServerLauncher::killZombieProcesses() {
    const quint16 port = m_options.port;
    const QList<qint64> owners = PortOwners::listeningProcesses(port);
    for (qint64 pid : owners) {
        Log::line(
            QStringLiteral("🧹 Killing zombie process on port %1 (PID: %2)").arg(port).arg(pid));
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    if (owners.isEmpty())
        return;
    // The new server can only listen once the old owners are gone.
    QElapsedTimer waited;
    waited.start();
    while (!PortOwners::listeningProcesses(port).isEmpty() &&
           waited.elapsed() < m_options.portReleaseWaitMs)
        QThread::msleep(10);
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
    socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_options.port)));
}

void ServerLauncher::markServerReady(QProcess* process) {
    m_serverProcess = process;
    setRunning(true);
    setLastError(std::nullopt);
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
    Log::line((isError ? QStringLiteral("🔴 SERVER ERR: ") : QStringLiteral("🟢 SERVER OUT: ")) +
              text.trimmed());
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
