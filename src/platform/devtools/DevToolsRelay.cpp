#include "platform/devtools/DevToolsRelay.h"

#include "platform/Log.h"
#include "platform/devtools/DevToolsMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Each turn of the loop reads or writes the pipe in pieces of this size, and reads at most a few of
// them, so that a flood of output cannot hold the relay's thread.
constexpr qsizetype chunkBytes = 1024 * 1024;
constexpr int readChunksPerTurn = 16;

// Session ids as the browser makes them; anything else is not put into a message.
bool isPlainId(QByteArrayView id) {
    if (id.isEmpty() || id.size() > 128)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == '-' || c == '_' || c == '.';
    });
}

// Compares in a time that does not depend on where the texts first differ.
bool sameSecret(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// The path of a request head's first line "GET <path> HTTP/1.1"; empty for any other line.
QByteArray requestedPath(const QByteArray& head) {
    const qsizetype lineEnd = head.indexOf("\r\n");
    const QList<QByteArray> parts = head.first(lineEnd < 0 ? 0 : lineEnd).split(' ');
    if (parts.size() != 3 || parts.at(0) != "GET" || parts.at(2) != "HTTP/1.1")
        return {};
    return parts.at(1);
}

} // namespace

DevToolsRelay::DevToolsRelay(int pipe, QByteArray path) : m_pipe(pipe), m_path(std::move(path)) {}

DevToolsRelay::~DevToolsRelay() {
    // Closing our end of the pipe is what makes the browser quit.
    if (m_pipe >= 0)
        ::close(m_pipe);
}

void DevToolsRelay::start() {
    m_readable = new QSocketNotifier(m_pipe, QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, [this] { readFromBrowser(); });
    m_writable = new QSocketNotifier(m_pipe, QSocketNotifier::Write, this);
    m_writable->setEnabled(false);
    connect(m_writable, &QSocketNotifier::activated, this, [this] { writeToBrowser(); });

    m_upgrader =
        new QWebSocketServer(QStringLiteral("tovix"), QWebSocketServer::NonSecureMode, this);
    connect(m_upgrader, &QWebSocketServer::newConnection, this, [this] { takeClients(); });
    m_listener = new QTcpServer(this);
    connect(m_listener, &QTcpServer::newConnection, this, [this] { accept(); });
    if (!m_listener->listen(QHostAddress::LocalHost, 0)) {
        end(QStringLiteral("no loopback port for the browser's DevTools"));
        return;
    }
    m_versionRequest = ask("Browser.getVersion");
}

void DevToolsRelay::end(const QString& reason) {
    if (m_ended)
        return;
    m_ended = true;
    if (m_readable)
        m_readable->setEnabled(false);
    if (m_writable)
        m_writable->setEnabled(false);
    if (m_listener)
        m_listener->close();
    if (m_client) {
        m_client->abort();
        m_client->deleteLater();
    }
    emit ended(reason);
}

// ---- the browser's side --------------------------------------------------------------------

qint64 DevToolsRelay::ask(const QByteArray& method, const QByteArray& params) {
    const qint64 id = ++m_lastId;
    toBrowser("{\"id\":" + QByteArray::number(id) + ",\"method\":\"" + method +
              "\",\"params\":" + params + '}');
    return id;
}

void DevToolsRelay::toBrowser(const QByteArray& message) {
    if (m_ended)
        return;
    // The browser takes one message after another, each ended by a NUL.
    m_out.append(message);
    m_out.append('\0');
    writeToBrowser();
}

void DevToolsRelay::writeToBrowser() {
    while (!m_ended && m_written < m_out.size()) {
        const ssize_t sent = ::send(m_pipe, m_out.constData() + m_written,
                                    size_t(std::min(m_out.size() - m_written, chunkBytes)),
                                    MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            m_written += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // What has gone is let go of; the rest waits until the browser reads on.
            m_out.remove(0, m_written);
            m_written = 0;
            m_writable->setEnabled(true);
            return;
        }
        end(QStringLiteral("the browser closed its DevTools pipe"));
        return;
    }
    m_out.clear();
    m_written = 0;
    if (m_writable)
        m_writable->setEnabled(false);
}

void DevToolsRelay::readFromBrowser() {
    for (int chunk = 0; chunk < readChunksPerTurn && !m_ended; ++chunk) {
        const qsizetype before = m_in.size();
        m_in.resize(before + chunkBytes);
        const ssize_t received =
            ::recv(m_pipe, m_in.data() + before, size_t(chunkBytes), MSG_DONTWAIT);
        m_in.resize(before + std::max<ssize_t>(received, 0));
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (received <= 0) {
            end(QStringLiteral("the browser closed its DevTools pipe"));
            return;
        }
        qsizetype start = 0;
        for (qsizetype mark = m_in.indexOf('\0', before); mark >= 0;
             mark = m_in.indexOf('\0', start)) {
            if (m_skipping)
                m_skipping = false;
            else
                fromBrowser(QByteArrayView(m_in).sliced(start, mark - start));
            start = mark + 1;
        }
        m_in.remove(0, start);
        if (m_in.size() > maxFromBrowserBytes) {
            Log::line(
                QStringLiteral("⚠️ A DevTools message of the browser is too large (over %1 "
                               "bytes); dropped")
                    .arg(maxFromBrowserBytes));
            m_skipping = true;
            dropClient(QWebSocketProtocol::CloseCodeTooMuchData,
                       QStringLiteral("a message of the browser is too large"));
        }
        // The rest of a message too large to take is not kept.
        if (m_skipping)
            m_in.clear();
        if (m_in.isEmpty() && m_in.capacity() > 4 * chunkBytes)
            m_in.squeeze();
    }
}

void DevToolsRelay::fromBrowser(QByteArrayView message) {
    const std::optional<DevToolsMessage::Session> session = DevToolsMessage::sessionOf(message);
    if (!session || session->invalid)
        return;
    if (session->id.isEmpty()) {
        fromBrowsersOwnSession(message);
        return;
    }
    if (!m_client || m_session.isEmpty() || m_closedSessions.contains(session->id))
        return;
    if (session->id == m_session)
        toClient(DevToolsMessage::withoutSession(message));
    else
        toClient(message);
}

// Answers to the relay's own requests: the browser's version, and the opening and closing of the
// clients' sessions. Nothing else of this session reaches a client.
void DevToolsRelay::fromBrowsersOwnSession(QByteArrayView message) {
    const QJsonObject object = QJsonDocument::fromJson(message.toByteArray()).object();
    const qint64 id = object.value(QLatin1String("id")).toInteger(0);
    if (id == 0)
        return;
    const bool answered = object.contains(QLatin1String("result"));
    if (id == m_versionRequest) {
        m_versionRequest = 0;
        if (!answered) {
            end(QStringLiteral("the browser refused its DevTools"));
            return;
        }
        m_answered = true;
        Log::line(QStringLiteral("🌐 The browser's DevTools answer on a loopback relay"));
        emit ready(m_listener->serverPort());
        return;
    }
    const QByteArray session = object.value(QLatin1String("result"))
                                   .toObject()
                                   .value(QLatin1String("sessionId"))
                                   .toString()
                                   .toUtf8();
    if (m_staleAttaches.remove(id)) {
        if (isPlainId(session))
            detach(session);
        return;
    }
    if (id == m_attachRequest) {
        m_attachRequest = 0;
        if (!isPlainId(session)) {
            dropClient(QWebSocketProtocol::CloseCodeBadOperation,
                       QStringLiteral("the browser opened no session"));
            return;
        }
        m_session = session;
        while (!m_waiting.empty() && m_client) {
            const QByteArray waiting = std::move(m_waiting.front());
            m_waiting.pop_front();
            forward(waiting);
        }
        m_waiting.clear();
        m_waitingBytes = 0;
        return;
    }
    if (m_detaches.contains(id))
        m_closedSessions.remove(m_detaches.take(id));
}

void DevToolsRelay::toClient(QByteArrayView message) {
    m_client->sendTextMessage(QString::fromUtf8(message));
    if (m_client->bytesToWrite() > maxClientBacklogBytes)
        dropClient(QWebSocketProtocol::CloseCodeTooMuchData,
                   QStringLiteral("the client does not read"));
}

// ---- the client's side ---------------------------------------------------------------------

void DevToolsRelay::accept() {
    while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
        // Nothing is answered until the request shows the relay's own path.
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        deadline->start(requestHeadTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { inspect(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        inspect(socket);
    }
}

// A request is handed to the WebSocket server only when its head asks for the relay's path; any
// other is dropped unanswered. The head is only looked at here, so that the WebSocket server
// reads it whole.
void DevToolsRelay::inspect(QTcpSocket* socket) {
    const QByteArray head = socket->peek(maxRequestHeadBytes + 1);
    if (!head.contains("\r\n\r\n")) {
        if (head.size() > maxRequestHeadBytes) {
            socket->abort();
            socket->deleteLater();
        }
        return;
    }
    if (!sameSecret(requestedPath(head), m_path)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->disconnect(this);
    for (QTimer* deadline : socket->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
        delete deadline;
    QObject::disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    m_upgrader->handleConnection(socket);
}

void DevToolsRelay::takeClients() {
    while (QWebSocket* client = m_upgrader->nextPendingConnection()) {
        client->setParent(this);
        client->setMaxAllowedIncomingMessageSize(quint64(maxToBrowserBytes));
        client->setMaxAllowedIncomingFrameSize(quint64(maxToBrowserBytes));
        connect(client, &QWebSocket::disconnected, client, &QObject::deleteLater);
        if (m_client || m_ended) {
            client->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QStringLiteral("The browser's DevTools are in use by another client"));
            continue;
        }
        m_client = client;
        connect(client, &QWebSocket::textMessageReceived, this,
                [this](const QString& message) { fromClient(message.toUtf8()); });
        connect(client, &QWebSocket::binaryMessageReceived, this,
                [this](const QByteArray& message) { fromClient(message); });
        connect(client, &QWebSocket::disconnected, this, [this] { clientLeft(); });
        m_attachRequest = ask("Target.attachToBrowserTarget");
    }
}

void DevToolsRelay::fromClient(const QByteArray& message) {
    if (!m_session.isEmpty()) {
        forward(message);
        return;
    }
    m_waitingBytes += message.size();
    m_waiting.push_back(message);
    if (m_waitingBytes > maxToBrowserBytes)
        dropClient(QWebSocketProtocol::CloseCodeTooMuchData,
                   QStringLiteral("too much sent before the session opened"));
}

void DevToolsRelay::forward(const QByteArray& message) {
    const std::optional<QByteArray> addressed = DevToolsMessage::addressedTo(message, m_session);
    if (!addressed) {
        dropClient(QWebSocketProtocol::CloseCodeWrongDatatype,
                   QStringLiteral("not a DevTools message"));
        return;
    }
    toBrowser(*addressed);
    if (m_out.size() - m_written > 2 * maxToBrowserBytes)
        dropClient(QWebSocketProtocol::CloseCodeTooMuchData,
                   QStringLiteral("the browser does not read"));
}

void DevToolsRelay::clientLeft() {
    m_client = nullptr;
    m_waiting.clear();
    m_waitingBytes = 0;
    if (m_attachRequest != 0) {
        m_staleAttaches.insert(m_attachRequest);
        m_attachRequest = 0;
    }
    if (!m_session.isEmpty()) {
        detach(m_session);
        m_session.clear();
    }
}

void DevToolsRelay::dropClient(int closeCode, const QString& reason) {
    if (!m_client)
        return;
    QWebSocket* client = m_client;
    Log::line(QStringLiteral("⚠️ DevTools client dropped: ") + reason);
    client->disconnect(this);
    clientLeft();
    client->close(QWebSocketProtocol::CloseCode(closeCode), reason);
    // A client that does not take the close is not waited for.
    QTimer::singleShot(requestHeadTimeoutMs, client, [client] {
        client->abort();
        client->deleteLater();
    });
}

void DevToolsRelay::detach(const QByteArray& session) {
    m_closedSessions.insert(session);
    m_detaches.insert(ask("Target.detachFromTarget", "{\"sessionId\":\"" + session + "\"}"),
                      session);
}
