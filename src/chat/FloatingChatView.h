#pragma once

#include "capture/DetectedContent.h"
#include "chat/ChatMessage.h"
#include "chat/ChatPanelCard.h"
#include "models/ChatAttachment.h"
#include "server/WireRecords.h"

#include <QList>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class FloatingChatExpandedView;
class FloatingChatHeaderView;
class FloatingChatInputView;
class FloatingChatResponseView;
class FloatingChatToolbarView;
class FloatingWindowController;
class QMimeData;
class WebSocketManager;
struct ChatRequest;

// The floating chat: the conversation's turns, the contexts and attachments that go with the next
// prompt, the prompt's request text, and what the chat does with each event of the shared
// connection (chunks, completion, failures, generated images, activity, a loaded conversation).
// It lays out the header, the answer area and the input with its toolbar (or, expanded, the
// whole transcript and the input), reports its height so the panel follows it, and takes the
// chat's keyboard shortcuts while the input has the focus.
class FloatingChatView : public QWidget {
    Q_OBJECT
public:
    static constexpr int topPadding = 15;
    static constexpr int trailingPadding = 8;
    static constexpr int areaSpacing = 12;

    FloatingChatView(FloatingWindowController* controller, WebSocketManager* wsManager,
                     QWidget* parent = nullptr);
    ~FloatingChatView() override;

    // Given by the window controller.
    std::function<void()> onClose;
    std::function<void()> onToggleHistory;
    std::function<void()> onHistoryRefresh;
    std::function<void()> onNewChat;
    // Records a usage event; AnalyticsManager's by default.
    std::function<void(const QString&, const QVariantMap&)> logEvent;

    // The chat's state.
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
    bool isInputFocused() const;
    QString currentActivity() const { return m_currentActivity; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    WebSocketManager* wsManager() const { return m_wsManager; }

    // Operations.
    void sendMessage();
    void startNewChat();
    void toggleFeedback(bool like);
    void beginRequest();
    void addSessionContext(const DetectedContent& content);
    void setupWebSocketCallbacks();
    void loadCurrentConversation();
    void applyLoadedConversation(const QList<Message>& stored);

    void handleChunk(const QString& text);
    void handleFirstChunk(qint64 milliseconds);
    void handleImageGenerated(const QString& imageAddress, const QString& prompt);
    void handleComplete(const QString& conversationId, const std::optional<QString>& messageId,
                        const std::optional<QString>& userMessageId,
                        std::optional<qint64> tokenCount, std::optional<qint64> durationMs);
    void handleChatSent(const ChatRequest& request);
    void handleActivityUpdate(const QString& status, const std::optional<QString>& toolName);
    void handleCreditsExhausted(const QString& text);
    void handleError(const QString& text);

    // Attachments: the toolbar's file picker, the files it returns, and Ctrl+V.
    void showAttachPanel();
    // Regular files only: anything else (a pipe, a device, a folder) is left out.
    void attachFiles(const QStringList& paths);
    // Ctrl+V: reads the clipboard within clipboardTimeoutMs, so that an application that holds it
    // and never answers cannot stall the chat. Its files or its image become attachments;
    // otherwise its text goes into the input, as the field's own paste would put it. Returns true:
    // the key is taken either way.
    bool pasteAttachmentsFromClipboard();
    bool isReadingClipboard() const { return m_readingClipboard; }
    int clipboardTimeoutMs = 1000;
    qint64 maxClipboardBytes = qint64(64) << 20;

    // The request text of a prompt: the contexts' texts joined under the context heading, then
    // the message heading and the typed text.
    static QString requestText(const QList<DetectedContent>& contexts, const QString& typed);
    // The files of a request: the contexts' files, then the attachments'.
    static QList<FileAttachmentRequest> requestFiles(const QList<DetectedContent>& contexts,
                                                     const QList<ChatAttachment>& attachments);

    // The measured height of everything the panel must show.
    int contentHeight() const { return m_contentHeight; }

    FloatingChatHeaderView* headerView() const { return m_header; }
    FloatingChatResponseView* responseView() const { return m_response; }
    FloatingChatInputView* inputView() const { return m_input; }
    FloatingChatToolbarView* toolbarView() const { return m_toolbar; }
    FloatingChatExpandedView* expandedView() const { return m_expanded; }
    QWidget* headerArea() const { return m_headerArea; }
    ChatPanelCard* responseArea() const { return m_responseCard; }
    ChatPanelCard* inputArea() const { return m_inputCard; }
    ChatPanelCard* expandedArea() const { return m_expandedCard; }

signals:
    void contentHeightChanged(int height);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refresh();
    void reportHeight();
    bool handleKeyDown(QKeyEvent* event);
    void keepPartialAnswer();
    void recordEvent(const QString& type, const QVariantMap& properties);
    void setPendingAttachments(const QList<ChatAttachment>& attachments);
    void addAttachments(const QList<ChatAttachment>& attachments);
    void pasteFrom(const QMimeData* data);
    // Removes the files the chat wrote itself, except those of attachments still waiting.
    void removeOwnFiles(bool keepPending);

    QPointer<FloatingWindowController> m_controller;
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

    // A request runs from its start until it completes, fails or is stopped.
    bool m_requestRunning = false;
    // The text of the request this window sent and whose send is not yet reported.
    std::optional<QString> m_ownRequestText;
    int m_contentHeight = 0;
    bool m_readingClipboard = false;
    // The attachments whose files the chat wrote itself (pasted images), waiting or sent.
    QList<ChatAttachment> m_ownFiles;

    ChatPanelCard* m_expandedCard;
    FloatingChatExpandedView* m_expanded;
    QWidget* m_headerArea;
    FloatingChatHeaderView* m_header;
    ChatPanelCard* m_responseCard;
    FloatingChatResponseView* m_response;
    ChatPanelCard* m_inputCard;
    FloatingChatInputView* m_input;
    FloatingChatToolbarView* m_toolbar;
};
