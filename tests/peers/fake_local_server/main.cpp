// fake_local_server: a stand-in for the local AI server, for tests.
//
// Serves WebSocket and HTTP on one port of 127.0.0.1, as the real server does, and prints the port
// it listens on as the first line of standard output.
//
// Options (a command-line flag wins over its environment variable; anything else on the command
// line, such as the launcher's "--google-key=..." arguments, is ignored):
//   --port N           PORT               port to listen on; 0 or unset lets the OS choose
//   --script FILE      FAKE_SERVER_SCRIPT reply script (below)
//   --record FILE      FAKE_SERVER_RECORD every received WebSocket text frame, one per line
//   --info FILE        FAKE_SERVER_INFO   at start: {"args":[...],"cwd":...,"pid":N,
//                                         "port":"<the PORT variable>"}
//   --mode M           FAKE_SERVER_MODE   "normal"; "never-ready" (never listens); "stall" (accepts
//                                         TCP connections but never answers the handshake)
//   --mode client      connects to ws://127.0.0.1:<--connect-to> and stays connected, never
//                      listening (a process that merely has a socket on the port)
//   --connections FILE FAKE_SERVER_CONNECTIONS  appends a line "connection" for every TCP
//                                         connection accepted (in "normal" and "stall" modes), so
//                                         that a test can show that nobody reached the program
//   --ignore-signals   FAKE_SERVER_IGNORE_SIGNALS=1   ignore SIGINT and SIGTERM
//   --signal-log FILE  FAKE_SERVER_SIGNAL_LOG  appends "INT" or "TERM" for each of those signals
//                      received (then exits, unless signals are ignored)
//
// WebSocket. Control pings are answered by the WebSocket layer itself. Every received text frame
// is recorded, then answered from the script by its "type", as the script stands when the frame
// arrives. Without a script entry "ping" is answered with {"type":"pong"} and every other type
// gets no answer. Frames are answered in the order they arrive, as the real server does; only a
// "delayMs" step lets a later frame's answer overtake an earlier one's.
// A request that is never answered has no steps: the frames after it are answered as usual.
// A request answered late has the one step {"hold": true}: its answer, and the answer of every
// frame that arrives after it on its connection (a "ping" too), wait until the test sends
// "__release" with the steps that answer it; the frames that waited are then answered in order,
// each from the script as it stood when it arrived, up to the next held one. A test may also push
// a frame out of turn ("__push"), as a server that answers out of order would.
//
// Script (JSON file, or replaced at run time by a "__script" frame):
//   {
//     "replies":   { "<type>": [step, ...], ... },   // per received frame of that type
//     "onConnect": [step, ...],                      // run for every new connection
//     "behaviour": {...},                            // see ServerBehaviour.h
//     "http": { "/api/usage": {"status": 200, "body": {...}, "delayMs": 0},
//               "/api/sync-profile": {"status": 200, "body": {}} }
//   }
//   Steps, run in order: {"send": {...}} a JSON text frame; {"raw": "text"} a text frame as is;
//   {"binary": "text"} a binary frame; {"delayMs": N}; {"close": code} a normal close;
//   {"abort": true} drops the TCP connection; {"exit": code} ends the whole program.
//
// Control frames (sent by a test's own client; not recorded):
//   {"type":"__push","steps":[...]}  runs the steps on every other connection
//   {"type":"__release","steps":[...]}  answers the held request of every other connection with
//                                    the steps, then answers the frames that waited behind it
//   {"type":"__frames"}              answers {"type":"__frames","frames":["<frame text>", ...]}
//   {"type":"__requests"}            answers {"type":"__requests","requests":[{"method","path",
//                                    "query","body"}, ...]} for the HTTP requests received
//   {"type":"__script","script":{}}  replaces the script
//   {"type":"__behaviour","behaviour":{}}  replaces the behaviour (see ServerBehaviour.h), which
//                                    answers the types it covers instead of the script
//   {"type":"__plan","for":"<type>","plans":[...]}  shapes the next requests of a type
//   {"type":"__idle"}                answers {"type":"__idle","busy":N,"overlaps":M,
//                                    "received":R}: the behaviour's timers still to fire, how
//                                    many chat requests came while an earlier answer on their
//                                    connection still ran, and how many frames other than pings
//                                    came from clients
//   {"type":"__close_all"}           closes every other connection (code 1001)
//
// HTTP (Qt's HTTP server): GET /api/usage?userId=... and POST /api/sync-profile answer with the
// script's status and body (defaults: 200 with a usage record, and 200 with {}); both are recorded.

#include "ServerBehaviour.h"

#include <QAbstractHttpServer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

QString option(const QStringList& args, const QString& flag, const char* env) {
    const int index = args.indexOf(flag);
    if (index >= 0 && index + 1 < args.size())
        return args.at(index + 1);
    return qEnvironmentVariable(env);
}

bool flag(const QStringList& args, const QString& name, const char* env) {
    return args.contains(name) || qEnvironmentVariable(env) == QLatin1String("1");
}

QJsonObject readObject(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Notes every accepted connection before anyone else sees it.
class NotingTcpServer : public QTcpServer {
public:
    explicit NotingTcpServer(QString logPath, QObject* parent = nullptr)
        : QTcpServer(parent), m_logPath(std::move(logPath)) {}

protected:
    void incomingConnection(qintptr handle) override {
        if (!m_logPath.isEmpty()) {
            QFile log(m_logPath);
            if (log.open(QIODevice::Append))
                log.write("connection\n");
        }
        QTcpServer::incomingConnection(handle);
    }

private:
    QString m_logPath;
};

// HTTP and WebSocket on one port. The WebSocket upgrade is taken only for requests that
// handleRequest() claims, so every upgrade request is claimed without an HTTP answer.
class HttpFront : public QAbstractHttpServer {
public:
    std::function<void(const QHttpServerRequest&, QHttpServerResponder&&, const QString&)> onApi;

private:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        if (!request.value("upgrade").isEmpty())
            return true;
        const QString path = request.url().path();
        const bool isUsage = path == QLatin1String("/api/usage") &&
                             request.method() == QHttpServerRequest::Method::Get;
        const bool isSync = path == QLatin1String("/api/sync-profile") &&
                            request.method() == QHttpServerRequest::Method::Post;
        if (!isUsage && !isSync)
            return false;
        onApi(request, makeResponder(request, socket), path);
        return true;
    }
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
    }
};

class FakeServer : public QObject {
public:
    FakeServer(QJsonObject script, QString recordPath, const QString& connectionLog)
        : m_script(std::move(script)), m_recordPath(std::move(recordPath)),
          m_tcp(connectionLog, this) {
        m_behaviour.configure(m_script.value("behaviour").toObject());
        m_http.onApi = [this](const QHttpServerRequest& request, QHttpServerResponder&& responder,
                              const QString& path) {
            answerHttp(request, std::move(responder), path);
        };
    }

    quint16 listen(quint16 port) {
        connect(&m_http, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
            while (m_http.hasPendingWebSocketConnections())
                accept(m_http.nextPendingWebSocketConnection().release());
        });
        if (!m_tcp.listen(QHostAddress::LocalHost, port))
            return 0;
        m_http.bind(&m_tcp);
        return m_tcp.serverPort();
    }

private:
    // What one connection still has to answer: while a request is held, the answers of the
    // frames that arrived after it, in order.
    struct Backlog {
        bool held = false;
        QList<QJsonArray> waiting;
    };

    void accept(QWebSocket* socket) {
        socket->setParent(this);
        m_clients.append(socket);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) { received(socket, text); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            m_clients.removeAll(socket);
            m_backlogs.remove(socket);
            m_behaviour.forget(socket);
            socket->deleteLater();
        });
        run(socket, m_script.value("onConnect").toArray(), 0);
    }

    void received(QWebSocket* socket, const QString& text) {
        const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString type = frame.value("type").toString();
        if (type == QLatin1String("__push")) {
            for (QWebSocket* other : std::as_const(m_clients)) {
                if (other != socket)
                    run(other, frame.value("steps").toArray(), 0);
            }
            return;
        }
        if (type == QLatin1String("__release")) {
            for (QWebSocket* other : std::as_const(m_clients)) {
                if (other != socket)
                    release(other, frame.value("steps").toArray());
            }
            return;
        }
        if (type == QLatin1String("__frames")) {
            socket->sendTextMessage(
                QJsonDocument(QJsonObject{{"type", "__frames"},
                                          {"frames", QJsonArray::fromStringList(m_frames)}})
                    .toJson(QJsonDocument::Compact));
            return;
        }
        if (type == QLatin1String("__requests")) {
            socket->sendTextMessage(
                QJsonDocument(QJsonObject{{"type", "__requests"}, {"requests", m_requests}})
                    .toJson(QJsonDocument::Compact));
            return;
        }
        if (type == QLatin1String("__script")) {
            m_script = frame.value("script").toObject();
            m_behaviour.configure(m_script.value("behaviour").toObject());
            return;
        }
        if (type == QLatin1String("__behaviour")) {
            m_behaviour.configure(frame.value("behaviour").toObject());
            return;
        }
        if (type == QLatin1String("__plan")) {
            m_behaviour.plan(frame.value("for").toString(), frame.value("plans").toArray());
            return;
        }
        if (type == QLatin1String("__idle")) {
            socket->sendTextMessage(QJsonDocument(QJsonObject{{"type", "__idle"},
                                                              {"busy", m_behaviour.busy()},
                                                              {"overlaps", m_behaviour.overlaps()},
                                                              {"received", m_notPings}})
                                        .toJson(QJsonDocument::Compact));
            return;
        }
        if (type == QLatin1String("__close_all")) {
            const QList<QWebSocket*> others = m_clients;
            for (QWebSocket* other : others) {
                if (other != socket)
                    other->close(QWebSocketProtocol::CloseCodeGoingAway);
            }
            return;
        }

        m_frames.append(text);
        if (type != QLatin1String("ping"))
            ++m_notPings;
        if (!m_recordPath.isEmpty()) {
            QFile file(m_recordPath);
            if (file.open(QIODevice::Append)) {
                file.write(text.toUtf8());
                file.write("\n");
            }
        }

        if (m_behaviour.take(socket, frame))
            return;
        // The answer is the script's as it stands now, also when it has to wait.
        const QJsonObject replies = m_script.value("replies").toObject();
        QJsonArray steps;
        if (replies.contains(type))
            steps = replies.value(type).toArray();
        else if (type == QLatin1String("ping"))
            steps.append(QJsonObject{{"send", QJsonObject{{"type", "pong"}}}});
        Backlog& backlog = m_backlogs[socket];
        if (backlog.held)
            backlog.waiting.append(steps);
        else
            answer(socket, steps);
    }

    // Answers one frame now, unless its answer is held.
    void answer(QWebSocket* socket, const QJsonArray& steps) {
        if (steps.size() == 1 && steps.first().toObject().value("hold").toBool()) {
            m_backlogs[socket].held = true;
            return;
        }
        run(socket, steps, 0);
    }

    // The held request is answered with `steps`; the frames that waited follow, in order.
    void release(QWebSocket* socket, const QJsonArray& steps) {
        Backlog& backlog = m_backlogs[socket];
        if (!backlog.held)
            return;
        backlog.held = false;
        run(socket, steps, 0);
        while (!m_backlogs[socket].held && !m_backlogs[socket].waiting.isEmpty())
            answer(socket, m_backlogs[socket].waiting.takeFirst());
    }

    // Runs the steps from `index` on; a delay continues later on the event loop.
    void run(QPointer<QWebSocket> socket, const QJsonArray& steps, qsizetype index) {
        for (; index < steps.size(); ++index) {
            if (!socket)
                return;
            const QJsonObject step = steps.at(index).toObject();
            if (step.contains("delayMs")) {
                QTimer::singleShot(step.value("delayMs").toInt(), this,
                                   [this, socket, steps, index] { run(socket, steps, index + 1); });
                return;
            }
            if (step.contains("send"))
                socket->sendTextMessage(
                    QJsonDocument(step.value("send").toObject()).toJson(QJsonDocument::Compact));
            else if (step.contains("raw"))
                socket->sendTextMessage(step.value("raw").toString());
            else if (step.contains("binary"))
                socket->sendBinaryMessage(step.value("binary").toString().toUtf8());
            else if (step.contains("close"))
                socket->close(
                    static_cast<QWebSocketProtocol::CloseCode>(step.value("close").toInt()));
            else if (step.contains("abort"))
                socket->abort();
            else if (step.contains("exit")) {
                std::fflush(stdout);
                std::_Exit(step.value("exit").toInt());
            }
        }
    }

    void answerHttp(const QHttpServerRequest& request, QHttpServerResponder&& responder,
                    const QString& path) {
        m_requests.append(QJsonObject{
            {"method", request.method() == QHttpServerRequest::Method::Post ? "POST" : "GET"},
            {"path", path},
            {"query", request.query().toString(QUrl::FullyDecoded)},
            {"body", QString::fromUtf8(request.body())}});
        const QJsonObject configured = m_script.value("http").toObject().value(path).toObject();
        const int status = configured.value("status").toInt(200);
        QJsonObject body = configured.value("body").toObject();
        if (!configured.contains("body") && path == QLatin1String("/api/usage"))
            body = QJsonObject{{"creditsUsed", 12},
                               {"creditLimit", 100},
                               {"planType", "free"},
                               {"nextResetDate", "2027-01-01T00:00:00Z"}};
        const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
        const auto code = static_cast<QHttpServerResponder::StatusCode>(status);
        const int delay = configured.value("delayMs").toInt(0);
        if (delay <= 0) {
            responder.write(bytes, "application/json", code);
            return;
        }
        // The responder must outlive the delay; it answers when the timer fires.
        auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
        QTimer::singleShot(delay, this,
                           [held, bytes, code] { held->write(bytes, "application/json", code); });
    }

    QJsonObject m_script;
    ServerBehaviour m_behaviour;
    QString m_recordPath;
    // Parented, so that the HTTP server, which adopts a server without a parent, does not.
    NotingTcpServer m_tcp;
    HttpFront m_http;
    QList<QWebSocket*> m_clients;
    QHash<QWebSocket*, Backlog> m_backlogs;
    QStringList m_frames;
    qint64 m_notPings = 0;
    QJsonArray m_requests;
};

int signalLogFd = -1;
bool ignoreSignals = false;

void onSignal(int signal) {
    if (signalLogFd >= 0) {
        const char* text = signal == SIGINT ? "INT\n" : "TERM\n";
        [[maybe_unused]] const ssize_t written = ::write(signalLogFd, text, std::strlen(text));
    }
    if (!ignoreSignals)
        ::_exit(0);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();

    ignoreSignals = flag(args, "--ignore-signals", "FAKE_SERVER_IGNORE_SIGNALS");
    const QString signalLog = option(args, "--signal-log", "FAKE_SERVER_SIGNAL_LOG");
    if (!signalLog.isEmpty())
        signalLogFd =
            ::open(QFile::encodeName(signalLog).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (ignoreSignals || signalLogFd >= 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }

    const QString portText = option(args, "--port", "PORT");
    const quint16 requestedPort = static_cast<quint16>(portText.toUInt());

    const QString infoPath = option(args, "--info", "FAKE_SERVER_INFO");
    if (!infoPath.isEmpty()) {
        // Written whole or not at all: a test that sees the file may read it at once.
        QSaveFile info(infoPath);
        if (info.open(QIODevice::WriteOnly)) {
            info.write(QJsonDocument(QJsonObject{{"args", QJsonArray::fromStringList(args.mid(1))},
                                                 {"cwd", QDir::currentPath()},
                                                 {"port", qEnvironmentVariable("PORT")},
                                                 {"pid", QCoreApplication::applicationPid()}})
                           .toJson(QJsonDocument::Compact));
            info.commit();
        }
    }

    const QString mode = option(args, "--mode", "FAKE_SERVER_MODE");
    if (mode == QLatin1String("never-ready")) {
        std::printf("%u\n", requestedPort);
        std::fflush(stdout);
        return app.exec();
    }
    if (mode == QLatin1String("client")) {
        auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, &app);
        QObject::connect(socket, &QWebSocket::connected, &app, [] {
            std::printf("connected\n");
            std::fflush(stdout);
        });
        socket->open(QUrl(QStringLiteral("ws://127.0.0.1:") + option(args, "--connect-to", "")));
        return app.exec();
    }
    const QString connectionLog = option(args, "--connections", "FAKE_SERVER_CONNECTIONS");
    if (mode == QLatin1String("stall")) {
        auto* server = new NotingTcpServer(connectionLog, &app);
        if (!server->listen(QHostAddress::LocalHost, requestedPort))
            return 1;
        // Accepted connections are kept open and never answered.
        QObject::connect(server, &QTcpServer::newConnection, server, [server] {
            while (QTcpSocket* socket = server->nextPendingConnection())
                socket->setParent(server);
        });
        std::printf("%u\n", server->serverPort());
        std::fflush(stdout);
        return app.exec();
    }

    const QString scriptPath = option(args, "--script", "FAKE_SERVER_SCRIPT");
    FakeServer server(scriptPath.isEmpty() ? QJsonObject() : readObject(scriptPath),
                      option(args, "--record", "FAKE_SERVER_RECORD"), connectionLog);
    const quint16 port = server.listen(requestedPort);
    if (port == 0) {
        std::fprintf(stderr, "cannot listen on port %u\n", requestedPort);
        return 1;
    }
    std::printf("%u\n", port);
    std::fflush(stdout);
    return app.exec();
}
