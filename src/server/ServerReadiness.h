#pragma once

#include <QLatin1StringView>
#include <QObject>

#include <optional>

// The process-wide facts about the local server that the launcher writes and others read: the port
// it was started on (unset means the default 3847) and whether it has answered its readiness probe.
class ServerReadiness : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultPort = 3847;
    // The one address of the local server: the launcher probes it and every connection dials it.
    // A name such as "localhost" could resolve to ::1 first, where another program may listen.
    static constexpr QLatin1StringView host{"127.0.0.1"};

    static ServerReadiness& shared();

    std::optional<int> serverPort() const { return m_serverPort; }
    int effectivePort() const { return m_serverPort.value_or(defaultPort); }
    bool isServerReady() const { return m_isServerReady; }

    void setServerPort(int port) { m_serverPort = port; }
    // Sets the ready flag and emits serverDidBecomeReady; connected slots run before this returns.
    void markServerReady();
    void clearServerReady() { m_isServerReady = false; }

signals:
    void serverDidBecomeReady();

private:
    using QObject::QObject;
    std::optional<int> m_serverPort;
    bool m_isServerReady = false;
};
