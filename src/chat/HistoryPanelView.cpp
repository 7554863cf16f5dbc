#include "chat/HistoryPanelView.h"

#include "chat/HistoryRowView.h"
#include "server/WebSocketManager.h"
#include "theme/BusyIndicator.h"
#include "theme/PlainButton.h"
#include "theme/ScrollArea.h"
#include "theme/SymbolButton.h"
#include "theme/SymbolLabel.h"
#include "theme/TextField.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"
#include "theme/ThemedLabel.h"
#include "theme/WindowBackground.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr qreal secondaryOpacity = 0.6;
// The rows' and the search field's distance from the panel's sides.
constexpr int listSides = 12;

// A line of secondary text at `opacity`, centred and wrapped.
ThemedLabel* makeLabel(const QString& text, const QFont& font, qreal opacity, QWidget* parent) {
    auto* label = new ThemedLabel(
        text, font, [opacity] { return Theme::secondaryText(opacity); }, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWrapping();
    return label;
}

SymbolLabel* symbol(const QString& name, qreal size, qreal opacity) {
    return new SymbolLabel(name, size, [opacity] { return Theme::secondarySymbol(opacity); });
}

} // namespace

HistoryPanelView::HistoryPanelView(WebSocketManager* wsManager, QWidget* parent)
    : QWidget(parent), m_wsManager(wsManager) {
    // Text that sets no font of its own.
    setFont(ThemeManager::font(13));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(buildHeader());
    column->addLayout(buildSearchField());
    column->addWidget(buildPages(), 1);

    if (m_wsManager) {
        connect(m_wsManager, &WebSocketManager::conversationsChanged, this, [this] {
            rebuildRows();
            updateContent();
        });
        connect(m_wsManager, &WebSocketManager::currentConversationIdChanged, this,
                &HistoryPanelView::updateSelection);
    }
    applyThemeMetrics();
    rebuildRows();
    updateContent();
    WindowBackground::addEdge(this);
}

// "New Chat" at the leading end, the close button at the trailing end.
QWidget* HistoryPanelView::buildHeader() {
    m_header = new QWidget(this);
    auto* header = new QHBoxLayout(m_header);
    header->setSpacing(6);
    m_newChatButton = new PlainButton(QStringLiteral("New Chat"), m_header);
    m_newChatButton->setTextFont(ThemeManager::font(15, QFont::Medium));
    m_newChatButton->setSymbol(QStringLiteral("plus"), 11);
    m_newChatButton->setLook([](const PlainButton&) {
        return PlainButton::Look{.fill = Theme::accent(),
                                 .content = Theme::onAccent(),
                                 .radius = Theme::controlRadius()};
    });
    m_newChatButton->setCursor(Qt::PointingHandCursor);
    connect(m_newChatButton, &QAbstractButton::clicked, this, [this] {
        if (onNewConversation)
            onNewConversation();
    });
    auto* close = new SymbolButton(QStringLiteral("xmark"), m_header);
    close->setSymbolSize(15);
    close->setSquareSize(23);
    close->setHoverHighlight(false);
    close->setCursor(Qt::PointingHandCursor);
    close->setToolTip(QStringLiteral("Close"));
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });
    m_closeButton = close;
    header->addWidget(m_newChatButton);
    header->addStretch(1);
    header->addWidget(close);
    return m_header;
}

// A magnifying glass and the field, lined up with the rows under it.
QLayout* HistoryPanelView::buildSearchField() {
    auto* field =
        new TextField(ThemeManager::font(14), QStringLiteral("Search conversations..."), this);
    field->setPadding(12, 8);
    field->row()->insertWidget(0, symbol(QStringLiteral("magnifyingglass"), 14, secondaryOpacity));
    m_searchField = field->lineEdit();
    connect(m_searchField, &QLineEdit::textChanged, this, [this] {
        rebuildRows();
        updateContent();
    });
    auto* row = new QHBoxLayout;
    row->setContentsMargins(listSides, 0, listSides, 0);
    row->addWidget(field);
    return row;
}

// Loading, no conversations, no results, and the list.
QWidget* HistoryPanelView::buildPages() {
    m_pages = new QStackedWidget(this);
    m_loadingPage = makeLoadingPage();
    m_emptyPage = makeEmptyPage();
    m_noResultsPage = makeNoResultsPage();
    m_listPage = makeListPage();
    for (QWidget* page : {m_loadingPage, m_emptyPage, m_noResultsPage, m_listPage})
        m_pages->addWidget(page);
    return m_pages;
}

QWidget* HistoryPanelView::makeLoadingPage() {
    auto* page = new QWidget;
    auto* stack = new QVBoxLayout(page);
    stack->setSpacing(16);
    stack->addStretch(1);
    auto* spinner = new BusyIndicator(20, page);
    spinner->setColor([] { return Theme::secondarySymbol(secondaryOpacity); });
    stack->addWidget(spinner, 0, Qt::AlignHCenter);
    stack->addWidget(makeLabel(QStringLiteral("Loading conversations..."), ThemeManager::font(14),
                               secondaryOpacity, page));
    stack->addStretch(1);
    return page;
}

QWidget* HistoryPanelView::makeEmptyPage() {
    auto* page = new QWidget;
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(32, 32, 32, 32);
    stack->setSpacing(16);
    stack->addStretch(1);
    stack->addWidget(symbol(QStringLiteral("clock.arrow.circlepath"), 48, secondaryOpacity * 0.5),
                     0, Qt::AlignHCenter);
    stack->addWidget(makeLabel(QStringLiteral("No conversations yet"),
                               ThemeManager::font(16, QFont::Medium), secondaryOpacity, page));
    stack->addWidget(makeLabel(QStringLiteral("Start chatting to see your history here"),
                               ThemeManager::font(13), secondaryOpacity * 0.7, page));
    stack->addStretch(1);
    return page;
}

QWidget* HistoryPanelView::makeNoResultsPage() {
    auto* page = new QWidget;
    auto* stack = new QVBoxLayout(page);
    stack->setSpacing(16);
    stack->addStretch(1);
    stack->addWidget(symbol(QStringLiteral("magnifyingglass"), 32, secondaryOpacity * 0.5), 0,
                     Qt::AlignHCenter);
    m_noResultsLabel = makeLabel(QString(), ThemeManager::font(14), secondaryOpacity, page);
    stack->addWidget(m_noResultsLabel);
    stack->addStretch(1);
    return page;
}

QWidget* HistoryPanelView::makeListPage() {
    auto* scroll = new ScrollArea;
    auto* list = new QWidget;
    m_rowsLayout = new QVBoxLayout(list);
    m_rowsLayout->setContentsMargins(listSides, 8, listSides, 8);
    m_rowsLayout->setSpacing(4);
    m_rowsLayout->addStretch(1);
    scroll->setWidget(list);
    list->setAutoFillBackground(false);
    return scroll;
}

void HistoryPanelView::applyThemeMetrics() {
    const qreal r = Theme::radius();
    const qreal control = Theme::controlRadius();
    const int sides = qRound(control + 10);
    const int ends = qRound(r / 5 + 16);
    m_header->layout()->setContentsMargins(sides, ends, sides, ends);
    m_newChatButton->setPadding(control + 10, r / 5 + 6);
    m_closeButton->setColor(Theme::accentSymbol());
}

void HistoryPanelView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange)
        applyThemeMetrics();
    QWidget::changeEvent(event);
}

QString HistoryPanelView::searchText() const {
    return m_searchField->text();
}

void HistoryPanelView::setSearchText(const QString& text) {
    m_searchField->setText(text);
}

QAbstractButton* HistoryPanelView::newChatButton() const {
    return m_newChatButton;
}

QAbstractButton* HistoryPanelView::closeButton() const {
    return m_closeButton;
}

QString HistoryPanelView::noResultsText() const {
    return QStringLiteral("No results for \"%1\"").arg(searchText());
}

QList<Conversation> HistoryPanelView::filter(const QList<Conversation>& conversations,
                                             const QString& searchText) {
    if (searchText.isEmpty())
        return conversations;
    QList<Conversation> kept;
    for (const Conversation& conversation : conversations) {
        const QString title = conversation.title.value_or(QStringLiteral("Untitled"));
        if (title.contains(searchText, Qt::CaseInsensitive))
            kept.append(conversation);
    }
    return kept;
}

QList<Conversation> HistoryPanelView::filteredConversations() const {
    return filter(m_wsManager ? m_wsManager->conversations() : QList<Conversation>{}, searchText());
}

HistoryPanelView::Content HistoryPanelView::content() const {
    if (m_isLoading)
        return Content::loading;
    if (!m_wsManager || m_wsManager->conversations().isEmpty())
        return Content::empty;
    if (!filteredConversations().isEmpty())
        return Content::list;
    return Content::noResults;
}

void HistoryPanelView::loadConversations() {
    setLoading(true);
    if (m_wsManager) {
        if (m_wsManager->isConnected())
            m_wsManager->send(ListConversationsRequest{.limit = 50, .offset = 0},
                              ListConversationsRequest::messageType);
        // The list itself arrives through the manager's published conversations.
        const QPointer<HistoryPanelView> self(this);
        m_wsManager->onConversationsLoaded = [self](const QList<Conversation>&) {
            if (self)
                self->setLoading(false);
        };
    }
    QTimer::singleShot(loadingTimeoutMs, this, [this] { setLoading(false); });
}

void HistoryPanelView::deleteConversation(const QString& conversationId) {
    if (m_wsManager && m_wsManager->isConnected())
        m_wsManager->send(DeleteConversationRequest{.conversationId = conversationId},
                          DeleteConversationRequest::messageType);
}

void HistoryPanelView::setLoading(bool loading) {
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    updateContent();
}

void HistoryPanelView::rebuildRows() {
    for (HistoryRowView* row : std::as_const(m_rows)) {
        m_rowsLayout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    QWidget* list = m_rowsLayout->parentWidget();
    const QList<Conversation> conversations = filteredConversations();
    for (const Conversation& conversation : conversations) {
        auto* row = new HistoryRowView(conversation, list);
        row->onSelect = [this, conversation] {
            if (onSelectConversation)
                onSelectConversation(conversation);
        };
        row->onDelete = [this, id = conversation.id] { deleteConversation(id); };
        // Before the stretch that keeps the rows at the top.
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
        m_rows.append(row);
    }
    updateSelection();
}

void HistoryPanelView::updateSelection() {
    const std::optional<QString> current =
        m_wsManager ? m_wsManager->currentConversationId() : std::nullopt;
    for (HistoryRowView* row : std::as_const(m_rows))
        row->setSelected(current && *current == row->conversation().id);
}

void HistoryPanelView::updateContent() {
    m_noResultsLabel->setText(noResultsText());
    switch (content()) {
    case Content::loading:
        m_pages->setCurrentWidget(m_loadingPage);
        break;
    case Content::empty:
        m_pages->setCurrentWidget(m_emptyPage);
        break;
    case Content::list:
        m_pages->setCurrentWidget(m_listPage);
        break;
    case Content::noResults:
        m_pages->setCurrentWidget(m_noResultsPage);
        break;
    }
}

void HistoryPanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Every showing asks for the latest list, and what the user types next goes into the search.
    if (!event->spontaneous()) {
        loadConversations();
        m_searchField->setFocus(Qt::ActiveWindowFocusReason);
    }
}

void HistoryPanelView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    WindowBackground::paint(p, this, QRectF(rect()), Theme::radius(), ThemeManager::shared());
}
