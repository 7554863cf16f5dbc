#include "chat/FloatingChatView.h"

#include "chat/AttachmentReader.h"
#include "chat/ChatPanelCard.h"
#include "chat/ChatPanelPlacement.h"
#include "chat/FloatingChatExpandedView.h"
#include "chat/FloatingChatHeaderView.h"
#include "chat/FloatingChatInputView.h"
#include "chat/FloatingChatResponseView.h"
#include "chat/FloatingChatToolbarView.h"
#include "models/KeyShortcut.h"
#include "platform/Log.h"
#include "platform/ScreenPoints.h"
#include "platform/x11/ClipboardReader.h"
#include "theme/ThemeManager.h"
#include "theme/WindowBackground.h"
#include "theme/WindowDrag.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
constexpr int pasteKeyCode = 9;      // V
constexpr int commandModifier = 256; // Ctrl here
} // namespace

FloatingChatView::FloatingChatView(WebSocketManager* wsManager, QWidget* parent)
    : QWidget(parent), m_session(new ChatSession(wsManager, this)),
      m_expandedCard(new ChatPanelCard(false, this)), m_expanded(new FloatingChatExpandedView),
      m_headerArea(new QWidget(this)), m_header(new FloatingChatHeaderView(m_headerArea)),
      m_responseCard(new ChatPanelCard(true, this)), m_response(new FloatingChatResponseView),
      m_inputCard(new ChatPanelCard(true, this)), m_input(new FloatingChatInputView),
      m_toolbar(new FloatingChatToolbarView) {
    // The panel moves by dragging its background.
    new WindowDrag(this);
    buildColumn();
    wireHeader();
    wireResponse();
    wireInput();
    wireToolbar();
    followSession();
    refresh();
    WindowBackground::addEdge(this);
}

// From the top: the transcript (expanded) or the header and the answer area, then the input with
// its toolbar.
void FloatingChatView::buildColumn() {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(areaSpacing);
    applyMargins();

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
}

// The areas' round corners are made for a panel that lets the desktop through. An opaque panel
// is a square frame with an edge: areas that met it would leave the wedges of their corners
// against it, so there they keep the same space from every side.
void FloatingChatView::applyMargins() {
    const QMargins margins = WindowBackground::isSeeThrough(this)
                                 ? QMargins(0, topPadding, trailingPadding, 0)
                                 : QMargins(opaqueMargin, opaqueMargin, opaqueMargin, opaqueMargin);
    if (layout()->contentsMargins() != margins)
        layout()->setContentsMargins(margins);
}

void FloatingChatView::wireHeader() {
    m_header->onSelectTurn = [this](int index) { m_session->selectTurn(index); };
    m_header->onRemoveAttachment = [this](const QUuid& id) { m_session->removeAttachment(id); };
}

void FloatingChatView::wireResponse() {
    m_response->onToggleFeedback = [this](bool like) { m_session->toggleFeedback(like); };
}

void FloatingChatView::wireInput() {
    m_input->onClose = [this] {
        if (onClose)
            onClose();
    };
    connect(m_input, &FloatingChatInputView::inputTextChanged, m_session,
            &ChatSession::setInputText);
    m_input->editor()->installEventFilter(this);
}

void FloatingChatView::wireToolbar() {
    m_toolbar->onFastModeChange = [this](bool on) { m_session->setFastMode(on); };
    m_toolbar->onSelectModel = [this](const QString& name) { m_session->selectModel(name); };
    m_toolbar->onAttach = [this] { showAttachPanel(); };
    m_toolbar->onHistory = [this] {
        if (onToggleHistory)
            onToggleHistory();
    };
    m_toolbar->onNewChat = [this] { m_session->startNewChat(); };
    m_toolbar->onToggleExpanded = [this] {
        if (onToggleExpanded)
            onToggleExpanded();
    };
    m_toolbar->onSend = [this] { m_session->sendMessage(); };
    m_toolbar->onStop = [this] { m_session->stopStreaming(); };
}

void FloatingChatView::followSession() {
    connect(m_session, &ChatSession::changed, this, &FloatingChatView::refresh);
    connect(m_session, &ChatSession::streamingResponseGrew, this,
            &FloatingChatView::showGrowingAnswer);
    connect(m_session, &ChatSession::inputTextChanged, this, [this](const QString& text) {
        m_input->setInputText(text);
        m_toolbar->setInputText(text);
    });
}

void FloatingChatView::setExpanded(bool expanded) {
    if (expanded == m_isExpanded)
        return;
    m_isExpanded = expanded;
    refresh();
}

bool FloatingChatView::isInputFocused() const {
    return m_input->isInputFocused();
}

void FloatingChatView::showAttachPanel() {
    auto* dialog = new QFileDialog(window(), QStringLiteral("Select files to attach"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(QStringLiteral(
        "Images and documents (*.png *.jpg *.jpeg *.gif *.webp *.heic *.pdf *.txt)"));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Attach"));
    const QPointer<ChatSession> session(m_session);
    connect(dialog, &QFileDialog::filesSelected, this, [session](const QStringList& paths) {
        if (session)
            session->attachFiles(paths);
    });
    // Not modal: the chat stays usable while the picker is open.
    dialog->show();
}

bool FloatingChatView::pasteAttachmentsFromClipboard() {
    if (m_readingClipboard)
        return true;
    m_readingClipboard = true;
    // The reading belongs to this view: it ends unanswered when the view goes.
    ClipboardReader::read(
        this, clipboardTimeoutMs, maxClipboardBytes,
        [this](std::unique_ptr<QMimeData> copy) {
            m_readingClipboard = false;
            pasteFrom(copy.get());
        },
        clipboardClock);
    return true;
}

void FloatingChatView::pasteFrom(const QMimeData* data) {
    if (!data) {
        Log::line(QStringLiteral("📋 The clipboard did not answer in time; nothing was pasted"));
        return;
    }
    // Its files are read off the main thread; only a copy without attachments pastes its text.
    const std::optional<QString> text =
        data->hasText() ? std::optional<QString>(data->text()) : std::nullopt;
    AttachmentReader::fromMimeData(
        data, this, [this, text](const QList<ChatAttachment>& attachments) {
            if (!attachments.isEmpty()) {
                m_session->addAttachments(attachments);
                Log::line(QStringLiteral("📎 %1 attachment(s) pasted from clipboard")
                              .arg(attachments.size()));
                return;
            }
            if (text)
                m_input->editor()->insertPlainText(*text);
        });
}

void FloatingChatView::refresh() {
    const ChatSession& chat = *m_session;
    const bool hasHeaderContent = !chat.sessionContexts().isEmpty() || !chat.messages().isEmpty() ||
                                  !chat.pendingAttachments().isEmpty();
    const bool hasResponse = !chat.streamingResponse().isEmpty() ||
                             !chat.lastCompletedResponse().isEmpty() || chat.isThinking() ||
                             chat.errorMessage().has_value();

    // The state first: what the expanded view holds when it comes on screen is where it starts,
    // not a change to follow.
    if (m_isExpanded)
        m_expanded->setState(chat.messages(), chat.isThinking(), chat.streamingResponse(),
                             chat.currentActivity());
    m_expandedCard->setVisible(m_isExpanded);
    m_headerArea->setVisible(!m_isExpanded && hasHeaderContent);
    m_header->setState(chat.sessionContexts(), chat.messages(), chat.pendingAttachments(),
                       chat.activeMessageIndex());
    m_responseCard->setVisible(!m_isExpanded && hasResponse);
    const QRectF visible = ScreenPoints::mainScreenVisibleFrame().value_or(QRectF());
    m_response->setMaxStreamingHeight(visible.isEmpty() ? 400 : int(visible.height() * 0.6));
    m_response->setState({chat.streamingResponse(), chat.lastCompletedResponse(), chat.isThinking(),
                          chat.errorMessage(), chat.currentActivity(), chat.activeMessageIndex(),
                          chat.messages(), chat.isStreaming()});
    m_toolbar->setFastMode(chat.fastMode());
    m_toolbar->setSelectedMode(chat.selectedMode());
    m_toolbar->setInputText(chat.inputText());
    m_toolbar->setStreaming(chat.isStreaming());
    m_toolbar->setExpanded(m_isExpanded);
    m_toolbar->refresh();
    reportHeight();
}

// A growing answer touches only the views that show it.
void FloatingChatView::showGrowingAnswer(const QString& chunk) {
    if (m_isExpanded)
        m_expanded->setStreamingResponse(m_session->streamingResponse());
    else
        m_response->appendStreamingResponse(chunk);
}

void FloatingChatView::reportHeight() {
    QLayout* column = layout();
    const int width = this->width() > 0 ? this->width() : int(ChatPanelPlacement::panelWidth);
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

// A window that gains or loses its alpha channel tells its widgets as a change of look does.
void FloatingChatView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange)
        applyMargins();
    QWidget::changeEvent(event);
}

void FloatingChatView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applyMargins();
    m_session->appear();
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

bool FloatingChatView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_input->editor() && event->type() == QEvent::KeyPress)
        return handleKeyDown(static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

// The chat's shortcuts, read afresh at every key so a changed setting takes effect at once.
// Returns true when the key was taken.
bool FloatingChatView::handleKeyDown(QKeyEvent* event) {
    // A key that types text goes to the input, even where older settings hold it as a shortcut.
    if (!isInputFocused() || KeyShortcut::typesText(*event))
        return false;
    const std::optional<KeyShortcut> pressed = KeyShortcut::fromKeyEvent(*event);
    if (!pressed)
        return false;
    if (*pressed == KeyShortcut::chatSend()) {
        // While an answer streams the shortcut starts nothing: a second request would
        // interleave its chunks with the running one.
        if (!m_session->isStreaming())
            m_session->sendMessage();
        return true;
    }
    if (*pressed == KeyShortcut::newChat()) {
        m_session->startNewChat();
        return true;
    }
    if (pressed->keyCode == pasteKeyCode && pressed->modifiers == commandModifier)
        return pasteAttachmentsFromClipboard();
    return false;
}
