#pragma once

#include "models/FileAttachmentRequest.h"
#include "models/QuickAction.h"
#include "server/ChatAnswers.h"
#include "server/ComposioListing.h"
#include "server/KeyedReplySlots.h"
#include "server/ListenerList.h"
#include "server/Memory.h"
#include "server/OutgoingRequests.h"
#include "server/ReplyQueue.h"
#include "server/ServerMessage.h"
#include "server/WireRecords.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

// The application's one connection to the local AI server. Opens the WebSocket, proves it with a
// ping, keeps it alive (a ping that hears nothing back in time loses it), reopens it after every
// loss, sends the requests, and turns each incoming message into published state, callbacks and
// listener calls. Every attempt first asks ServerReadiness, off this thread, whether the port is
// served by our own server, before it dials and again before its first frame: a stranger on the
// port is never dialled and never sent anything, and such an attempt fails and is retried like one
// that found nobody listening. An established connection cannot change hands, so later frames go
// without a check of their own. Confined to the main thread.
class WebSocketManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(QString currentResponse READ currentResponse WRITE setCurrentResponse NOTIFY
                   currentResponseChanged)
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY isStreamingChanged)
    Q_PROPERTY(std::optional<QString> lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(std::optional<QString> currentConversationId READ currentConversationId WRITE
                   setCurrentConversationId NOTIFY currentConversationIdChanged)
    Q_PROPERTY(QList<Conversation> conversations READ conversations NOTIFY conversationsChanged)
    Q_PROPERTY(QList<MCPServer> mcpServers READ mcpServers NOTIFY mcpServersChanged)
    Q_PROPERTY(QList<QuickAction> customQuickActions READ customQuickActions NOTIFY
                   customQuickActionsChanged)
    Q_PROPERTY(QList<ComposioIntegration> composioIntegrations READ composioIntegrations NOTIFY
                   composioIntegrationsChanged)
    Q_PROPERTY(bool isLoadingComposio READ isLoadingComposio NOTIFY isLoadingComposioChanged)
    Q_PROPERTY(std::optional<QString> composioError READ composioError NOTIFY composioErrorChanged)
    Q_PROPERTY(std::optional<QString> connectingToolkit READ connectingToolkit NOTIFY
                   connectingToolkitChanged)
    Q_PROPERTY(bool hasMoreComposioIntegrations READ hasMoreComposioIntegrations NOTIFY
                   hasMoreComposioIntegrationsChanged)
    Q_PROPERTY(qint64 totalComposioIntegrations READ totalComposioIntegrations NOTIFY
                   totalComposioIntegrationsChanged)

public:
    // Intervals and outside services, replaceable for tests.
    struct Options {
        int retryIntervalMs = 3000;
        int pingIntervalMs = 30000;
        // A ping that hears nothing back within this time (its pong, or any other frame) ends the
        // connection as lost, so that a server that hangs after the handshake cannot hold a
        // waiting request for ever. Ten seconds is far more than a local round trip takes, even on
        // a busy machine, and well inside the ping interval.
        int pongDeadlineMs = 10000;
        // An attempt whose opening handshake has not completed by then fails and is retried, so
        // that a peer that takes the connection and never answers cannot hold it for ever.
        int handshakeTimeoutMs = 10000;
        // How long a chat request waits for the account state to be restored.
        int accountWaitMs = 3000;
        int accountPollMs = 50;
        // A message past this size (generated images are the largest, a few megabytes) ends
        // the connection instead of exhausting memory; the usual reconnect follows.
        quint64 maxIncomingMessageBytes = 64ull * 1024 * 1024;
        // How long a list request waits for its reply before it is given up and the next one of
        // its kind goes out.
        int replyDeadlineMs = 30000;
        // How long a stopped answer may stay silent before it counts as over and the next chat
        // request goes out. A stop takes a local server a moment; a stopped answer between two
        // tool calls may be silent for longer, and its late tail is then dropped as a stray.
        int stopQuietMs = 1500;
        // The clock the reply deadlines and the quiet time run on (the steady clock when null).
        Clock* clock = nullptr;
        // Whether the account state has been restored. The caller that knows the account sets
        // this and currentUserId; without them a request waits for nothing and names no user.
        std::function<bool()> isAccountReady;
        // The signed-in user's id in upper-case UUID form; absent while nobody is signed in.
        std::function<std::optional<QString>()> currentUserId;
        // Opens an address in the default browser (QDesktopServices::openUrl by default).
        std::function<void(const QUrl&)> openUrl;
    };

    explicit WebSocketManager(QObject* parent = nullptr);
    explicit WebSocketManager(Options options, QObject* parent = nullptr);
    ~WebSocketManager() override;

    // "ws://127.0.0.1:" (the address the launcher probed) and the launcher's port (3847 while
    // none was set).
    static QUrl serverWebSocketURL();
    int replyDeadlineMs() const { return m_options.replyDeadlineMs; }
    int stopQuietMs() const { return m_options.stopQuietMs; }
    // The chat requests on the connection (the one in flight, those waiting) and its list
    // requests.
    const ChatAnswers& chatRequests() const { return m_chatAnswers; }
    const ReplyQueue& listRequests() const { return m_replies; }

    bool isConnected() const { return m_isConnected; }
    QString currentResponse() const { return m_currentResponse; }
    bool isStreaming() const { return m_isStreaming; }
    std::optional<QString> lastError() const { return m_lastError; }
    std::optional<QString> currentConversationId() const { return m_currentConversationId; }
    QList<Conversation> conversations() const { return m_conversations; }
    QList<MCPServer> mcpServers() const { return m_mcpServers; }
    QList<QuickAction> customQuickActions() const { return m_customQuickActions; }
    QList<ComposioIntegration> composioIntegrations() const { return m_composioIntegrations; }
    bool isLoadingComposio() const { return m_isLoadingComposio; }
    std::optional<QString> composioError() const { return m_composioError; }
    std::optional<QString> connectingToolkit() const { return m_connectingToolkit; }
    bool hasMoreComposioIntegrations() const { return m_hasMoreComposioIntegrations; }
    qint64 totalComposioIntegrations() const { return m_totalComposioIntegrations; }

    // Written by the coordinator and the chat window when a chat starts or a conversation opens.
    void setCurrentResponse(const QString& response);
    void setCurrentConversationId(const std::optional<QString>& id);

    // Starts a connection attempt unless one exists or is under way.
    void connect();
    // Closes the connection for good (close code 1000); no further attempt follows.
    void disconnect();

    // The one generic send: writes the request as one JSON text frame and logs it. Failures show in
    // lastError (and onError for a refused frame). Callers check isConnected first. True when the
    // frame was written.
    template <typename Request> bool send(const Request& request, const QString& type) {
        return sendObject(request.toJson(), type);
    }
    bool sendObject(const QJsonObject& request, const QString& type);

    // Starts an answer: resets the stream state and sends a "chat" request once the account is
    // ready (at most accountWaitMs later) and the request in flight has ended; an answer still
    // running is stopped first (see ChatAnswers). Reports "Not connected to server" when
    // disconnected. A `conversationId` equal to the current one means the chat's conversation
    // as it stands when the request goes out. `hold` is kept until the request has ended, so that
    // the files it names stay while the server may still read them. The request's number (later
    // requests have higher ones), 0 when nothing is sent.
    quint64 beginChatRequest(const QString& text, const QList<FileAttachmentRequest>& files = {},
                             const std::optional<QString>& conversationId = std::nullopt,
                             const std::optional<QStringList>& integrations = std::nullopt,
                             const std::optional<QString>& systemPrompt = std::nullopt,
                             bool fastMode = false,
                             const std::optional<QString>& userId = std::nullopt,
                             bool zeroDataRetention = false,
                             std::shared_ptr<const void> hold = nullptr);
    // Stops the answers under way. What the server still sends of them shows no more; a
    // stopped answer's completion still completes its turn.
    void stopStreaming();
    // A new chat begins: the chat requests started so far belong to the chat that was left. What
    // still comes of their answers reaches neither the chat slots nor the stream state, and their
    // completion does not make their conversation the current one; those still waiting go out in
    // their own chat's conversation.
    void leaveAnswers();
    void syncBrowserSettings();
    // Offset 0 starts a new listing (its query and page size); a higher offset asks for a further
    // page of it. The request goes out once the page request in flight has its reply or is given
    // up (see ReplyQueue); a page of an earlier listing is dropped when it comes (see
    // ComposioListing). A first page that does not come, or cannot be read, shows as
    // composioError.
    void listComposioIntegrations(qint64 limit, qint64 offset,
                                  const std::optional<QString>& query = std::nullopt);
    // Asks for the page after the last one that arrived without an error, with the listing's
    // query: a page that failed or was never sent is asked for again, none is skipped.
    void loadMoreComposioIntegrations();
    // The offset that loadMoreComposioIntegrations() asks for next.
    qint64 nextComposioOffset() const { return m_composioListing.nextOffset(); }
    std::optional<QString> composioQuery() const { return m_composioListing.query(); }
    void connectComposioAccount(const QString& toolkit,
                                const std::optional<QString>& callbackUrl = std::nullopt);
    void disconnectComposioAccount(const QString& connectionId);

    // Turns one received frame into its message and dispatches it.
    void handleMessage(const QByteArray& frame);
    void handleServerMessage(const ServerMessage& message);

    // Callback slots, set by the part that wants the event. The answer slots (chunks, completion,
    // pictures, activity) hear of the chat request in flight while it is the chat shown's and was
    // not stopped (see ChatAnswers).
    std::function<void(const QString&)> onChunk;
    std::function<void(qint64)> onFirstChunk;
    std::function<void(const QString& conversationId, const std::optional<QString>& messageId,
                       const std::optional<QString>& userMessageId,
                       std::optional<qint64> tokenCount, std::optional<qint64> durationMs)>
        onComplete;
    // A chat request was begun, with its text and number: its answer is the next the chat shows.
    // It may wait for the answer before it to end before it goes out.
    std::function<void(const QString& text, quint64 request)> onChatAsked;
    // A chat request of the chat shown went out, with its number.
    std::function<void(const ChatRequest&, quint64 request)> onChatSent;
    // The completion of a stopped request of the chat shown, for that request's own turn.
    std::function<void(quint64 request, const std::optional<QString>& messageId,
                       const std::optional<QString>& userMessageId)>
        onEarlierComplete;
    std::function<void(const QString&)> onError;
    std::function<void(const QString&)> onCreditsExhausted;
    std::function<void(const QList<Conversation>&)> onConversationsLoaded;
    std::function<void(const Conversation&, const QList<Message>&)> onConversationLoaded;
    std::function<void(const QList<SearchResult>&)> onSearchResults;
    std::function<void(const QString& image, const QString& prompt)> onImageGenerated;
    std::function<void(const QString&)> onDeleted;
    std::function<void(const QString&)> onUpdated;
    std::function<void(const QList<MCPServer>&)> onMCPServersLoaded;
    std::function<void(bool configured, const QList<ComposioIntegration>&,
                       std::optional<qint64> total, std::optional<bool> hasMore,
                       std::optional<qint64> limit, std::optional<qint64> offset,
                       const std::optional<QString>& error)>
        onComposioIntegrations;
    std::function<void(const QString& url, const QString& toolkit, const QString& connectionId)>
        onComposioAuthUrl;
    std::function<void(const QList<ComposioConnection>&)> onComposioConnections;
    std::function<void(const QString& toolkit, const QString& connectionId, const QString& status)>
        onComposioConnected;
    std::function<void(const QString&)> onComposioDisconnected;
    std::function<void(const QList<QuickAction>&)> onQuickActionsList;
    std::function<void(const QuickAction&)> onQuickActionAdded;
    std::function<void(const QuickAction&)> onQuickActionUpdated;
    std::function<void(const QString&)> onQuickActionDeleted;
    std::function<void(const QString& status, const std::optional<QString>& toolName)>
        onActivityUpdate;
    std::function<void(const QString& id, const QString& command, const QString& description,
                       const QString& riskLevel)>
        onCommandApprovalRequest;

    // Sends a "list_memories" request, once the one in flight has its reply or is given up (see
    // ReplyQueue); its number (later requests have higher ones), or 0 when it could not be
    // written, with the reason in `failure`.
    quint64 listMemories(qint64 limit, qint64 offset, QString* failure = nullptr);
    // Every list reply, with the number of the request it answers (see ReplyQueue); 0 for none. A
    // list that cannot be read arrives as no list.
    std::function<void(const std::optional<QList<Memory>>&, quint64 request)> memoryListCallback;
    // A list request got no reply by its deadline, or could not go out when its turn came.
    std::function<void(quint64 request)> memoryListGivenUp;

    // One-shot reply slots of the memories pane: each serves the next reply of its kind.
    std::function<void(bool)> memoryAddCallback;
    // Update and delete replies name the memory: their handlers wait by its id.
    KeyedReplySlots memoryUpdateCallback;
    KeyedReplySlots memoryDeleteCallback;
    std::function<void(bool)> memoryClearCallback;

    // Listener lists, called after the matching slot.
    ListenerList<QString, std::optional<QString>> activityListeners;
    ListenerList<QString, std::optional<QString>, std::optional<QString>, std::optional<qint64>,
                 std::optional<qint64>>
        completionListeners;
    ListenerList<QString> errorListeners;
    ListenerList<QString> creditsListeners;

signals:
    void isConnectedChanged(bool isConnected);
    void currentResponseChanged(const QString& currentResponse);
    void isStreamingChanged(bool isStreaming);
    void lastErrorChanged(const std::optional<QString>& lastError);
    void currentConversationIdChanged(const std::optional<QString>& currentConversationId);
    void conversationsChanged();
    void mcpServersChanged();
    void customQuickActionsChanged();
    void composioIntegrationsChanged();
    void isLoadingComposioChanged(bool isLoadingComposio);
    void composioErrorChanged(const std::optional<QString>& composioError);
    void connectingToolkitChanged(const std::optional<QString>& connectingToolkit);
    void hasMoreComposioIntegrationsChanged(bool hasMoreComposioIntegrations);
    void totalComposioIntegrationsChanged(qint64 totalComposioIntegrations);

private:
    bool sendChatMessage(const ChatAnswers::Request& request);
    void writeStop();
    // A frame of an answer that no request in flight owns: said once in the log.
    void dropStray();
    // The request in flight, when a frame of its answer shows in the chat.
    const ChatAnswers::Request* shownAnswer();
    bool endsHiddenAnswer();
    void verifyConnection(QWebSocket* socket);
    void handleConnectionResult(const std::optional<QString>& error);
    void handleSocketFailure(QWebSocket* socket);
    void dropSocket();
    void failAttempt(const QString& description);
    void dial(const QUrl& url);
    void loseConnection(const QString& description);
    void pongDeadlinePassed();
    void heardFromServer(const QWebSocket* socket);
    void handleDisconnect(const QString& description);
    void handleSendCompletion(const QString& type, const QString& description);
    std::optional<QString> writeFrame(const QByteArray& bytes);
    // A frame written now would go out: the socket is connected and our server holds the port.
    bool canWrite() const;
    std::optional<QString> writeRequest(const QJsonObject& request, const QString& type);
    void startPingTimer();
    void sendPing();
    void awaitPong();
    std::optional<QString> accountUserId() const;
    Clock* clock() const { return m_options.clock ? m_options.clock : Clock::steady(); }

    void handle(const ServerMessage::Chunk& message);
    void handle(const ServerMessage::Done& message);
    void handle(const ServerMessage::Error& message);
    void handle(const ServerMessage::CreditsExhausted& message);
    void handle(const ServerMessage::Pong& message);
    void handle(const ServerMessage::ConversationsList& message);
    void handle(const ServerMessage::ConversationLoaded& message);
    void handle(const ServerMessage::SearchResults& message);
    void handle(const ServerMessage::Deleted& message);
    void handle(const ServerMessage::Updated& message);
    void handle(const ServerMessage::MCPServerAdded& message);
    void handle(const ServerMessage::MCPServersList& message);
    void handle(const ServerMessage::MCPServerDeleted& message);
    void handle(const ServerMessage::MCPServerConnected& message);
    void handle(const ServerMessage::MCPServerDisconnected& message);
    void handle(const ServerMessage::MCPToolsList& message);
    void handle(const ServerMessage::MCPServerUpdated& message);
    void handle(const ServerMessage::ComposioIntegrations& message);
    void handle(const ServerMessage::ComposioAuthUrl& message);
    void handle(const ServerMessage::ComposioConnections& message);
    void handle(const ServerMessage::ComposioConnected& message);
    void handle(const ServerMessage::ComposioDisconnected& message);
    void handle(const ServerMessage::QuickActionsList& message);
    void handle(const ServerMessage::QuickActionAdded& message);
    void handle(const ServerMessage::QuickActionUpdated& message);
    void handle(const ServerMessage::QuickActionDeleted& message);
    void handle(const ServerMessage::ImageGenerated& message);
    void handle(const ServerMessage::MemoriesList& message);
    void handle(const ServerMessage::MemoryAdded& message);
    void handle(const ServerMessage::MemoryUpdated& message);
    void handle(const ServerMessage::MemoryDeleted& message);
    void handle(const ServerMessage::MemoriesCleared& message);
    void handle(const ServerMessage::Activity& message);
    void handle(const ServerMessage::CommandApprovalRequest& message);
    void handle(const ServerMessage::Unknown& message);
    void handleUnreadableMemoriesList(qsizetype bytes);
    void handleUnreadableIntegrationsPage(const QByteArray& frame);
    bool applyIntegrationsPage(const ServerMessage::ComposioIntegrations& page,
                               ReplyQueue::Ticket ticket);
    void memoriesListed(const std::optional<QList<Memory>>& memories);

    void setConnected(bool connected);
    void setStreaming(bool streaming);
    void setLastError(const std::optional<QString>& error);
    void setConversations(QList<Conversation> conversations);
    void setMCPServers(QList<MCPServer> servers);
    void setCustomQuickActions(QList<QuickAction> actions);
    void setComposioIntegrations(QList<ComposioIntegration> integrations);
    void setLoadingComposio(bool loading);
    void setComposioError(const std::optional<QString>& error);
    void setConnectingToolkit(const std::optional<QString>& toolkit);
    void setHasMoreComposioIntegrations(bool hasMore);
    void setTotalComposioIntegrations(qint64 total);

    Options m_options;
    // The list requests on the connection, whose replies name no request.
    ReplyQueue m_replies;
    // The integrations listing being paged through.
    ComposioListing m_composioListing;

    bool m_isConnected = false;
    QString m_currentResponse;
    bool m_isStreaming = false;
    // The chat requests on the connection: the one in flight and those waiting.
    ChatAnswers m_chatAnswers;
    // A stray frame was said in the log since the last request went out.
    bool m_strayLogged = false;
    std::optional<QString> m_lastError;
    std::optional<QString> m_currentConversationId;
    QList<Conversation> m_conversations;
    QList<MCPServer> m_mcpServers;
    QList<QuickAction> m_customQuickActions;
    QList<ComposioIntegration> m_composioIntegrations;
    bool m_isLoadingComposio = false;
    std::optional<QString> m_composioError;
    std::optional<QString> m_connectingToolkit;
    bool m_hasMoreComposioIntegrations = false;
    qint64 m_totalComposioIntegrations = 0;

    QPointer<QWebSocket> m_webSocket;
    bool m_isConnecting = false;
    // Counts the attempts, so that the answer of a check for an earlier one is not taken.
    quint64 m_attempt = 0;
    QTimer m_pingTimer;
    // Runs from a ping until anything is heard from the server: first the pong deadline, then
    // the short waits that confirm the silence (see pongDeadlinePassed).
    QTimer m_pongTimer;
    QElapsedTimer m_pongClock;
    bool m_confirmingSilence = false;
    static constexpr int silenceConfirmationMs = 200;
    QTimer m_retryTimer;
    // Ends the attempt under way at the handshake deadline.
    QTimer m_attemptTimer;
};
