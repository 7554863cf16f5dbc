#pragma once

// Runs tests/peers/fake_local_server as a child process and talks to its control frames.

#include "server/ServerReadiness.h"
#include "support/Patience.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <csignal>

class FakeLocalServer {
public:
    static QString programPath() { return QStringLiteral(FAKE_LOCAL_SERVER); }

    // What the program stands for: our server, as the launcher's child would be (it becomes the
    // process that serves the port, see ServerReadiness), or a stranger that happens to listen.
    enum class Role { ourServer, stranger };

    explicit FakeLocalServer(QStringList arguments = {}) {
        m_process.setProgram(programPath());
        m_process.setArguments(arguments + QStringList{"--connections", connectionLogPath()});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
    }
    ~FakeLocalServer() {
        m_control.abort();
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Starts the program and reads the port it listens on; false when it did not start. Starting
    // may take seconds on a busy machine.
    bool start(Role role = Role::ourServer) {
        m_process.start();
        if (!m_process.waitForStarted(Patience::processMs))
            return false;
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(Patience::processMs))
                return false;
        }
        m_port = static_cast<quint16>(m_process.readLine().trimmed().toUInt());
        if (role == Role::ourServer)
            ServerReadiness::shared().setServerProcess(m_process.processId());
        return m_port != 0;
    }

    // How many TCP connections the program has accepted, the test's own control connection
    // (frames(), push(), ...) included.
    int connections() const {
        QFile log(connectionLogPath());
        return log.open(QIODevice::ReadOnly) ? int(log.readAll().count("connection\n")) : 0;
    }

    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    QProcess& process() { return m_process; }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_port)); }

    // Ends the program at once, as a crash would.
    void kill() {
        m_control.abort();
        ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
        m_process.waitForFinished(Patience::processMs);
    }

    // Stops the program where it stands (SIGSTOP), as a server that hangs: its connections stay
    // open and new ones are still taken by the system, but nothing is read or answered. The
    // control frames below must wait for resume().
    void pause() { ::kill(static_cast<pid_t>(m_process.processId()), SIGSTOP); }
    void resume() { ::kill(static_cast<pid_t>(m_process.processId()), SIGCONT); }

    // Every text frame the fake has received from its other clients, in arrival order.
    QStringList frames() {
        const QJsonObject answer = ask(QJsonObject{{"type", "__frames"}});
        QStringList frames;
        for (const QJsonValue frame : answer.value("frames").toArray())
            frames.append(frame.toString());
        return frames;
    }
    // The received frames decoded, optionally only those of one type.
    QList<QJsonObject> objects(const QString& type = QString()) {
        QList<QJsonObject> objects;
        for (const QString& frame : frames()) {
            const QJsonObject object = QJsonDocument::fromJson(frame.toUtf8()).object();
            if (type.isEmpty() || object.value("type").toString() == type)
                objects.append(object);
        }
        return objects;
    }
    QStringList types() {
        QStringList types;
        for (const QJsonObject& object : objects())
            types.append(object.value("type").toString());
        return types;
    }

    // Runs script steps on every other connection (sends frames, closes, ...).
    void push(const QJsonArray& steps) { tell(QJsonObject{{"type", "__push"}, {"steps", steps}}); }
    void send(const QJsonObject& frame) { push(QJsonArray{QJsonObject{{"send", frame}}}); }
    void sendRaw(const QString& text) { push(QJsonArray{QJsonObject{{"raw", text}}}); }
    // The reply steps of a request answered late: its answer, and those of every frame after it on
    // its connection, wait for release().
    static QJsonArray held() { return QJsonArray{QJsonObject{{"hold", true}}}; }
    // Answers the request that each connection holds with the steps; the frames that waited
    // behind it are answered next, in order, up to the next held one.
    void release(const QJsonArray& steps) {
        tell(QJsonObject{{"type", "__release"}, {"steps", steps}});
    }
    void setScript(const QJsonObject& script) {
        tell(QJsonObject{{"type", "__script"}, {"script", script}});
        // A round trip makes sure the script is in place before the test goes on.
        ask(QJsonObject{{"type", "__frames"}});
    }

    // How the server answers the types the behaviour covers (see ServerBehaviour.h), on timers
    // of its own, instead of the script.
    void setBehaviour(const QJsonObject& behaviour) {
        tell(QJsonObject{{"type", "__behaviour"}, {"behaviour", behaviour}});
        ask(QJsonObject{{"type", "__frames"}});
    }
    // Shapes the next request of a type; in place before the request can arrive.
    void plan(const QString& type, const QJsonObject& plan) {
        tell(QJsonObject{{"type", "__plan"}, {"for", type}, {"plans", QJsonArray{plan}}});
        ask(QJsonObject{{"type", "__frames"}});
    }
    // Waits until the behaviour has nothing left to send: no answer, stop or reply on its way
    // (a late pong does not count). False when that did not happen within the deadline.
    bool idle() {
        return QTest::qWaitFor(
            [&] {
                return ask(QJsonObject{{"type", "__idle"}}).value("busy").toInt(-1) == 0;
            },
            Patience::processMs);
    }

    // How many chat requests came while an earlier answer on their connection still ran.
    int overlaps() { return ask(QJsonObject{{"type", "__idle"}}).value("overlaps").toInt(-1); }
    // How many frames other than pings the fake has received from its other clients.
    int received() { return ask(QJsonObject{{"type", "__idle"}}).value("received").toInt(-1); }

private:
    QString connectionLogPath() const { return m_folder.filePath(QStringLiteral("connections")); }

    bool ensureControl() {
        if (m_control.state() == QAbstractSocket::ConnectedState)
            return true;
        QSignalSpy connected(&m_control, &QWebSocket::connected);
        m_control.open(url());
        return connected.wait(Patience::processMs);
    }
    void tell(const QJsonObject& frame) {
        if (ensureControl())
            m_control.sendTextMessage(
                QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
    }
    QJsonObject ask(const QJsonObject& frame) {
        if (!ensureControl())
            return {};
        QSignalSpy answers(&m_control, &QWebSocket::textMessageReceived);
        tell(frame);
        if (!answers.wait(Patience::processMs))
            return {};
        return QJsonDocument::fromJson(answers.first().first().toString().toUtf8()).object();
    }

    QTemporaryDir m_folder;
    QProcess m_process;
    QWebSocket m_control;
    quint16 m_port = 0;
};
