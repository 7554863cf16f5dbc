#include "chat/ChatSession.h"

#include "account/AnalyticsManager.h"
#include "chat/AttachmentReader.h"
#include "models/SharedSettings.h"
#include "platform/Log.h"
#include "server/OutgoingRequests.h"
#include "server/WebSocketManager.h"

#include <QTimer>

#include <algorithm>

namespace {
const QString userContextHeading = QStringLiteral("\"User Context:\"\n");
const QString userMessageHeading = QStringLiteral("\"User Message:\"\n");
const QString contextSeparator = QStringLiteral("\n\n---\n\n");
constexpr int logExcerptLength = 200;

// The server's ids are outside text: a short clean excerpt, whatever their length.
QString loggedId(const std::optional<QString>& id) {
    return id ? Log::excerpt(*id) : QStringLiteral("nil");
}
} // namespace

ChatSession::ChatSession(WebSocketManager* wsManager, QObject* parent)
    : QObject(parent), m_wsManager(wsManager) {
    if (m_wsManager) {
        connect(m_wsManager, &WebSocketManager::isStreamingChanged, this, [this](bool streaming) {
            if (!streaming)
                m_isThinking = false;
            emit changed();
        });
    }
}

WebSocketManager* ChatSession::wsManager() const {
    return m_wsManager;
}

bool ChatSession::isStreaming() const {
    return m_wsManager && m_wsManager->isStreaming();
}

void ChatSession::setInputText(const QString& text) {
    if (text == m_inputText)
        return;
    m_inputText = text;
    emit inputTextChanged(text);
}

void ChatSession::setFastMode(bool fastMode) {
    if (fastMode == m_fastMode)
        return;
    m_fastMode = fastMode;
    emit changed();
}

void ChatSession::setDetectedContent(const std::optional<DetectedContent>& content) {
    m_detectedContent = content;
}

void ChatSession::appear() {
    setupWebSocketCallbacks();
    loadCurrentConversation();
    if (m_detectedContent)
        addSessionContext(*m_detectedContent);
    emit changed();
}

void ChatSession::recordEvent(const QString& type, const QVariantMap& properties) {
    if (logEvent)
        logEvent(type, properties);
    else
        AnalyticsManager::shared().logEvent(type, properties);
}

QString ChatSession::requestText(const QList<DetectedContent>& contexts, const QString& typed) {
    QStringList texts;
    for (const DetectedContent& context : contexts) {
        if (context.text)
            texts.append(*context.text);
    }
    const QString joined = texts.join(contextSeparator);
    if (joined.isEmpty())
        return userMessageHeading + typed;
    return userContextHeading + joined + QStringLiteral("\n\n") + userMessageHeading + typed;
}

QList<FileAttachmentRequest> ChatSession::requestFiles(const QList<DetectedContent>& contexts,
                                                       const QList<ChatAttachment>& attachments) {
    QList<FileAttachmentRequest> files;
    for (const DetectedContent& context : contexts) {
        if (context.files)
            files.append(*context.files);
    }
    for (const ChatAttachment& attachment : attachments)
        files.append(attachment.fileRequest);
    return files;
}

void ChatSession::sendMessage() {
    if (m_inputText.isEmpty())
        return;
    const QString typed = m_inputText;
    setInputText(QString());

    // Looking at an earlier turn and sending again branches from it: the later turns go, on the
    // server too when it can be told.
    if (m_activeMessageIndex && *m_activeMessageIndex >= 0 &&
        *m_activeMessageIndex < m_messages.size() - 1) {
        const int keep = *m_activeMessageIndex;
        Log::line(QStringLiteral("✂️ Truncating conversation from index %1").arg(keep + 1));
        for (qsizetype i = keep + 1; i < m_messages.size(); ++i) {
            for (const auto& id : {m_messages[i].userMessageId, m_messages[i].assistantMessageId}) {
                if (id && m_wsManager && m_wsManager->isConnected())
                    m_wsManager->send(DeleteMessageRequest{.messageId = *id},
                                      DeleteMessageRequest::messageType);
            }
        }
        m_messages.resize(keep + 1);
    }
    m_activeMessageIndex.reset();
    beginRequest();

    const QString text = requestText(m_sessionContexts, typed);
    ChatMessage turn;
    turn.userPrompt = typed;
    turn.context = m_sessionContexts;
    m_messages.append(turn);

    const QList<FileAttachmentRequest> files =
        requestFiles(m_sessionContexts, m_pendingAttachments);
    // The request holds the pictures it names until it has been answered or dropped, whatever
    // becomes of this chat meanwhile: the server reads them only once the frame has arrived.
    QList<PastedPictures::Hold> holds;
    for (const ChatAttachment& attachment : std::as_const(m_pendingAttachments)) {
        if (const PastedPictures::Hold hold = m_ownFiles.value(attachment.id))
            holds.append(hold);
    }
    m_pendingAttachments.clear();
    const bool fast = m_fastMode;
    const bool zeroDataRetention = aiZeroDataRetentionSetting.value();
    emit changed();

    if (!m_wsManager)
        return;
    // Resets the stream and sends once the account is ready and the answer before it has ended,
    // or reports that the server is not connected through lastError and onError (which shows it
    // here). The connection numbers the request through handleChatAsked.
    m_askingTurn = turn.id;
    m_wsManager->beginChatRequest(
        text, files, m_wsManager->currentConversationId(), std::nullopt, std::nullopt, fast,
        std::nullopt, zeroDataRetention,
        holds.isEmpty() ? nullptr : std::make_shared<const QList<PastedPictures::Hold>>(holds));
    m_askingTurn.reset();
}

void ChatSession::beginRequest() {
    // What an earlier answer had shown stays with its turn.
    keepPartialAnswer();
    m_streamingResponse.clear();
    m_lastCompletedResponse.clear();
    m_isThinking = true;
    m_requestRunning = true;
    m_currentActivity = QStringLiteral("Thinking...");
    m_errorMessage.reset();
    emit changed();
}

void ChatSession::startNewChat() {
    // What still comes of the answers asked for so far belongs to the chat being left.
    if (m_wsManager)
        m_wsManager->leaveAnswers();
    m_turnOfRequest.clear();
    m_answering = 0;
    m_messages.clear();
    m_activeMessageIndex.reset();
    m_sessionContexts.clear();
    if (m_detectedContent)
        m_sessionContexts.append(*m_detectedContent);
    m_streamingResponse.clear();
    m_lastCompletedResponse.clear();
    m_isThinking = false;
    m_requestRunning = false;
    setInputText(QString());
    // The chat lets go of the pictures sent in the old conversation (a request still on its way
    // keeps its own); waiting ones stay.
    for (auto it = m_ownFiles.begin(); it != m_ownFiles.end();) {
        const bool waiting = std::any_of(
            m_pendingAttachments.cbegin(), m_pendingAttachments.cend(),
            [&](const ChatAttachment& attachment) { return attachment.id == it.key(); });
        it = waiting ? std::next(it) : m_ownFiles.erase(it);
    }
    emit changed();
    if (onNewChat)
        onNewChat();
}

void ChatSession::toggleFeedback(bool like) {
    const int index = m_activeMessageIndex.value_or(int(m_messages.size()) - 1);
    if (index < 0 || index >= m_messages.size())
        return;
    ChatMessage& turn = m_messages[index];
    if (turn.isLiked == like) {
        turn.isLiked.reset();
        emit changed();
        return;
    }
    turn.isLiked = like;
    QVariantMap properties{{QStringLiteral("message_index"), index},
                           {QStringLiteral("is_like"), like}};
    if (turn.userMessageId)
        properties.insert(QStringLiteral("user_message_id"), *turn.userMessageId);
    if (turn.assistantMessageId)
        properties.insert(QStringLiteral("assistant_message_id"), *turn.assistantMessageId);
    emit changed();
    recordEvent(like ? QStringLiteral("response_liked") : QStringLiteral("response_disliked"),
                properties);
}

void ChatSession::addSessionContext(const DetectedContent& content) {
    if (m_sessionContexts.contains(content))
        return;
    m_sessionContexts.append(content);
    Log::line(QStringLiteral("📎 Added new context to session"));
    emit changed();
}

void ChatSession::selectTurn(int index) {
    if (index < 0 || index >= m_messages.size())
        return;
    m_activeMessageIndex = index;
    m_lastCompletedResponse = m_messages[index].aiResponse.value_or(QString());
    emit changed();
}

void ChatSession::selectModel(const QString& name) {
    if (m_wsManager && m_wsManager->isConnected()) {
        // Only the model: every other setting stays as the server has it.
        UpdateAISettingsRequest request;
        request.model = name;
        m_wsManager->send(request, UpdateAISettingsRequest::messageType);
    }
    recordEvent(QStringLiteral("model_switched"),
                QVariantMap{{QStringLiteral("model_name"), name}});
    m_selectedMode = name;
    emit changed();
}

void ChatSession::stopStreaming() {
    m_requestRunning = false;
    if (m_wsManager)
        m_wsManager->stopStreaming();
}

void ChatSession::setupWebSocketCallbacks() {
    if (!m_wsManager)
        return;
    m_wsManager->connect();
    // The chat may go (a fresh panel from history) while the connection lives on.
    const QPointer<ChatSession> self(this);
    WebSocketManager& ws = *m_wsManager;
    ws.onChunk = [self](const QString& text) {
        if (self)
            self->handleChunk(text);
    };
    ws.onFirstChunk = [self](qint64 ms) {
        if (self)
            self->handleFirstChunk(ms);
    };
    ws.onImageGenerated = [self](const QString& image, const QString& prompt) {
        if (self)
            self->handleImageGenerated(image, prompt);
    };
    ws.onComplete = [self](const QString& conversationId, const std::optional<QString>& messageId,
                           const std::optional<QString>& userMessageId,
                           std::optional<qint64> tokens, std::optional<qint64> duration) {
        if (self)
            self->handleComplete(conversationId, messageId, userMessageId, tokens, duration);
    };
    ws.onChatAsked = [self](const QString& text, quint64 number) {
        if (self)
            self->handleChatAsked(text, number);
    };
    ws.onEarlierComplete = [self](quint64 request, const std::optional<QString>& messageId,
                                  const std::optional<QString>& userMessageId) {
        if (self)
            self->handleEarlierComplete(request, messageId, userMessageId);
    };
    ws.onActivityUpdate = [self](const QString& status, const std::optional<QString>& tool) {
        if (self)
            self->handleActivityUpdate(status, tool);
    };
    ws.onCreditsExhausted = [self](const QString& text) {
        if (self)
            self->handleCreditsExhausted(text);
    };
    ws.onError = [self](const QString& text) {
        if (self)
            self->handleError(text);
    };
}

void ChatSession::handleChunk(const QString& text) {
    const bool wasThinking = m_isThinking;
    m_isThinking = false;
    // More of an answer whose turn already holds a part of it (kept at a failure, or completed
    // while another answer streamed beside it) goes on from that part.
    if (m_streamingResponse.isEmpty()) {
        if (const ChatMessage* turn = turnOf(m_answering))
            m_streamingResponse = turn->aiResponse.value_or(QString());
    }
    m_streamingResponse += text;
    // The answer is the user's content: its length only, once per chunk.
    Log::line(QStringLiteral("🔥 Streaming response until now: (%1 characters)")
                  .arg(m_streamingResponse.size()));
    // A growing answer touches only the views that show it.
    if (wasThinking)
        emit changed();
    else
        emit streamingResponseGrew(text);
}

void ChatSession::handleFirstChunk(qint64 milliseconds) {
    Log::line(QStringLiteral("⚡ Time to first chunk: %1ms").arg(milliseconds));
}

void ChatSession::handleImageGenerated(const QString& imageAddress, const QString&) {
    const QString image =
        QStringLiteral("\n\n![Generated Image](") + imageAddress + QStringLiteral(")\n\n");
    m_lastCompletedResponse += image;
    if (isStreaming())
        m_streamingResponse += image;
    Log::line(QStringLiteral("🖼️ Persisted generated image to response history"));
    emit changed();
}

void ChatSession::handleComplete(const QString& conversationId,
                                 const std::optional<QString>& messageId,
                                 const std::optional<QString>& userMessageId,
                                 std::optional<qint64> tokenCount,
                                 std::optional<qint64> durationMs) {
    // The answer is what streamed, or what a failure before this completion kept of it.
    ChatMessage* turn = turnOf(m_answering);
    const QString answer = m_streamingResponse.isEmpty() && turn
                               ? turn->aiResponse.value_or(QString())
                               : m_streamingResponse;
    if (!answer.isEmpty()) {
        if (turn) {
            turn->aiResponse = answer;
            turn->assistantMessageId = messageId;
            turn->userMessageId = userMessageId;
        }
        m_lastCompletedResponse = answer;
    }
    if (!m_activeMessageIndex)
        m_activeMessageIndex = int(m_messages.size()) - 1;
    m_streamingResponse.clear();
    m_isThinking = false;
    m_requestRunning = false;
    emit changed();
    Log::line(QStringLiteral("✅ Conversation ID: %1, Assistant ID: %2, User ID: %3, Tokens: %4, "
                             "Duration: %5ms")
                  .arg(loggedId(conversationId), loggedId(messageId), loggedId(userMessageId))
                  .arg(tokenCount.value_or(0))
                  .arg(durationMs.value_or(0)));
    QVariantMap properties{{QStringLiteral("conversation_id"), conversationId},
                           {QStringLiteral("token_count"), tokenCount.value_or(0)},
                           {QStringLiteral("duration_ms"), durationMs.value_or(0)},
                           {QStringLiteral("model"), m_selectedMode},
                           {QStringLiteral("fast_mode"), m_fastMode}};
    if (messageId)
        properties.insert(QStringLiteral("assistant_message_id"), *messageId);
    if (userMessageId)
        properties.insert(QStringLiteral("user_message_id"), *userMessageId);
    recordEvent(QStringLiteral("response_completed"), properties);
    if (onHistoryRefresh)
        onHistoryRefresh();
}

// Every request, whoever asked it, starts the waiting state at once, also while it waits for the
// answer before it to end. One this chat did not send (a quick action) gets a turn of its own, so
// its answer and ids never land on the previous turn, which keeps what it had.
void ChatSession::handleChatAsked(const QString& text, quint64 number) {
    if (m_askingTurn) {
        m_turnOfRequest.insert(number, *m_askingTurn);
        m_answering = number;
        return;
    }
    keepPartialAnswer();
    ChatMessage turn;
    turn.userPrompt = text;
    m_messages.append(turn);
    m_activeMessageIndex.reset();
    m_turnOfRequest.insert(number, turn.id);
    m_answering = number;
    beginRequest();
}

ChatMessage* ChatSession::turnOf(quint64 request) {
    const QUuid id = m_turnOfRequest.value(request);
    if (id.isNull())
        return nullptr;
    for (ChatMessage& turn : m_messages) {
        if (turn.id == id)
            return &turn;
    }
    return nullptr;
}

void ChatSession::handleEarlierComplete(quint64 request, const std::optional<QString>& messageId,
                                        const std::optional<QString>& userMessageId) {
    ChatMessage* turn = turnOf(request);
    if (!turn || !turn->aiResponse)
        return;
    turn->assistantMessageId = messageId;
    turn->userMessageId = userMessageId;
    emit changed();
}

void ChatSession::handleActivityUpdate(const QString& status, const std::optional<QString>&) {
    m_currentActivity = status;
    emit changed();
}

// What arrived of an answer that did not complete stays: it becomes its turn's answer, and no
// longer shows as a stream. Should more of the answer come (an error need not be about it), it
// goes on from there.
void ChatSession::keepPartialAnswer() {
    if (m_streamingResponse.isEmpty())
        return;
    // The stream goes on from what its turn held: it replaces it.
    if (ChatMessage* turn = turnOf(m_answering))
        turn->aiResponse = m_streamingResponse;
    m_lastCompletedResponse = m_streamingResponse;
    m_streamingResponse.clear();
}

void ChatSession::handleCreditsExhausted(const QString& text) {
    keepPartialAnswer();
    m_isThinking = false;
    m_requestRunning = false;
    m_errorMessage = text;
    emit changed();
    Log::line(QStringLiteral("💰 UI updated for credits exhaustion with ERROR state: ") +
              Log::excerpt(text, logExcerptLength));
}

void ChatSession::handleError(const QString& text) {
    Log::line(QStringLiteral("❌ FloatingChatView received error callback: ") +
              Log::excerpt(text, logExcerptLength));
    if (m_isThinking || isStreaming() || m_requestRunning) {
        keepPartialAnswer();
        m_isThinking = false;
        m_requestRunning = false;
        m_errorMessage = text;
        emit changed();
    }
    Log::line(QStringLiteral("❌ UI received error: ") + Log::excerpt(text, logExcerptLength));
}

void ChatSession::loadCurrentConversation() {
    if (!m_wsManager)
        return;
    const std::optional<QString> id = m_wsManager->currentConversationId();
    if (!id || !m_messages.isEmpty() || !m_sessionContexts.isEmpty())
        return;
    Log::line(QStringLiteral("📂 Loading current conversation: ") + loggedId(id));
    if (m_wsManager->isConnected())
        m_wsManager->send(GetConversationRequest{.conversationId = *id},
                          GetConversationRequest::messageType);
    const QPointer<ChatSession> self(this);
    m_wsManager->onConversationLoaded = [self](const Conversation&, const QList<Message>& stored) {
        QTimer::singleShot(0, self, [self, stored] {
            if (self)
                self->applyLoadedConversation(stored);
        });
    };
}

void ChatSession::applyLoadedConversation(const QList<Message>& stored) {
    QList<ChatMessage> turns;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored[i].role != QLatin1String("user"))
            continue;
        ChatMessage turn;
        turn.userMessageId = stored[i].id;
        turn.userPrompt = stored[i].content;
        if (i + 1 < stored.size() && stored[i + 1].role == QLatin1String("assistant")) {
            turn.aiResponse = stored[i + 1].content;
            turn.assistantMessageId = stored[i + 1].id;
            ++i;
        }
        turns.append(turn);
    }
    m_messages = turns;
    m_activeMessageIndex = int(turns.size()) - 1;
    for (auto it = stored.crbegin(); it != stored.crend(); ++it) {
        if (it->role == QLatin1String("assistant")) {
            m_lastCompletedResponse = it->content;
            break;
        }
    }
    emit changed();
}

void ChatSession::attachFiles(const QStringList& paths) {
    AttachmentReader::loadFiles(paths, this, [this](const QList<ChatAttachment>& attachments) {
        for (const ChatAttachment& attachment : attachments)
            Log::line(QStringLiteral("📎 File attached: ") +
                      Log::excerpt(attachment.fileName, logExcerptLength));
        addAttachments(attachments);
    });
}

void ChatSession::addAttachments(const QList<ChatAttachment>& attachments) {
    for (const ChatAttachment& attachment : attachments) {
        m_pendingAttachments.append(attachment);
        if (const PastedPictures::Hold hold = PastedPictures::hold(attachment))
            m_ownFiles.insert(attachment.id, hold);
    }
    emit changed();
}

void ChatSession::removeAttachment(const QUuid& id) {
    for (qsizetype i = 0; i < m_pendingAttachments.size(); ++i) {
        const ChatAttachment attachment = m_pendingAttachments[i];
        if (attachment.id != id)
            continue;
        m_pendingAttachments.removeAt(i);
        // Nothing else holds a picture that was never sent: it goes now.
        m_ownFiles.remove(id);
        emit changed();
        return;
    }
}
