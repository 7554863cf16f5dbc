#pragma once

#include "capture/DetectedContent.h"
#include "chat/ChatMessage.h"
#include "chat/PastedPictures.h"
#include "models/ChatAttachment.h"
#include "server/WireRecords.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <optional>

class WebSocketManager;

// The conversation of one floating chat: its turns, the contexts and attachments that go with the
// next prompt, the request text of a prompt, and what the chat does with each event of the shared
// connection (chunks, completion, failures, generated images, activity, a loaded conversation).
// It also starts new chats, branches from an earlier turn and records likes and dislikes. The
// chat's views show its state and hand it the user's intents; it knows no widget. Main thread
// only.
class ChatSession : public QObject {
    Q_OBJECT
public:
    // `wsManager` may be null (or go away): the chat then sends nothing.
    // The pictures the chat wrote itself go with it, once no request of it still holds them.
    explicit ChatSession(WebSocketManager* wsManager, QObject* parent = nullptr);

    // Called after each completed answer, so the history list follows.
    std::function<void()> onHistoryRefresh;
    // Called after a new chat has started.
    std::function<void()> onNewChat;
    // Records a usage event; AnalyticsManager's by default.
    std::function<void(const QString&, const QVariantMap&)> logEvent;

    const QList<DetectedContent>& sessionContexts() const { return m_sessionContexts; }
    const QList<ChatAttachment>& pendingAttachments() const { return m_pendingAttachments; }
    QString inputText() const { return m_inputText; }
    void setInputText(const QString& text);
    const QList<ChatMessage>& messages() const { return m_messages; }
    QString streamingResponse() const { return m_streamingResponse; }
    QString lastCompletedResponse() const { return m_lastCompletedResponse; }
    bool isThinking() const { return m_isThinking; }
    std::optional<int> activeMessageIndex() const { return m_activeMessageIndex; }
    QString selectedMode() const { return m_selectedMode; }
    bool fastMode() const { return m_fastMode; }
    void setFastMode(bool fastMode);
    QString currentActivity() const { return m_currentActivity; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    // The connection's answer is on its way.
    bool isStreaming() const;
    WebSocketManager* wsManager() const;

    // The content the chat's window holds now: a new chat starts with it as its only context,
    // and it joins the contexts when the chat comes on screen.
    void setDetectedContent(const std::optional<DetectedContent>& content);

    // The set-up when the chat comes on screen: the connection's handlers, the current
    // conversation (loaded before the window's content joins, so that both show), the content.
    void appear();

    void sendMessage();
    void startNewChat();
    void toggleFeedback(bool like);
    void beginRequest();
    void addSessionContext(const DetectedContent& content);
    void setupWebSocketCallbacks();
    void loadCurrentConversation();
    void applyLoadedConversation(const QList<Message>& stored);
    // The header's pick of a turn: its answer shows, and the next prompt branches from it.
    void selectTurn(int index);
    // A pick in the model menu: the server is told (when connected) and the pick recorded.
    void selectModel(const QString& name);
    // The toolbar's stop: the running answer ends, and a failure after it is not this request's.
    void stopStreaming();

    void handleChunk(const QString& text);
    void handleFirstChunk(qint64 milliseconds);
    void handleImageGenerated(const QString& imageAddress, const QString& prompt);
    void handleComplete(const QString& conversationId, const std::optional<QString>& messageId,
                        const std::optional<QString>& userMessageId,
                        std::optional<qint64> tokenCount, std::optional<qint64> durationMs);
    // A chat request was begun, whoever asked (this chat's input, or a quick action): its answer
    // is the next to show, in a turn of its own.
    void handleChatAsked(const QString& text, quint64 number);
    // A stopped request's completion: its turn keeps what it showed and takes its ids.
    void handleEarlierComplete(quint64 request, const std::optional<QString>& messageId,
                               const std::optional<QString>& userMessageId);
    void handleActivityUpdate(const QString& status, const std::optional<QString>& toolName);
    void handleCreditsExhausted(const QString& text);
    void handleError(const QString& text);

    // Regular files only: anything else (a pipe, a device, a folder) is left out. The files are
    // read off the main thread; they join the attachments once read.
    void attachFiles(const QStringList& paths);
    void addAttachments(const QList<ChatAttachment>& attachments);
    // The header's remove button; a picture the chat wrote for it goes at once.
    void removeAttachment(const QUuid& id);

    // The request text of a prompt: the contexts' texts joined under the context heading, then
    // the message heading and the typed text.
    static QString requestText(const QList<DetectedContent>& contexts, const QString& typed);
    // The files of a request: the contexts' files, then the attachments'.
    static QList<FileAttachmentRequest> requestFiles(const QList<DetectedContent>& contexts,
                                                     const QList<ChatAttachment>& attachments);

signals:
    // Any of the chat's state changed.
    void changed();
    // A chunk grew the streamed answer, and nothing else changed.
    void streamingResponseGrew(const QString& chunk);
    void inputTextChanged(const QString& text);

private:
    void keepPartialAnswer();
    ChatMessage* turnOf(quint64 request);
    void recordEvent(const QString& type, const QVariantMap& properties);

    QPointer<WebSocketManager> m_wsManager;

    QList<DetectedContent> m_sessionContexts;
    QList<ChatAttachment> m_pendingAttachments;
    QString m_inputText;
    QList<ChatMessage> m_messages;
    QString m_streamingResponse;
    QString m_lastCompletedResponse;
    bool m_isThinking = false;
    std::optional<int> m_activeMessageIndex;
    QString m_selectedMode = QStringLiteral("Auto");
    bool m_fastMode = false;
    QString m_currentActivity = QStringLiteral("Thinking...");
    std::optional<QString> m_errorMessage;
    std::optional<DetectedContent> m_detectedContent;

    // A request runs from its start until it completes, fails or is stopped.
    bool m_requestRunning = false;
    // The turn of each request of this chat, by the connection's number.
    QHash<quint64, QUuid> m_turnOfRequest;
    // The turn of the prompt being sent from the chat's input, until the connection numbers it.
    std::optional<QUuid> m_askingTurn;
    // The request whose answer the streamed text is.
    quint64 m_answering = 0;
    // The chat's holds on the files it wrote itself (pasted images), waiting or sent in this
    // conversation, by attachment id.
    QHash<QUuid, PastedPictures::Hold> m_ownFiles;
};
