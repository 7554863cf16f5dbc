#include "server/WebSocketManager.h"

#include "models/QuickDetectAddress.h"
#include "models/SharedSettings.h"
#include "platform/Log.h"
#include "server/ServerReadiness.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace {

// Requests that carry secrets (provider keys, MCP headers and environment, the browser's DevTools
// address) or the user's own text (prompts, memories, an integration search) are logged by type
// and size only.
bool isLoggedByTypeOnly(const QString& type) {
    static const QSet<QString> types{
        QStringLiteral("chat"),
        QStringLiteral("list_composio_integrations"),
        QStringLiteral("update_api_keys"),
        QStringLiteral("add_mcp_server"),
        QStringLiteral("add_memory"),
        QStringLiteral("update_memory"),
        QStringLiteral("add_quick_action"),
        QStringLiteral("update_quick_action"),
        QStringLiteral("update_ai_settings"),
        // The address of a detected browser's DevTools holds their secret.
        QStringLiteral("update_browser_settings"),
    };
    return types.contains(type);
}

QString describeFailure(const QWebSocket* socket) {
    const QString description = socket->errorString();
    if (!description.isEmpty() && socket->error() != QAbstractSocket::UnknownSocketError)
        return description;
    return QStringLiteral("The remote host closed the connection");
}

const QString notOurServerDescription = ServerReadiness::notRunningDescription;
const QString handshakeTimeoutDescription =
    QStringLiteral("The local server did not answer in time");
const QString silentServerDescription = QStringLiteral("The local server stopped answering");
const QString integrationsNotAnswered =
    QStringLiteral("The integrations could not be loaded: the server did not answer.");
const QString integrationsNotConnected =
    QStringLiteral("The integrations could not be loaded: the server is not connected.");
const QString integrationsUnreadable = QStringLiteral(
    "The integrations could not be loaded: the server sent a list this version cannot read.");
QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The "type" of a frame that did not decode as a message; empty when it has none.
QString frameType(const QByteArray& frame) {
    const QJsonValue type = QJsonDocument::fromJson(frame).object().value(QLatin1String("type"));
    return type.toString();
}

} // namespace

WebSocketManager::WebSocketManager(QObject* parent) : WebSocketManager(Options{}, parent) {}

WebSocketManager::WebSocketManager(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)),
      m_replies(m_options.replyDeadlineMs, m_options.clock),
      m_chatAnswers(m_options.stopQuietMs, m_options.accountPollMs, m_options.clock) {
    if (!m_options.isAccountReady)
        m_options.isAccountReady = [] { return true; };
    if (!m_options.currentUserId)
        m_options.currentUserId = [] { return std::optional<QString>(); };
    if (!m_options.openUrl)
        m_options.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    m_pingTimer.setInterval(m_options.pingIntervalMs);
    QObject::connect(&m_pingTimer, &QTimer::timeout, this, [this] { sendPing(); });
    m_pongTimer.setSingleShot(true);
    m_pongTimer.setInterval(m_options.pongDeadlineMs);
    QObject::connect(&m_pongTimer, &QTimer::timeout, this, [this] { pongDeadlinePassed(); });
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(m_options.retryIntervalMs);
    QObject::connect(&m_retryTimer, &QTimer::timeout, this, [this] { connect(); });
    m_attemptTimer.setSingleShot(true);
    QObject::connect(&m_attemptTimer, &QTimer::timeout, this,
                     [this] { failAttempt(handshakeTimeoutDescription); });

    // Replies name no request: one of a kind is in flight, and a reply answers it (see
    // ReplyQueue).
    m_replies.givenUp = [this](ReplyQueue::Kind kind, ReplyQueue::Ticket ticket) {
        if (kind == ReplyQueue::Kind::integrationsPage)
            m_composioListing.givenUp(ticket);
        else if (memoryListGivenUp)
            memoryListGivenUp(ticket);
    };
    m_replies.replaced = [this](ReplyQueue::Kind kind, ReplyQueue::Ticket ticket) {
        if (kind == ReplyQueue::Kind::integrationsPage)
            m_composioListing.replaced(ticket);
    };
    m_composioListing.send = [this](const ComposioListing::Request& request) -> quint64 {
        if (!m_isConnected)
            return 0;
        const auto write = [this, request] {
            return m_isConnected && send(ListComposioIntegrationsRequest{.limit = request.limit,
                                                                         .offset = request.offset,
                                                                         .query = request.query,
                                                                         .userId = accountUserId()},
                                         ListComposioIntegrationsRequest::messageType);
        };
        // A request that could not be written now fails now, also while another waits.
        if (!canWrite())
            return (write(), 0);
        const ReplyQueue::Fit fit{.offset = request.offset, .limit = request.limit};
        return m_replies.send(ReplyQueue::Kind::integrationsPage, fit, write);
    };
    m_composioListing.waitingChanged = [this] {
        setLoadingComposio(m_composioListing.isWaiting());
    };
    m_composioListing.firstPageLost = [this](bool dropped) {
        setComposioError(dropped ? integrationsNotConnected : integrationsNotAnswered);
    };
    // One chat request in flight: the next goes out once the account is ready (or its wait is
    // over) and the one in flight has ended.
    m_chatAnswers.mayGo = [this](const ChatAnswers::Request& request) {
        return m_options.isAccountReady() || clock()->nowMs() >= request.question.accountDeadlineMs;
    };
    m_chatAnswers.write = [this](const ChatAnswers::Request& request) {
        return sendChatMessage(request);
    };
    m_chatAnswers.writeStop = [this] { writeStop(); };
    // Nothing asked for on a lost connection will be answered: pages, lists, an account
    // connection, and the chat requests, which let go of their files.
    QObject::connect(this, &WebSocketManager::isConnectedChanged, this, [this](bool connected) {
        if (connected)
            return;
        m_replies.clear();
        m_composioListing.connectionLost();
        setConnectingToolkit(std::nullopt);
        m_chatAnswers.clear();
    });
}

WebSocketManager::~WebSocketManager() {
    if (m_webSocket) {
        m_webSocket->disconnect(this);
        m_webSocket->abort();
    }
}

QUrl WebSocketManager::serverWebSocketURL() {
    return QUrl(QStringLiteral("ws://%1:%2")
                    .arg(ServerReadiness::host)
                    .arg(ServerReadiness::shared().effectivePort()));
}

// ---- Connection ----------------------------------------------------------------------------

void WebSocketManager::connect() {
    if (m_isConnected || m_isConnecting)
        return;
    m_isConnecting = true;
    const QUrl url = serverWebSocketURL();
    Log::line(QStringLiteral("🔌 Connecting to ") + url.toString() + QStringLiteral("..."));

    // A socket from an earlier attempt is dropped; nothing it reports matters any more.
    if (m_webSocket) {
        m_webSocket->disconnect(this);
        m_webSocket->abort();
    }
    // Nothing is dialled unless our own server holds the port. The check reads /proc and asks the
    // kernel, which another user's sockets can slow down: it runs off this thread, and one that
    // does not answer in time fails the attempt like a refusal. The dropped socket stays until
    // the next attempt, so that sends meanwhile fail on it as on any failed socket.
    const quint64 attempt = ++m_attempt;
    ServerReadiness::shared().checkOurServerListening(
        this, [this, attempt, url](bool ours, const QString& refusal) {
            if (attempt != m_attempt || !m_isConnecting)
                return;
            if (!ours) {
                failAttempt(refusal);
                return;
            }
            dial(url);
        });
}

void WebSocketManager::dial(const QUrl& url) {
    if (m_webSocket)
        m_webSocket->deleteLater();
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(m_options.maxIncomingMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(m_options.maxIncomingMessageBytes);
    m_webSocket = socket;
    QObject::connect(socket, &QWebSocket::connected, this,
                     [this, socket] { verifyConnection(socket); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, socket](const QString& text) {
                         heardFromServer(socket);
                         handleMessage(text.toUtf8());
                     });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                     [this, socket](const QByteArray& bytes) {
                         heardFromServer(socket);
                         handleMessage(bytes);
                     });
    QObject::connect(socket, &QWebSocket::pong, this, [this, socket] { heardFromServer(socket); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, socket] { handleSocketFailure(socket); });
    QObject::connect(socket, &QWebSocket::disconnected, this,
                     [this, socket] { handleSocketFailure(socket); });
    m_attemptTimer.start(m_options.handshakeTimeoutMs);
    socket->open(url);
}

void WebSocketManager::verifyConnection(QWebSocket* socket) {
    if (socket != m_webSocket)
        return;
    // The port may have changed hands while the connection was opened: no frame unless it is
    // still our server's. Once that holds, the connection is our server's for good.
    ServerReadiness::shared().checkOurServerListening(
        socket, [this, socket](bool ours, const QString& refusal) {
            if (socket != m_webSocket || !m_isConnecting || socket->property("failed").toBool())
                return;
            if (!ours) {
                failAttempt(refusal);
                return;
            }
            const std::optional<QByteArray> ping = encodeRequest(PingRequest{}.toJson());
            if (!ping)
                return;
            const qint64 written = socket->sendTextMessage(QString::fromUtf8(*ping));
            if (written < ping->size()) {
                handleConnectionResult(describeFailure(socket));
                return;
            }
            // The verification ping is answered like any other: a server that hangs right after the
            // handshake is found out at once, not only at the first keep-alive ping.
            awaitPong();
            handleConnectionResult(std::nullopt);
        });
}

void WebSocketManager::handleConnectionResult(const std::optional<QString>& error) {
    m_isConnecting = false;
    m_attemptTimer.stop();
    if (error) {
        m_pongTimer.stop();
        Log::line(QStringLiteral("❌ Connection failed: ") + *error);
        setConnected(false);
        setLastError(error);
        return;
    }
    Log::line(QStringLiteral("✅ WebSocket connected!"));
    setConnected(true);
    setLastError(std::nullopt);
    startPingTimer();
    if (m_isConnected)
        send(ListQuickActionsRequest{}, ListQuickActionsRequest::messageType);
    if (m_isConnected)
        send(ListMCPServersRequest{}, ListMCPServersRequest::messageType);
    if (m_isConnected)
        send(ListConversationsRequest{.limit = 50, .offset = 0},
             ListConversationsRequest::messageType);
    syncBrowserSettings();
}

// The socket failed or was closed: while the attempt was still being verified this is also the
// failed verification. Each socket reports once; a later signal from it is ignored.
void WebSocketManager::handleSocketFailure(QWebSocket* socket) {
    if (socket != m_webSocket || socket->property("failed").toBool())
        return;
    socket->setProperty("failed", true);
    const QString description = describeFailure(socket);
    if (m_isConnecting)
        handleConnectionResult(description);
    Log::line(QStringLiteral("❌ Receive error: ") + description);
    handleDisconnect(description);
}

// The current socket is given up: nothing it reports matters any more.
void WebSocketManager::dropSocket() {
    if (!m_webSocket)
        return;
    m_webSocket->setProperty("failed", true);
    m_webSocket->disconnect(this);
    m_webSocket->abort();
}

// An attempt that did not get a connection of ours (nothing of ours to dial, no handshake in
// time, the port changed hands): its socket is dropped unheard, and it is retried like one that
// found nobody listening.
void WebSocketManager::failAttempt(const QString& description) {
    dropSocket();
    handleConnectionResult(description);
    handleDisconnect(description);
}

// A ping went unanswered, or could not be written: the connection is up but of no use any more.
// It is lost like any other, so that whatever waits on it ends and the retries begin.
void WebSocketManager::loseConnection(const QString& description) {
    dropSocket();
    Log::line(QStringLiteral("❌ Receive error: ") + description);
    handleDisconnect(description);
}

// The pong deadline measures the server's silence, not this thread's: while the thread was held
// up, a pong may be waiting unread in the socket, and the timer's turn can come before the
// socket's. So the deadline is followed by a short wait that starts only afterwards; silence
// counts once such a wait ends on time, when the loop has read whatever had arrived. A wait that
// ends late (the thread was held up again) is followed by another.
void WebSocketManager::pongDeadlinePassed() {
    const qint64 late = m_pongClock.elapsed() - m_pongTimer.interval();
    if (m_confirmingSilence && late <= silenceConfirmationMs) {
        loseConnection(silentServerDescription);
        return;
    }
    m_confirmingSilence = true;
    m_pongClock.start();
    m_pongTimer.start(silenceConfirmationMs);
}

// Anything from the server, a pong or any other frame, shows that it still reads the connection.
void WebSocketManager::heardFromServer(const QWebSocket* socket) {
    if (socket == m_webSocket)
        m_pongTimer.stop();
}

void WebSocketManager::handleDisconnect(const QString& description) {
    m_pongTimer.stop();
    setConnected(false);
    m_isConnecting = false;
    setStreaming(false);
    setLastError(description);
    if (onError)
        onError(description);
    Log::line(QStringLiteral("🔄 Will retry in %1 seconds...")
                  .arg(QString::number(m_options.retryIntervalMs / 1000.0)));
    m_retryTimer.start();
}

void WebSocketManager::disconnect() {
    ++m_attempt;
    m_pingTimer.stop();
    m_pongTimer.stop();
    m_retryTimer.stop();
    m_attemptTimer.stop();
    if (m_webSocket) {
        // A close we asked for is not a lost connection: no retry follows it. A socket that
        // never connected, or was dropped, has nothing to close.
        m_webSocket->disconnect(this);
        if (m_webSocket->state() != QAbstractSocket::UnconnectedState)
            m_webSocket->close(QWebSocketProtocol::CloseCodeNormal);
        m_webSocket->deleteLater();
        m_webSocket = nullptr;
    }
    setConnected(false);
    m_isConnecting = false;
    setStreaming(false);
    Log::line(QStringLiteral("🔌 WebSocket disconnected"));
}

void WebSocketManager::startPingTimer() {
    m_pingTimer.start();
}

void WebSocketManager::sendPing() {
    if (!m_isConnected || !m_webSocket)
        return;
    const std::optional<QByteArray> ping = encodeRequest(PingRequest{}.toJson());
    if (!ping)
        return;
    // A connection that cannot be pinged is of no use: it ends at once, with the real cause.
    if (const std::optional<QString> failure = writeFrame(*ping)) {
        loseConnection(*failure);
        return;
    }
    awaitPong();
}

// After a ping, the server has the pong deadline to be heard from. A written "ping" frame is
// followed by a WebSocket ping, which the server's WebSocket layer answers of itself.
void WebSocketManager::awaitPong() {
    m_webSocket->ping();
    if (m_pongTimer.isActive())
        return;
    m_confirmingSilence = false;
    m_pongClock.start();
    m_pongTimer.start(m_options.pongDeadlineMs);
}

// ---- Sending -------------------------------------------------------------------------------

bool WebSocketManager::sendObject(const QJsonObject& request, const QString& type) {
    return !writeRequest(request, type);
}

// The generic send; why the frame was not written, if it was not.
std::optional<QString> WebSocketManager::writeRequest(const QJsonObject& request,
                                                      const QString& type) {
    const std::optional<QByteArray> bytes = encodeRequest(request);
    if (!bytes) {
        const QString error =
            QStringLiteral("Failed to encode ") + type + QStringLiteral(" request");
        setLastError(error);
        if (type == QLatin1String("chat"))
            setStreaming(false);
        return error;
    }
    const QString text = QString::fromUtf8(*bytes);
    if (isLoggedByTypeOnly(type))
        Log::line(QStringLiteral("📤 Sending %1 (%2 bytes)").arg(type).arg(bytes->size()));
    else
        Log::line(QStringLiteral("📤 Sending ") + type + QStringLiteral(": ") +
                  Log::excerpt(text, 100) + QStringLiteral("..."));
    if (!m_webSocket)
        return QStringLiteral("Not connected to server");

    const std::optional<QString> failure = writeFrame(*bytes);
    if (!failure)
        return std::nullopt;
    // The refusal is reported later, as a completion would be.
    QTimer::singleShot(0, this,
                       [this, type, failure = *failure] { handleSendCompletion(type, failure); });
    return failure;
}

quint64 WebSocketManager::listMemories(qint64 limit, qint64 offset, QString* failure) {
    // Why the request could not go out now; later, its turn is given up when it cannot.
    auto refused = std::make_shared<std::optional<QString>>();
    const auto write = [=, this] {
        *refused = writeRequest(ListMemoriesRequest{.limit = limit, .offset = offset}.toJson(),
                                ListMemoriesRequest::messageType);
        return !*refused;
    };
    // A request that could not be written now fails now, with its cause, also while another
    // waits for its reply.
    const quint64 request =
        canWrite() ? m_replies.send(ReplyQueue::Kind::memoriesList, {}, write) : (write(), 0);
    if (failure)
        *failure = refused->value_or(QString());
    return request;
}

bool WebSocketManager::canWrite() const {
    return m_webSocket && m_webSocket->state() == QAbstractSocket::ConnectedState &&
           ServerReadiness::shared().hasServer();
}

// Writes one text frame on the current socket; the failure's description, if any. The connection
// was our server's when it was made and cannot have changed hands since; only a server that has
// stopped or ended meanwhile takes nothing more.
std::optional<QString> WebSocketManager::writeFrame(const QByteArray& bytes) {
    if (m_webSocket->state() != QAbstractSocket::ConnectedState)
        return describeFailure(m_webSocket);
    if (!ServerReadiness::shared().hasServer())
        return notOurServerDescription;
    if (m_webSocket->sendTextMessage(QString::fromUtf8(bytes)) < bytes.size())
        return describeFailure(m_webSocket);
    return std::nullopt;
}

void WebSocketManager::handleSendCompletion(const QString& type, const QString& description) {
    Log::line(QStringLiteral("❌ Send error: ") + description);
    setLastError(description);
    if (type == QLatin1String("chat"))
        setStreaming(false);
    if (onError)
        onError(description);
}

std::optional<QString> WebSocketManager::accountUserId() const {
    return m_options.currentUserId();
}

quint64 WebSocketManager::beginChatRequest(
    const QString& text, const QList<FileAttachmentRequest>& files,
    const std::optional<QString>& conversationId, const std::optional<QStringList>& integrations,
    const std::optional<QString>& systemPrompt, bool fastMode, const std::optional<QString>& userId,
    bool zeroDataRetention, std::shared_ptr<const void> hold) {
    if (!m_isConnected) {
        const QString error = QStringLiteral("Not connected to server");
        setLastError(error);
        if (onError)
            onError(error);
        return 0;
    }
    setCurrentResponse(QString());
    setStreaming(true);
    setLastError(std::nullopt);
    // Goes out once the request in flight has ended; a running answer is stopped now.
    const quint64 number = m_chatAnswers.ask(ChatQuestion{
        .text = text,
        .files = files,
        .conversationId = conversationId,
        .followsChat = conversationId == m_currentConversationId,
        .integrations = integrations,
        .systemPrompt = systemPrompt,
        .fastMode = fastMode,
        .userId = userId,
        .zeroDataRetention = zeroDataRetention,
        .hold = std::move(hold),
        .accountDeadlineMs = clock()->nowMs() + m_options.accountWaitMs,
    });
    if (number == 0) {
        const QString error = QStringLiteral("Too many questions are waiting for an answer");
        setStreaming(false);
        setLastError(error);
        if (onError)
            onError(error);
        return 0;
    }
    if (onChatAsked)
        onChatAsked(text, number);
    return number;
}

// Writes the request whose turn has come, in its chat's conversation; false when it did not go
// out.
bool WebSocketManager::sendChatMessage(const ChatAnswers::Request& asked) {
    const ChatQuestion& question = asked.question;
    const bool shown = m_chatAnswers.isShown(asked);
    std::optional<QString> conversationId = question.conversationId;
    if (question.followsChat)
        conversationId =
            shown ? m_currentConversationId : m_chatAnswers.leftConversation(asked.chat);
    const ChatRequest request{
        .text = question.text,
        .files = question.files.isEmpty()
                     ? std::nullopt
                     : std::optional<QList<FileAttachmentRequest>>(question.files),
        .conversationId = conversationId,
        .integrations = question.integrations,
        .systemPrompt = question.systemPrompt,
        .fastMode = question.fastMode ? std::optional<bool>(true) : std::nullopt,
        .userId = question.userId ? question.userId : accountUserId(),
        .model = std::nullopt,
        .zeroDataRetention = question.zeroDataRetention,
    };
    const bool written = send(request, ChatRequest::messageType);
    if (written)
        m_strayLogged = false;
    // A request of a chat that has been left is not the chat's to wait for.
    if (onChatSent && shown)
        onChatSent(request, asked.number);
    return written;
}

void WebSocketManager::writeStop() {
    const QByteArray text =
        QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("stop_stream")}})
            .toJson(QJsonDocument::Compact);
    if (!m_webSocket)
        return;
    if (const std::optional<QString> failure = writeFrame(text))
        Log::line(QStringLiteral("❌ Failed to send stop request: ") + *failure);
}

void WebSocketManager::dropStray() {
    if (std::exchange(m_strayLogged, true))
        return;
    Log::line(QStringLiteral("🧹 Dropped the rest of an answer that was stopped"));
}

void WebSocketManager::leaveAnswers() {
    m_chatAnswers.leave(m_currentConversationId);
    setStreaming(false);
}

void WebSocketManager::stopStreaming() {
    if (!m_isStreaming)
        return;
    // The answer in flight is stopped now (its stop written), one still waiting as soon as it is
    // out; their turns keep what they showed.
    m_chatAnswers.stop();
    setStreaming(false);
    setCurrentResponse(QString());
    Log::line(QStringLiteral("🛑 Streaming stopped by user"));
}

void WebSocketManager::syncBrowserSettings() {
    const QString cdpUrl = QuickDetectAddress::shared().cdpUrlForServer().trimmed();
    std::optional<QString> userDataDir;
    if (browserUseDailyDriverSetting.value()) {
        const QString dir = browserUserDataDirSetting.value();
        if (!dir.isEmpty())
            userDataDir = dir;
    }
    const bool headless = browserHeadlessSetting.value();
    const qint64 width = browserViewportWidthSetting.value();
    const qint64 height = browserViewportHeightSetting.value();
    if (!m_isConnected)
        return;
    send(
        UpdateBrowserSettingsRequest{
            .cdpUrl = cdpUrl.isEmpty() ? std::nullopt : std::optional<QString>(cdpUrl),
            .headless = headless,
            .viewportWidth = width,
            .viewportHeight = height,
            .userDataDir = userDataDir,
        },
        UpdateBrowserSettingsRequest::messageType);
}

void WebSocketManager::listComposioIntegrations(qint64 limit, qint64 offset,
                                                const std::optional<QString>& query) {
    if (!m_isConnected)
        return;
    setComposioError(std::nullopt);
    m_composioListing.ask(limit, offset, query);
}

void WebSocketManager::loadMoreComposioIntegrations() {
    listComposioIntegrations(m_composioListing.limit(), m_composioListing.nextOffset(),
                             m_composioListing.query());
}

void WebSocketManager::connectComposioAccount(const QString& toolkit,
                                              const std::optional<QString>& callbackUrl) {
    if (!m_isConnected)
        return;
    setConnectingToolkit(toolkit);
    send(ConnectComposioAccountRequest{.toolkit = toolkit,
                                       .userId = accountUserId(),
                                       .callbackUrl = callbackUrl},
         ConnectComposioAccountRequest::messageType);
}

void WebSocketManager::disconnectComposioAccount(const QString& connectionId) {
    if (!m_isConnected)
        return;
    send(DisconnectComposioAccountRequest{.connectionId = connectionId, .userId = accountUserId()},
         DisconnectComposioAccountRequest::messageType);
}

// ---- Dispatch ------------------------------------------------------------------------------

void WebSocketManager::handleMessage(const QByteArray& frame) {
    const ServerMessage message = ServerMessage::fromJson(frame);
    // A list with an entry that cannot be read still answers the request waiting for it.
    if (message.is<ServerMessage::Unknown>()) {
        const QString type = frameType(frame);
        if (type == QLatin1String("memories_list")) {
            handleUnreadableMemoriesList(frame.size());
            return;
        }
        if (type == QLatin1String("composio_integrations")) {
            handleUnreadableIntegrationsPage(frame);
            return;
        }
    }
    handleServerMessage(message);
}

void WebSocketManager::handleServerMessage(const ServerMessage& message) {
    std::visit([this](const auto& payload) { handle(payload); }, message.payload);
}

// An answer's frames reach the chat while the request in flight is the chat shown's and was not
// stopped (see ChatAnswers); a frame with none in flight is a stopped answer's stray tail.
const ChatAnswers::Request* WebSocketManager::shownAnswer() {
    const ChatAnswers::Request* request = m_chatAnswers.frame();
    if (!request) {
        dropStray();
        return nullptr;
    }
    if (request->stopped || !m_chatAnswers.isShown(*request))
        return nullptr;
    return request;
}

void WebSocketManager::handle(const ServerMessage::Chunk& message) {
    if (!shownAnswer())
        return;
    // Grown in place: a long answer is not copied once per chunk.
    if (!message.text.isEmpty()) {
        m_currentResponse += message.text;
        emit currentResponseChanged(m_currentResponse);
    }
    if (onChunk)
        onChunk(message.text);
    if (message.isFirst && message.timeToFirstChunkMs && onFirstChunk)
        onFirstChunk(*message.timeToFirstChunkMs);
}

// A completion ends the request in flight. When that is the chat shown's, its conversation is
// the chat's now; the newest request's completion completes the answer, a stopped one's only its
// own turn. A left chat's completion names the conversation its waiting requests go out in.
void WebSocketManager::handle(const ServerMessage::Done& message) {
    const std::optional<ChatAnswers::Request> ended = m_chatAnswers.done();
    if (!ended) {
        dropStray();
        return;
    }
    if (!m_chatAnswers.isShown(*ended)) {
        m_chatAnswers.leftChatIsIn(ended->chat, message.conversationId);
    } else {
        setCurrentConversationId(message.conversationId);
        if (!ended->stopped && m_chatAnswers.isNewest(*ended)) {
            setStreaming(false);
            if (onComplete)
                onComplete(message.conversationId, message.messageId, message.userMessageId,
                           message.tokenCount, message.durationMs);
        } else if (onEarlierComplete) {
            onEarlierComplete(ended->number, message.messageId, message.userMessageId);
        }
    }
    completionListeners.call(message.conversationId, message.messageId, message.userMessageId,
                             message.tokenCount, message.durationMs);
    Log::line(QStringLiteral("✅ Response complete (conversation: ") +
              Log::excerpt(message.conversationId) +
              QStringLiteral(", tokens: %1, duration: %2ms)")
                  .arg(message.tokenCount.value_or(0))
                  .arg(message.durationMs.value_or(0)));
}

// An error ends the stream and is shown: the answer's own failure, or one about something else
// (an MCP server that could not start), whose answer then goes on. It ends a stopped or left
// answer silently, as its last word.
void WebSocketManager::handle(const ServerMessage::Error& message) {
    if (endsHiddenAnswer()) {
        errorListeners.call(message.message);
        return;
    }
    setLastError(message.message);
    setStreaming(false);
    if (onError)
        onError(message.message);
    errorListeners.call(message.message);
}

void WebSocketManager::handle(const ServerMessage::CreditsExhausted& message) {
    const bool hidden = endsHiddenAnswer();
    if (!hidden) {
        setStreaming(false);
        if (onCreditsExhausted)
            onCreditsExhausted(message.message);
    }
    creditsListeners.call(message.message);
    Log::line(QStringLiteral("💰 Credits exhausted: ") + Log::excerpt(message.message));
}

// An error or a lack of credits ends the answer in flight for the user (not the request: an error
// need not be about it); true when that answer shows nowhere (stopped, or a left chat's).
bool WebSocketManager::endsHiddenAnswer() {
    const ChatAnswers::Request* request = m_chatAnswers.fail();
    return request && (request->stopped || !m_chatAnswers.isShown(*request));
}

// A pong tells nothing about answers or replies still on their way.
void WebSocketManager::handle(const ServerMessage::Pong&) {
    if (m_isConnected)
        return;
    setConnected(true);
    Log::line(QStringLiteral("✅ Connection verified via pong"));
}

void WebSocketManager::handle(const ServerMessage::ConversationsList& message) {
    setConversations(message.conversations);
    if (onConversationsLoaded)
        onConversationsLoaded(message.conversations);
    Log::line(QStringLiteral("📚 Loaded %1 conversations").arg(message.conversations.size()));
}

void WebSocketManager::handle(const ServerMessage::ConversationLoaded& message) {
    setCurrentConversationId(message.conversation.id);
    if (onConversationLoaded)
        onConversationLoaded(message.conversation, message.messages);
    // A title is the user's own content: the line carries its length only.
    const QString title =
        message.conversation.title
            ? QStringLiteral("%1 characters").arg(message.conversation.title->size())
            : QStringLiteral("Untitled");
    Log::line(QStringLiteral("💬 Loaded conversation '%1' with %2 messages")
                  .arg(title)
                  .arg(message.messages.size()));
}

void WebSocketManager::handle(const ServerMessage::SearchResults& message) {
    if (onSearchResults)
        onSearchResults(message.results);
    Log::line(QStringLiteral("🔍 Found %1 search results").arg(message.results.size()));
}

void WebSocketManager::handle(const ServerMessage::Deleted& message) {
    QList<Conversation> remaining = m_conversations;
    if (remaining.removeIf([&](const Conversation& c) { return c.id == message.id; }) > 0)
        setConversations(std::move(remaining));
    if (m_currentConversationId == message.id)
        setCurrentConversationId(std::nullopt);
    if (onDeleted)
        onDeleted(message.id);
    Log::line(QStringLiteral("🗑️ Deleted: ") + Log::excerpt(message.id));
}

void WebSocketManager::handle(const ServerMessage::Updated& message) {
    if (onUpdated)
        onUpdated(message.id);
    Log::line(QStringLiteral("✏️ Updated: ") + Log::excerpt(message.id));
}

void WebSocketManager::handle(const ServerMessage::MCPServerAdded& message) {
    QList<MCPServer> servers = m_mcpServers;
    servers.append(message.server);
    setMCPServers(std::move(servers));
    Log::line(QStringLiteral("🔧 MCP server added: ") + Log::excerpt(message.server.name));
    if (m_isConnected)
        send(ListMCPServersRequest{}, ListMCPServersRequest::messageType);
}

void WebSocketManager::handle(const ServerMessage::MCPServersList& message) {
    setMCPServers(message.servers);
    if (onMCPServersLoaded)
        onMCPServersLoaded(message.servers);
    Log::line(QStringLiteral("🔧 Loaded %1 MCP servers").arg(message.servers.size()));
}

void WebSocketManager::handle(const ServerMessage::MCPServerDeleted& message) {
    QList<MCPServer> servers = m_mcpServers;
    if (servers.removeIf([&](const MCPServer& s) { return s.id == message.serverId; }) > 0)
        setMCPServers(std::move(servers));
    Log::line(QStringLiteral("🔧 MCP server deleted: ") + Log::excerpt(message.serverId));
}

void WebSocketManager::handle(const ServerMessage::MCPServerConnected& message) {
    QList<MCPServer> servers = m_mcpServers;
    const auto found = std::find_if(servers.begin(), servers.end(),
                                    [&](const MCPServer& s) { return s.id == message.status.id; });
    if (found != servers.end()) {
        found->status = message.status;
        setMCPServers(std::move(servers));
    }
    Log::line(QStringLiteral("🔧 MCP server connected: ") + Log::excerpt(message.status.name));
}

void WebSocketManager::handle(const ServerMessage::MCPServerDisconnected& message) {
    QList<MCPServer> servers = m_mcpServers;
    const auto found = std::find_if(servers.begin(), servers.end(),
                                    [&](const MCPServer& s) { return s.id == message.serverId; });
    if (found != servers.end()) {
        found->status.reset();
        setMCPServers(std::move(servers));
    }
    Log::line(QStringLiteral("🔧 MCP server disconnected: ") + Log::excerpt(message.serverId));
}

void WebSocketManager::handle(const ServerMessage::MCPToolsList& message) {
    QStringList names;
    for (const MCPTool& tool : message.tools)
        names.append(QLatin1Char('"') + Log::excerpt(tool.name) + QLatin1Char('"'));
    Log::line(QStringLiteral("🔧 MCP tools: [") + names.join(QStringLiteral(", ")) +
              QLatin1Char(']'));
}

void WebSocketManager::handle(const ServerMessage::MCPServerUpdated& message) {
    QList<MCPServer> servers = m_mcpServers;
    const auto found = std::find_if(servers.begin(), servers.end(),
                                    [&](const MCPServer& s) { return s.id == message.server.id; });
    if (found != servers.end()) {
        *found = message.server;
        setMCPServers(std::move(servers));
    }
    Log::line(QStringLiteral("🔧 MCP server updated: ") + Log::excerpt(message.server.name));
}

void WebSocketManager::handle(const ServerMessage::ComposioIntegrations& message) {
    const ReplyQueue::Ticket ticket = m_replies.answered(
        ReplyQueue::Kind::integrationsPage,
        ReplyQueue::Fit{.offset = message.offset.value_or(0), .limit = message.limit});
    if (!applyIntegrationsPage(message, ticket))
        return;
    if (onComposioIntegrations)
        onComposioIntegrations(message.configured, message.integrations, message.total,
                               message.hasMore, message.limit, message.offset, message.error);
    Log::line(QStringLiteral("🔌 Composio integrations: %1 available, total: %2, hasMore: %3")
                  .arg(message.integrations.size())
                  .arg(message.total.value_or(0))
                  .arg(flag(message.hasMore.value_or(false))));
}

// A page whose entries cannot be read answers its request as a failed page of the offset asked
// for (the frame's own offset when that much can be read), and says so.
void WebSocketManager::handleUnreadableIntegrationsPage(const QByteArray& frame) {
    const QJsonObject object = QJsonDocument::fromJson(frame).object();
    const QJsonValue offsetValue = object.value(QLatin1String("offset"));
    const QJsonValue limitValue = object.value(QLatin1String("limit"));
    const qint64 offset = offsetValue.isDouble() ? offsetValue.toInteger() : 0;
    const ReplyQueue::Ticket ticket = m_replies.answered(
        ReplyQueue::Kind::integrationsPage,
        ReplyQueue::Fit{.offset = offset,
                        .limit = limitValue.isDouble() ? std::optional(limitValue.toInteger())
                                                       : std::nullopt});
    ServerMessage::ComposioIntegrations page;
    page.offset = m_composioListing.offsetOf(ticket).value_or(offset);
    page.error = integrationsUnreadable;
    Log::line(QStringLiteral("❌ Unreadable integrations page (%1 bytes)").arg(frame.size()));
    applyIntegrationsPage(page, ticket);
}

// Applies a page that answers `ticket` to the published list; false when it answers no request
// of the shown listing and is dropped.
bool WebSocketManager::applyIntegrationsPage(const ServerMessage::ComposioIntegrations& message,
                                             ReplyQueue::Ticket ticket) {
    const ComposioListing::Verdict verdict =
        m_composioListing.answered(ticket, message.error.has_value());
    if (verdict == ComposioListing::Verdict::drop) {
        Log::line(QStringLiteral(
            "🔌 Composio integrations: dropped a page that answers no request of the listing"));
        return false;
    }
    setComposioError(message.error);
    setConnectingToolkit(std::nullopt);
    if (verdict == ComposioListing::Verdict::replace) {
        setComposioIntegrations(message.integrations);
    } else {
        // A further page: append what is not listed yet, judged against the list as it was.
        std::unordered_set<QString> listed;
        for (const ComposioIntegration& integration : std::as_const(m_composioIntegrations))
            listed.insert(integration.id);
        QList<ComposioIntegration> integrations = m_composioIntegrations;
        for (const ComposioIntegration& integration : message.integrations) {
            if (!listed.contains(integration.id))
                integrations.append(integration);
        }
        setComposioIntegrations(std::move(integrations));
    }
    setTotalComposioIntegrations(message.total.value_or(0));
    setHasMoreComposioIntegrations(message.hasMore.value_or(false));
    return true;
}

void WebSocketManager::handle(const ServerMessage::ComposioAuthUrl& message) {
    // Only web addresses are handed to the browser; anything else from the server is ignored.
    const QUrl url(message.url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty() &&
        (scheme == QLatin1String("https") || scheme == QLatin1String("http"))) {
        m_options.openUrl(url);
        Log::line(QStringLiteral("🌐 Opened auth URL for ") + Log::excerpt(message.toolkit));
    }
    if (onComposioAuthUrl)
        onComposioAuthUrl(message.url, message.toolkit, message.connectionId);
    Log::line(QStringLiteral("🔌 Composio auth URL for ") + Log::excerpt(message.toolkit));
}

void WebSocketManager::handle(const ServerMessage::ComposioConnections& message) {
    if (onComposioConnections)
        onComposioConnections(message.connections);
    Log::line(QStringLiteral("🔌 Composio connections: %1").arg(message.connections.size()));
}

// After an account change the first page is asked for again with the listing's search, so that
// the list stays the one the search field shows and paging goes on from its first page.
void WebSocketManager::handle(const ServerMessage::ComposioConnected& message) {
    setConnectingToolkit(std::nullopt);
    listComposioIntegrations(10, 0, m_composioListing.query());
    if (onComposioConnected)
        onComposioConnected(message.toolkit, message.connectionId, message.status);
    Log::line(QStringLiteral("✅ Composio connected: %1 (%2)")
                  .arg(Log::excerpt(message.toolkit), Log::excerpt(message.connectionId)));
}

void WebSocketManager::handle(const ServerMessage::ComposioDisconnected& message) {
    listComposioIntegrations(10, 0, m_composioListing.query());
    if (onComposioDisconnected)
        onComposioDisconnected(message.connectionId);
    Log::line(QStringLiteral("🔌 Composio disconnected: ") + Log::excerpt(message.connectionId));
}

void WebSocketManager::handle(const ServerMessage::QuickActionsList& message) {
    setCustomQuickActions(message.actions);
    if (onQuickActionsList)
        onQuickActionsList(message.actions);
    Log::line(QStringLiteral("⚡ Loaded %1 quick actions").arg(message.actions.size()));
}

void WebSocketManager::handle(const ServerMessage::QuickActionAdded& message) {
    QList<QuickAction> actions = m_customQuickActions;
    actions.append(message.action);
    setCustomQuickActions(std::move(actions));
    if (onQuickActionAdded)
        onQuickActionAdded(message.action);
    Log::line(QStringLiteral("⚡ Quick action added: ") + Log::excerpt(message.action.title));
}

void WebSocketManager::handle(const ServerMessage::QuickActionUpdated& message) {
    QList<QuickAction> actions = m_customQuickActions;
    const auto found = std::find_if(actions.begin(), actions.end(), [&](const QuickAction& a) {
        return a.id == message.action.id;
    });
    if (found != actions.end()) {
        *found = message.action;
        setCustomQuickActions(std::move(actions));
    }
    if (onQuickActionUpdated)
        onQuickActionUpdated(message.action);
    Log::line(QStringLiteral("⚡ Quick action updated: ") + Log::excerpt(message.action.title));
}

void WebSocketManager::handle(const ServerMessage::QuickActionDeleted& message) {
    QList<QuickAction> actions = m_customQuickActions;
    if (actions.removeIf([&](const QuickAction& a) { return a.id == message.actionId; }) > 0)
        setCustomQuickActions(std::move(actions));
    if (onQuickActionDeleted)
        onQuickActionDeleted(message.actionId);
    Log::line(QStringLiteral("⚡ Quick action deleted: ") + Log::excerpt(message.actionId));
}

// A picture may also come just after its answer's completion: with nothing written since, it can
// be no other answer's, and joins the completed answer when that was the chat's newest.
void WebSocketManager::handle(const ServerMessage::ImageGenerated& message) {
    const ChatAnswers::Request* ended =
        m_chatAnswers.inFlight() ? nullptr : m_chatAnswers.lastEnded();
    const bool joinsCompleted =
        ended && !ended->stopped && m_chatAnswers.isShown(*ended) && m_chatAnswers.isNewest(*ended);
    if ((joinsCompleted || shownAnswer()) && onImageGenerated)
        onImageGenerated(message.image, message.prompt);
    // The prompt is the user's own text: its length only.
    Log::line(QStringLiteral("🖼️ Received generated image for: (%1 characters)")
                  .arg(message.prompt.size()));
}

void WebSocketManager::handle(const ServerMessage::MemoriesList& message) {
    memoriesListed(message.memories);
    Log::line(QStringLiteral("🧠 Loaded %1 memories").arg(message.memories.size()));
}

void WebSocketManager::memoriesListed(const std::optional<QList<Memory>>& memories) {
    const quint64 request = m_replies.answered(ReplyQueue::Kind::memoriesList, {});
    if (memoryListCallback)
        memoryListCallback(memories, request);
}

// Each other memory reply serves its one-shot slot once and then clears it, even when the slot
// set itself again while it ran.
void WebSocketManager::handle(const ServerMessage::MemoryAdded&) {
    if (memoryAddCallback)
        memoryAddCallback(true);
    memoryAddCallback = nullptr;
    Log::line(QStringLiteral("🧠 Memory added"));
}

void WebSocketManager::handleUnreadableMemoriesList(qsizetype bytes) {
    memoriesListed(std::nullopt);
    Log::line(QStringLiteral("❌ Unreadable memories list (%1 bytes)").arg(bytes));
}

// Update and delete replies serve the handler waiting for the memory they name.
void WebSocketManager::handle(const ServerMessage::MemoryUpdated& message) {
    if (const auto handler = memoryUpdateCallback.take(message.id))
        handler(message.success);
    Log::line(QStringLiteral("🧠 Memory updated: ") + flag(message.success));
}

void WebSocketManager::handle(const ServerMessage::MemoryDeleted& message) {
    if (const auto handler = memoryDeleteCallback.take(message.id))
        handler(message.success);
    Log::line(QStringLiteral("🧠 Memory deleted: ") + flag(message.success));
}

void WebSocketManager::handle(const ServerMessage::MemoriesCleared& message) {
    if (memoryClearCallback)
        memoryClearCallback(message.success);
    memoryClearCallback = nullptr;
    Log::line(QStringLiteral("🧠 All memories cleared: ") + flag(message.success));
}

void WebSocketManager::handle(const ServerMessage::Activity& message) {
    if (!shownAnswer())
        return;
    if (onActivityUpdate)
        onActivityUpdate(message.status, message.toolName);
    activityListeners.call(message.status, message.toolName);
    QString line = QStringLiteral("📊 Activity: ") + Log::excerpt(message.status);
    if (message.toolName)
        line += QStringLiteral(" (") + Log::excerpt(*message.toolName) + QLatin1Char(')');
    Log::line(line);
}

void WebSocketManager::handle(const ServerMessage::CommandApprovalRequest& message) {
    if (onCommandApprovalRequest)
        onCommandApprovalRequest(message.id, message.command, message.description,
                                 message.riskLevel);
    // The command may carry secrets (tokens, passwords on its command line): its length only.
    Log::line(QStringLiteral("⚠️ Command approval request: (%1 characters) (risk: %2)")
                  .arg(QString::number(message.command.size()), Log::excerpt(message.riskLevel)));
}

void WebSocketManager::handle(const ServerMessage::Unknown&) {
    Log::line(QStringLiteral("⚠️ Received unknown message type"));
}

// ---- Published state -----------------------------------------------------------------------

void WebSocketManager::setConnected(bool connected) {
    if (m_isConnected == connected)
        return;
    m_isConnected = connected;
    emit isConnectedChanged(connected);
}

void WebSocketManager::setCurrentResponse(const QString& response) {
    if (m_currentResponse == response)
        return;
    m_currentResponse = response;
    emit currentResponseChanged(response);
}

void WebSocketManager::setStreaming(bool streaming) {
    if (m_isStreaming == streaming)
        return;
    m_isStreaming = streaming;
    emit isStreamingChanged(streaming);
}

void WebSocketManager::setLastError(const std::optional<QString>& error) {
    if (m_lastError == error)
        return;
    m_lastError = error;
    emit lastErrorChanged(error);
}

void WebSocketManager::setCurrentConversationId(const std::optional<QString>& id) {
    if (m_currentConversationId == id)
        return;
    m_currentConversationId = id;
    emit currentConversationIdChanged(id);
}

void WebSocketManager::setConversations(QList<Conversation> conversations) {
    m_conversations = std::move(conversations);
    emit conversationsChanged();
}

void WebSocketManager::setMCPServers(QList<MCPServer> servers) {
    m_mcpServers = std::move(servers);
    emit mcpServersChanged();
}

void WebSocketManager::setCustomQuickActions(QList<QuickAction> actions) {
    m_customQuickActions = std::move(actions);
    emit customQuickActionsChanged();
}

void WebSocketManager::setComposioIntegrations(QList<ComposioIntegration> integrations) {
    m_composioIntegrations = std::move(integrations);
    emit composioIntegrationsChanged();
}

void WebSocketManager::setLoadingComposio(bool loading) {
    if (m_isLoadingComposio == loading)
        return;
    m_isLoadingComposio = loading;
    emit isLoadingComposioChanged(loading);
}

void WebSocketManager::setComposioError(const std::optional<QString>& error) {
    if (m_composioError == error)
        return;
    m_composioError = error;
    emit composioErrorChanged(error);
}

void WebSocketManager::setConnectingToolkit(const std::optional<QString>& toolkit) {
    if (m_connectingToolkit == toolkit)
        return;
    m_connectingToolkit = toolkit;
    emit connectingToolkitChanged(toolkit);
}

void WebSocketManager::setHasMoreComposioIntegrations(bool hasMore) {
    if (m_hasMoreComposioIntegrations == hasMore)
        return;
    m_hasMoreComposioIntegrations = hasMore;
    emit hasMoreComposioIntegrationsChanged(hasMore);
}

void WebSocketManager::setTotalComposioIntegrations(qint64 total) {
    if (m_totalComposioIntegrations == total)
        return;
    m_totalComposioIntegrations = total;
    emit totalComposioIntegrationsChanged(total);
}
