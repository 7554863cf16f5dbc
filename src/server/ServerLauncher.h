#pragma once

#include "platform/linux/SignalLadder.h"
#include "server/ServerReadiness.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QProcess;

// Starts the local AI server ("tovix-server") as a child process, waits until it answers a
// WebSocket ping, announces readiness (ServerReadiness), relays its console output, and stops it
// with SIGINT, then SIGTERM, then SIGKILL. Only our own child is probed, and it counts as the
// server only while it holds the port: ServerReadiness names it to everyone who talks to the
// server, and forgets it, ready flag included, once it has ended. The child ends with this process
// (parent-death signal), and a launch that fails still stops its process. Without a server program
// a development build takes a server started by hand; any other build fails the launch. One
// instance, owned by the coordinator.
class ServerLauncher : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(std::optional<QString> lastError READ lastError NOTIFY lastErrorChanged)
public:
    static constexpr quint16 defaultPort = 3847;

    struct Options {
        // Folder that holds the "tovix-server" executable; empty means
        // <executable dir>/../lib/tovix.
        QString resourceDir;
        quint16 port = defaultPort;
        int readinessTimeoutMs = 10000;
        int probeIntervalMs = 150;
        // A probe whose connection never answers counts as "not ready" after this long, so a
        // server that accepts but never answers cannot hold the launch open for ever.
        int probeTimeoutMs = 2000;
        int interruptWaitMs = 2000;
        int terminateWaitMs = 2000;
        int killWaitMs = 1000;
        // The clock, in milliseconds, that the readiness deadline is measured on; the system's
        // when unset.
        std::function<qint64()> clock;
        // The backend address and key handed to the server; the build's when unset.
        std::optional<QString> backendUrl;
        std::optional<QString> backendKey;
        // Whether a missing server program means a server started by hand (development mode);
        // the build's development overrides setting when unset.
        std::optional<bool> developmentMode;
    };

    explicit ServerLauncher(QObject* parent = nullptr);
    explicit ServerLauncher(Options options, QObject* parent = nullptr);
    ~ServerLauncher() override;

    static constexpr const char* notReadyDescription = "Server did not become ready in time";
    static constexpr const char* notFoundDescription = "Server binary not found in bundle";

    bool isRunning() const { return m_isRunning; }
    std::optional<QString> lastError() const { return m_lastError; }
    QString executablePath() const;

    // Begins a launch unless the server is running. Returns at once; readiness is reported
    // through onServerReady (called at once in development mode when there is no server
    // executable).
    void start();
    // Ends the server; blocks until it has ended or the signal ladder is exhausted. Processes
    // still being stopped (a failed launch's, a previous server's) get SIGKILL.
    void stop();

    std::function<void()> onServerReady;

signals:
    void isRunningChanged(bool isRunning);
    void lastErrorChanged(const std::optional<QString>& lastError);

private:
    struct Launch;

    qint64 nowMs() const;
    void launchServer(const std::shared_ptr<Launch>& launch);
    void startProcess(const std::shared_ptr<Launch>& launch);
    void awaitServerReadiness(const std::shared_ptr<Launch>& launch, qint64 deadlineMs);
    void retryReadiness(const std::shared_ptr<Launch>& launch, qint64 deadlineMs);
    void checkOurServer(const std::shared_ptr<Launch>& launch, ServerReadiness::CheckDone done);
    void reportStranger(const std::shared_ptr<Launch>& launch);
    void failLaunch(const std::shared_ptr<Launch>& launch, const QString& description);
    void abandonLaunch(const std::shared_ptr<Launch>& launch);
    void retireProcess(QProcess* process);
    void killZombieProcesses(const QString& executable, std::function<void()> done);
    void stopInBackground(PidFd process, QList<SignalLadder::Step> steps,
                          std::function<void()> done = {});
    void isAcceptingConnections(std::function<void(bool)> done);
    void markServerReady(QProcess* process);
    void terminateServerProcess(QProcess* process);
    bool waitForExit(QProcess* process, int timeoutMs);
    void relayOutput(QProcess* process, bool isError);

    void setRunning(bool running);
    void setLastError(const std::optional<QString>& error);

    Options m_options;
    bool m_isRunning = false;
    std::optional<QString> m_lastError;
    QProcess* m_serverProcess = nullptr;
    std::shared_ptr<Launch> m_startTask;
    // Processes being stopped without blocking: previous servers that held the port, and the
    // processes of failed or cancelled launches.
    QList<QPointer<SignalLadder>> m_stopping;
};
