#pragma once

#include <QLatin1StringView>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The process-wide facts about the local server that the launcher writes and others read: the port
// it was started on (unset means the default 3847), whether it has answered its readiness probe,
// and which process serves the port for us. Whoever else listens there is a stranger: it gets no
// connection and no request, whatever the ready flag says.
class ServerReadiness : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultPort = 3847;
    // The one address of the local server: the launcher probes it and every connection dials it.
    // A name such as "localhost" could resolve to ::1 first, where another program may listen.
    static constexpr QLatin1StringView host{"127.0.0.1"};

    // Why no connection is made to a port that is not our server's, or one whose holder could not
    // be checked (without the kernel's socket diagnostics, say).
    static inline const QString notRunningDescription =
        QStringLiteral("The local server is not running");
    static QString couldNotCheckDescription(quint16 port);
    // The answer of a check and, when it is no, which of those says why.
    using CheckDone = std::function<void(bool ours, const QString& refusal)>;

    static ServerReadiness& shared();

    std::optional<int> serverPort() const { return m_serverPort; }
    int effectivePort() const { return m_serverPort.value_or(defaultPort); }
    bool isServerReady() const { return m_isServerReady; }

    void setServerPort(int port) {
        m_serverPort = port;
        changed();
    }
    // Sets the ready flag and emits serverDidBecomeReady; connected slots run before this returns.
    void markServerReady();
    // The server has stopped or ended: the flag clears and nothing serves the port for us any
    // more, until a launch has verified a new process.
    void clearServerReady();

    // The process that serves the port for us: the launcher's child, once it has answered while
    // holding the port. Processes it starts count as its own.
    void setServerProcess(qint64 pid);
    // Builds for development without a server program take a server started by hand: any process
    // of our own user may serve the port.
    void acceptServersOfThisUser();

    // Whether a connection to host:effectivePort() reaches only our server right now: every socket
    // listening there is held by the server process (or a process it started), or in development
    // by a process of our user; a socket that takes no connection to that address (an IPv6-only
    // one, say) does not count. Reads /proc and asks the kernel, so it blocks: the interface
    // thread asks through checkOurServerListening().
    bool isOurServerListening() const;
    // The same check, run off the calling thread, before a connection is dialled and before an
    // HTTP call; `done` gets the answer through the event loop of `context`'s thread. A check that
    // has not answered within the check deadline, or across which the server changed (a launch, a
    // stop), answers false. An established connection cannot change hands, so what travels on it
    // needs no check of its own.
    void checkOurServerListening(QObject* context, std::function<void(bool)> done) const;
    void checkOurServerListening(QObject* context, CheckDone done) const;
    // The launcher's question about the process it has just started, before the process serves
    // the port: whether `pid` alone takes connections to host:`port`. Asked and answered like the
    // check above, without regard to what serves the port now.
    void checkServedBy(QObject* context, qint64 pid, quint16 port, CheckDone done) const;
    static constexpr int defaultCheckDeadlineMs = 2000;
    void setCheckDeadline(int milliseconds) { m_checkDeadlineMs = milliseconds; }
    // Whether any process (in development, our user) is named to serve the port for us: a flag
    // that a stop or a crash clears, without reading /proc.
    bool hasServer() const { return m_trust != Trust::nobody; }
    // Called on the thread of every ownership check as it starts; tests see where checks run.
    void setCheckObserver(std::function<void()> observer) { m_checkObserver = std::move(observer); }

signals:
    void serverDidBecomeReady();

private:
    using QObject::QObject;

    enum class Trust { nobody, serverProcess, thisUser };

    // What a check asks about, taken when it is asked for.
    struct Question {
        quint16 port = 0;
        Trust trust = Trust::nobody;
        qint64 serverPid = 0;
        std::function<void()> observer;
    };
    Question question() const;
    // None when it could not be told.
    static std::optional<bool> answer(const Question& question);
    // Runs the check off this thread and hands on its answer and refusal.
    void check(QObject* context, const Question& asked, CheckDone done) const;
    // Counts the changes of what serves the port: an answer given across one is void.
    void changed() { ++m_generation; }

    std::optional<int> m_serverPort;
    bool m_isServerReady = false;
    Trust m_trust = Trust::nobody;
    qint64 m_serverPid = 0;
    quint64 m_generation = 0;
    int m_checkDeadlineMs = defaultCheckDeadlineMs;
    std::function<void()> m_checkObserver;
};
