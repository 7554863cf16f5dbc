#include "chat/FloatingChatView.h"

#include "account/AnalyticsManager.h"
#include "chat/ChatPanelCard.h"
#include "chat/FloatingChatExpandedView.h"
#include "chat/FloatingChatHeaderView.h"
#include "chat/FloatingChatInputView.h"
#include "chat/FloatingChatResponseView.h"
#include "chat/FloatingChatToolbarView.h"
#include "chat/FloatingWindowController.h"
#include "models/KeyShortcut.h"
#include "models/SharedSettings.h"
#include "platform/Log.h"
#include "platform/x11/ClipboardReader.h"
#include "server/OutgoingRequests.h"
#include "server/WebSocketManager.h"
#include "theme/ThemeManager.h"
#include "theme/WindowBackground.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {
const QString userContextHeading = QStringLiteral("\"User Context:\"\n");
const QString userMessageHeading = QStringLiteral("\"User Message:\"\n");
const QString contextSeparator = QStringLiteral("\n\n---\n\n");
const QString notConnected = QStringLiteral("Not connected to server");
constexpr int pasteKeyCode = 9;      // V
constexpr int commandModifier = 256; // Ctrl here

// Text from outside (server errors, file names) as one clean line of bounded length.
QString oneLine(const QString& text, int limit = 200) {
    QString line;
    line.reserve(qMin<qsizetype>(text.size(), limit));
    for (const QChar c : text) {
        if (line.size() >= limit) {
            line += QStringLiteral("…");
            break;
        }
        line += (c.isPrint() || c == QLatin1Char(' ')) ? c : QLatin1Char(' ');
    }
    return line;
}

QString optionalText(const std::optional<QString>& text) {
    return text.value_or(QStringLiteral("nil"));
}
} // namespace

FloatingChatView::FloatingChatView(FloatingWindowController* controller,
                                   WebSocketManager* wsManager, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_wsManager(wsManager),
      m_expandedCard(new ChatPanelCard(false, this)), m_expanded(new FloatingChatExpandedView),
      m_headerArea(new QWidget(this)), m_header(new FloatingChatHeaderView(m_headerArea)),
      m_responseCard(new ChatPanelCard(true, this)), m_response(new FloatingChatResponseView),
      m_inputCard(new ChatPanelCard(true, this)), m_input(new FloatingChatInputView),
      m_toolbar(new FloatingChatToolbarView(wsManager, controller)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, topPadding, trailingPadding, 0);
    column->setSpacing(areaSpacing);

    m_expandedCard->contentLayout()->addWidget(m_expanded);
    column->addWidget(m_expandedCard, 1);

    auto* headerLayout = new QVBoxLayout(m_headerArea);
    headerLayout->setContentsMargins(16, 16, 16, 8);
    headerLayout->addWidget(m_header);
    column->addWidget(m_headerArea);

    m_responseCard->contentLayout()->addWidget(m_response);
    column->addWidget(m_responseCard);

    m_inputCard->contentLayout()->addWidget(m_input);
    m_inputCard->contentLayout()->addWidget(m_toolbar);
    column->addWidget(m_inputCard);
    column->addStretch(0);

    // The header writes back into the chat.
    m_header->setActiveMessageIndex = [this](std::optional<int> index) {
        m_activeMessageIndex = index;
        refresh();
    };
    m_header->setLastCompletedResponse = [this](const QString& text) {
        m_lastCompletedResponse = text;
        refresh();
    };
    m_header->setPendingAttachments = [this](const QList<ChatAttachment>& attachments) {
        setPendingAttachments(attachments);
    };
    m_response->onToggleFeedback = [this](bool like) { toggleFeedback(like); };
    m_input->onClose = [this] {
        if (onClose)
            onClose();
    };
    connect(m_input, &FloatingChatInputView::inputTextChanged, this, [this](const QString& text) {
        m_inputText = text;
        m_toolbar->setInputText(text);
    });
    m_input->editor()->installEventFilter(this);

    m_toolbar->onFastModeChange = [this](bool on) { setFastMode(on); };
    m_toolbar->onSelectedModeChange = [this](const QString& mode) { m_selectedMode = mode; };
    m_toolbar->onAttach = [this] { showAttachPanel(); };
    m_toolbar->onHistory = [this] {
        if (onToggleHistory)
            onToggleHistory();
    };
    m_toolbar->onNewChat = [this] { startNewChat(); };
    m_toolbar->onSend = [this] { sendMessage(); };
    m_toolbar->onStop = [this] { m_requestRunning = false; };
    m_toolbar->logEvent = [this](const QString& type, const QVariantMap& properties) {
        recordEvent(type, properties);
    };

    if (m_controller) {
        connect(m_controller, &FloatingWindowController::detectedContentChanged, this, [this] {
            if (m_controller && m_controller->detectedContent()) {
                addSessionContext(*m_controller->detectedContent());
                refresh();
            }
        });
        connect(m_controller, &FloatingWindowController::isExpandedChanged, this,
                &FloatingChatView::refresh);
    }
    if (m_wsManager) {
        connect(m_wsManager, &WebSocketManager::isStreamingChanged, this, [this](bool streaming) {
            if (!streaming && m_isThinking) {
                m_isThinking = false;
                refresh();
            }
        });
    }
    refresh();
}

// The chat goes (its panel replaced, or the application quits): the pictures it wrote go too.
FloatingChatView::~FloatingChatView() {
    removeOwnFiles(false);
}

// ---- State ---------------------------------------------------------------------------------

void FloatingChatView::setInputText(const QString& text) {
    m_inputText = text;
    m_input->setInputText(text);
    m_toolbar->setInputText(text);
}

void FloatingChatView::setFastMode(bool fastMode) {
    m_fastMode = fastMode;
    m_toolbar->setFastMode(fastMode);
}

bool FloatingChatView::isInputFocused() const {
    return m_input->isInputFocused();
}

// The header removes attachments: a picture the chat wrote for one that was never sent goes at
// once.
void FloatingChatView::setPendingAttachments(const QList<ChatAttachment>& attachments) {
    for (const ChatAttachment& attachment : std::as_const(m_pendingAttachments)) {
        if (attachment.isOwnFile && !attachments.contains(attachment)) {
            ChatAttachment::removeOwnFile(attachment);
            m_ownFiles.removeOne(attachment);
        }
    }
    m_pendingAttachments = attachments;
    refresh();
}

void FloatingChatView::removeOwnFiles(bool keepPending) {
    QList<ChatAttachment> kept;
    for (const ChatAttachment& attachment : std::as_const(m_ownFiles)) {
        if (keepPending && m_pendingAttachments.contains(attachment))
            kept.append(attachment);
        else
            ChatAttachment::removeOwnFile(attachment);
    }
    m_ownFiles = kept;
}

void FloatingChatView::recordEvent(const QString& type, const QVariantMap& properties) {
    if (logEvent)
        logEvent(type, properties);
    else
        AnalyticsManager::shared().logEvent(type, properties);
}

// ---- Sending -------------------------------------------------------------------------------

QString FloatingChatView::requestText(const QList<DetectedContent>& contexts,
                                      const QString& typed) {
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

QList<FileAttachmentRequest>
FloatingChatView::requestFiles(const QList<DetectedContent>& contexts,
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

void FloatingChatView::sendMessage() {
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
    m_pendingAttachments.clear();
    const bool fast = m_fastMode;
    const bool zeroDataRetention = aiZeroDataRetentionSetting.value();
    refresh();

    if (!m_wsManager)
        return;
    if (m_wsManager->isConnected())
        m_ownRequestText = text;
    // Resets the stream and sends once the account is ready, or reports that the server is not
    // connected through lastError and onError (which shows it here).
    m_wsManager->beginChatRequest(text, files, m_wsManager->currentConversationId(), std::nullopt,
                                  std::nullopt, fast, std::nullopt, zeroDataRetention);
}

void FloatingChatView::beginRequest() {
    m_streamingResponse.clear();
    m_lastCompletedResponse.clear();
    m_isThinking = true;
    m_requestRunning = true;
    m_currentActivity = QStringLiteral("Thinking...");
    m_errorMessage.reset();
    refresh();
}

void FloatingChatView::startNewChat() {
    m_messages.clear();
    m_activeMessageIndex.reset();
    m_sessionContexts.clear();
    if (m_controller && m_controller->detectedContent())
        m_sessionContexts.append(*m_controller->detectedContent());
    m_streamingResponse.clear();
    m_lastCompletedResponse.clear();
    m_isThinking = false;
    m_requestRunning = false;
    setInputText(QString());
    // The pictures sent in the old conversation are no longer needed; waiting ones stay.
    removeOwnFiles(true);
    refresh();
    if (m_controller)
        m_controller->resetAnchors();
    if (onNewChat)
        onNewChat();
}

void FloatingChatView::toggleFeedback(bool like) {
    const int index = m_activeMessageIndex.value_or(int(m_messages.size()) - 1);
    if (index < 0 || index >= m_messages.size())
        return;
    ChatMessage& turn = m_messages[index];
    if (turn.isLiked == like) {
        turn.isLiked.reset();
        refresh();
        return;
    }
    turn.isLiked = like;
    QVariantMap properties{{QStringLiteral("message_index"), index},
                           {QStringLiteral("is_like"), like}};
    if (turn.userMessageId)
        properties.insert(QStringLiteral("user_message_id"), *turn.userMessageId);
    if (turn.assistantMessageId)
        properties.insert(QStringLiteral("assistant_message_id"), *turn.assistantMessageId);
    refresh();
    recordEvent(like ? QStringLiteral("response_liked") : QStringLiteral("response_disliked"),
                properties);
}

void FloatingChatView::addSessionContext(const DetectedContent& content) {
    if (m_sessionContexts.contains(content))
        return;
    m_sessionContexts.append(content);
    Log::line(QStringLiteral("📎 Added new context to session"));
}

// ---- Connection events ---------------------------------------------------------------------

void FloatingChatView::setupWebSocketCallbacks() {
    if (!m_wsManager)
        return;
    m_wsManager->connect();
    // The view may go (a fresh panel from history) while the connection lives on.
    const QPointer<FloatingChatView> self(this);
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
    ws.onChatSent = [self](const ChatRequest& request) {
        if (self)
            self->handleChatSent(request);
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

void FloatingChatView::handleChunk(const QString& text) {
    const bool wasThinking = m_isThinking;
    m_isThinking = false;
    m_streamingResponse += text;
    // The answer is the user's content: its length only, once per chunk.
    Log::line(QStringLiteral("🔥 Streaming response until now: (%1 characters)")
                  .arg(m_streamingResponse.size()));
    if (wasThinking) {
        refresh();
        return;
    }
    // A growing answer touches only the views that show it.
    if (m_controller && m_controller->isExpanded())
        m_expanded->setStreamingResponse(m_streamingResponse);
    else
        m_response->appendStreamingResponse(text);
}

void FloatingChatView::handleFirstChunk(qint64 milliseconds) {
    Log::line(QStringLiteral("⚡ Time to first chunk: %1ms").arg(milliseconds));
}

void FloatingChatView::handleImageGenerated(const QString& imageAddress, const QString&) {
    const QString image =
        QStringLiteral("\n\n![Generated Image](") + imageAddress + QStringLiteral(")\n\n");
    m_lastCompletedResponse += image;
    if (m_wsManager && m_wsManager->isStreaming())
        m_streamingResponse += image;
    Log::line(QStringLiteral("🖼️ Persisted generated image to response history"));
    refresh();
}

void FloatingChatView::handleComplete(const QString& conversationId,
                                      const std::optional<QString>& messageId,
                                      const std::optional<QString>& userMessageId,
                                      std::optional<qint64> tokenCount,
                                      std::optional<qint64> durationMs) {
    if (!m_streamingResponse.isEmpty()) {
        if (!m_messages.isEmpty()) {
            ChatMessage& last = m_messages.last();
            last.aiResponse = m_streamingResponse;
            last.assistantMessageId = messageId;
            last.userMessageId = userMessageId;
        }
        m_lastCompletedResponse = m_streamingResponse;
    }
    if (!m_activeMessageIndex)
        m_activeMessageIndex = int(m_messages.size()) - 1;
    m_streamingResponse.clear();
    m_isThinking = false;
    m_requestRunning = false;
    refresh();
    Log::line(QStringLiteral("✅ Conversation ID: %1, Assistant ID: %2, User ID: %3, Tokens: %4, "
                             "Duration: %5ms")
                  .arg(conversationId, optionalText(messageId), optionalText(userMessageId))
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

// Every request, whoever sent it, starts the waiting state. One this window did not send (a quick
// action) gets a turn of its own, so its answer and ids never land on the previous turn.
void FloatingChatView::handleChatSent(const ChatRequest& request) {
    const bool own = m_ownRequestText && *m_ownRequestText == request.text;
    m_ownRequestText.reset();
    if (!own) {
        ChatMessage turn;
        turn.userPrompt = request.text;
        m_messages.append(turn);
        m_activeMessageIndex.reset();
    }
    beginRequest();
}

void FloatingChatView::handleActivityUpdate(const QString& status, const std::optional<QString>&) {
    m_currentActivity = status;
    refresh();
}

// What arrived before a failure stays: it becomes the turn's answer, and no longer shows as a
// stream that is still running.
void FloatingChatView::keepPartialAnswer() {
    if (m_streamingResponse.isEmpty())
        return;
    if (!m_messages.isEmpty() && !m_messages.last().aiResponse)
        m_messages.last().aiResponse = m_streamingResponse;
    m_lastCompletedResponse = m_streamingResponse;
    m_streamingResponse.clear();
}

void FloatingChatView::handleCreditsExhausted(const QString& text) {
    keepPartialAnswer();
    m_isThinking = false;
    m_requestRunning = false;
    m_errorMessage = text;
    refresh();
    Log::line(QStringLiteral("💰 UI updated for credits exhaustion with ERROR state: ") +
              oneLine(text));
}

void FloatingChatView::handleError(const QString& text) {
    Log::line(QStringLiteral("❌ FloatingChatView received error callback: ") + oneLine(text));
    const bool streaming = m_wsManager && m_wsManager->isStreaming();
    if (m_isThinking || streaming || m_requestRunning) {
        keepPartialAnswer();
        m_isThinking = false;
        m_requestRunning = false;
        m_errorMessage = text;
        refresh();
    }
    Log::line(QStringLiteral("❌ UI received error: ") + oneLine(text));
}

// ---- Conversations from history -----------------------------------------------------------

void FloatingChatView::loadCurrentConversation() {
    if (!m_wsManager)
        return;
    const std::optional<QString> id = m_wsManager->currentConversationId();
    if (!id || !m_messages.isEmpty() || !m_sessionContexts.isEmpty())
        return;
    Log::line(QStringLiteral("📂 Loading current conversation: ") + *id);
    if (m_wsManager->isConnected())
        m_wsManager->send(GetConversationRequest{.conversationId = *id},
                          GetConversationRequest::messageType);
    const QPointer<FloatingChatView> self(this);
    m_wsManager->onConversationLoaded = [self](const Conversation&, const QList<Message>& stored) {
        QTimer::singleShot(0, self, [self, stored] {
            if (self)
                self->applyLoadedConversation(stored);
        });
    };
}

void FloatingChatView::applyLoadedConversation(const QList<Message>& stored) {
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
    refresh();
}

// ---- Attachments ---------------------------------------------------------------------------

void FloatingChatView::showAttachPanel() {
    auto* dialog = new QFileDialog(window(), QStringLiteral("Select files to attach"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(QStringLiteral(
        "Images and documents (*.png *.jpg *.jpeg *.gif *.webp *.heic *.pdf *.txt)"));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Attach"));
    const QPointer<FloatingChatView> self(this);
    connect(dialog, &QFileDialog::filesSelected, this, [self](const QStringList& paths) {
        if (self)
            self->attachFiles(paths);
    });
    // Not modal: the chat stays usable while the picker is open.
    dialog->show();
}

void FloatingChatView::attachFiles(const QStringList& paths) {
    QList<ChatAttachment> attachments;
    for (const QString& path : paths) {
        const std::optional<ChatAttachment> attachment = ChatAttachment::fromFile(path);
        if (!attachment) {
            Log::line(QStringLiteral("📎 Not a regular file, not attached: ") +
                      oneLine(QFileInfo(path).fileName()));
            continue;
        }
        attachments.append(*attachment);
        Log::line(QStringLiteral("📎 File attached: ") + oneLine(attachment->fileName));
    }
    addAttachments(attachments);
}

// Files show their type's icon until their picture, read off the main thread, arrives.
void FloatingChatView::addAttachments(const QList<ChatAttachment>& attachments) {
    for (const ChatAttachment& attachment : attachments) {
        m_pendingAttachments.append(attachment);
        if (attachment.isOwnFile) {
            m_ownFiles.append(attachment);
            continue;
        }
        ChatAttachment::loadThumbnail(attachment.fileRequest.path, this,
                                      [this, id = attachment.id](const QImage& image) {
                                          for (ChatAttachment& pending : m_pendingAttachments) {
                                              if (pending.id == id) {
                                                  pending.thumbnail = image;
                                                  refresh();
                                                  return;
                                              }
                                          }
                                      });
    }
    refresh();
}

bool FloatingChatView::pasteAttachmentsFromClipboard() {
    if (m_readingClipboard)
        return true;
    m_readingClipboard = true;
    // The reading belongs to this view: it ends unanswered when the view goes.
    ClipboardReader::read(this, clipboardTimeoutMs, maxClipboardBytes,
                          [this](std::unique_ptr<QMimeData> copy) {
                              m_readingClipboard = false;
                              pasteFrom(copy.get());
                          });
    return true;
}

void FloatingChatView::pasteFrom(const QMimeData* data) {
    if (!data) {
        Log::line(QStringLiteral("📋 The clipboard did not answer in time; nothing was pasted"));
        return;
    }
    const QList<ChatAttachment> attachments = ChatAttachment::fromMimeData(data);
    if (!attachments.isEmpty()) {
        addAttachments(attachments);
        Log::line(
            QStringLiteral("📎 %1 attachment(s) pasted from clipboard").arg(attachments.size()));
        return;
    }
    if (data->hasText())
        m_input->editor()->insertPlainText(data->text());
}

// ---- View ----------------------------------------------------------------------------------

void FloatingChatView::refresh() {
    const bool expanded = m_controller && m_controller->isExpanded();
    const bool hasHeaderContent =
        !m_sessionContexts.isEmpty() || !m_messages.isEmpty() || !m_pendingAttachments.isEmpty();
    const bool hasResponse = !m_streamingResponse.isEmpty() || !m_lastCompletedResponse.isEmpty() ||
                             m_isThinking || m_errorMessage.has_value();

    // The state first: what the expanded view holds when it comes on screen is where it starts,
    // not a change to follow.
    if (expanded)
        m_expanded->setState(m_messages, m_isThinking, m_streamingResponse, m_currentActivity);
    m_expandedCard->setVisible(expanded);
    m_headerArea->setVisible(!expanded && hasHeaderContent);
    m_header->setState(m_sessionContexts, m_messages, m_pendingAttachments, m_activeMessageIndex);
    m_responseCard->setVisible(!expanded && hasResponse);
    QRectF visible = FloatingWindowController::visibleFrame();
    m_response->setMaxStreamingHeight(visible.isEmpty() ? 400 : int(visible.height() * 0.6));
    m_response->setState({m_streamingResponse, m_lastCompletedResponse, m_isThinking,
                          m_errorMessage, m_currentActivity, m_activeMessageIndex, m_messages});
    m_toolbar->setFastMode(m_fastMode);
    m_toolbar->setSelectedMode(m_selectedMode);
    m_toolbar->setInputText(m_inputText);
    m_toolbar->refresh();
    reportHeight();
}

void FloatingChatView::reportHeight() {
    QLayout* column = layout();
    const int width =
        this->width() > 0 ? this->width() : int(FloatingWindowController::windowWidth);
    const int height = column->hasHeightForWidth() ? column->totalHeightForWidth(width)
                                                   : column->totalSizeHint().height();
    if (height == m_contentHeight)
        return;
    m_contentHeight = height;
    emit contentHeightChanged(height);
}

bool FloatingChatView::event(QEvent* event) {
    const bool result = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest)
        reportHeight();
    return result;
}

void FloatingChatView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setupWebSocketCallbacks();
    loadCurrentConversation();
    if (m_controller && m_controller->detectedContent())
        addSessionContext(*m_controller->detectedContent());
    m_input->focusInput();
    refresh();
}

void FloatingChatView::paintEvent(QPaintEvent*) {
    // Without a compositor the panel is opaque: the gaps between the areas show the theme's
    // background rather than whatever the window system leaves there.
    if (window()->testAttribute(Qt::WA_TranslucentBackground))
        return;
    QPainter painter(this);
    WindowBackground::paint(painter, this, QRectF(rect()), 0, ThemeManager::shared());
}

void FloatingChatView::mousePressEvent(QMouseEvent* event) {
    // The panel moves by dragging its background.
    if (event->button() == Qt::LeftButton && window()->windowHandle()) {
        window()->windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

bool FloatingChatView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_input->editor() && event->type() == QEvent::KeyPress)
        return handleKeyDown(static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

// The chat's shortcuts, read afresh at every key so a changed setting takes effect at once.
// Returns true when the key was taken.
bool FloatingChatView::handleKeyDown(QKeyEvent* event) {
    if (!isInputFocused())
        return false;
    const std::optional<KeyShortcut> pressed = KeyShortcut::fromKeyEvent(*event);
    if (!pressed)
        return false;
    if (*pressed == KeyShortcut::chatSend()) {
        // While an answer streams the shortcut starts nothing: a second request would
        // interleave its chunks with the running one.
        if (!(m_wsManager && m_wsManager->isStreaming()))
            sendMessage();
        return true;
    }
    if (*pressed == KeyShortcut::newChat()) {
        startNewChat();
        return true;
    }
    if (pressed->keyCode == pasteKeyCode && pressed->modifiers == commandModifier)
        return pasteAttachmentsFromClipboard();
    return false;
}
