#include "settings/integrations/MCPSettingsContentView.h"

#include "server/WebSocketManager.h"
#include "settings/integrations/InlineAddServerView.h"
#include "settings/integrations/UnifiedServerRow.h"
#include "theme/BusyIndicator.h"
#include "theme/CustomSegmentedPicker.h"
#include "theme/PlainButton.h"
#include "theme/ScrollArea.h"
#include "theme/SymbolLabel.h"
#include "theme/TextField.h"
#include "theme/Theme.h"
#include "theme/ThemedLabel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QString protocolDocumentation = QStringLiteral("https://modelcontextprotocol.io");

QString introText() {
    return QStringLiteral(
               "<p style=\"line-height:125%\">MCP servers / Integrations expose data sources or "
               "tools to get the Agent through a standardized interface - essentially acting like "
               "plugins for Tovix. Add a custom server, or use the presets from over 500+ "
               "integrations to get started with popular servers. <a href=\"%1\">Learn "
               "more.</a></p>")
        .arg(protocolDocumentation);
}

} // namespace

MCPSettingsContentView::MCPSettingsContentView(WebSocketManager* wsManager, QWidget* parent)
    : QWidget(parent), m_ws(wsManager) {
    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(defaultSearchDelayMs);
    connect(&m_searchTimer, &QTimer::timeout, this, [this] { fetchIntegrations(); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_states = new QStackedWidget(this);
    column->addWidget(m_states);
    m_browsing = buildBrowsing();
    m_adding = buildAdding();
    m_states->addWidget(m_browsing);
    m_states->addWidget(m_adding);

    if (m_ws) {
        for (auto signal :
             {&WebSocketManager::mcpServersChanged, &WebSocketManager::composioIntegrationsChanged})
            connect(m_ws, signal, this, &MCPSettingsContentView::refreshList);
        connect(m_ws, &WebSocketManager::isLoadingComposioChanged, this,
                &MCPSettingsContentView::refreshList);
        connect(m_ws, &WebSocketManager::composioErrorChanged, this,
                &MCPSettingsContentView::refreshList);
        connect(m_ws, &WebSocketManager::hasMoreComposioIntegrationsChanged, this,
                &MCPSettingsContentView::refreshList);
        connect(m_ws, &WebSocketManager::totalComposioIntegrationsChanged, this,
                &MCPSettingsContentView::refreshList);
    }
    refreshList();
}

QWidget* MCPSettingsContentView::buildAdding() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    m_backButton = PlainButton::round(
        QStringLiteral("arrow.left"), 32, 14,
        [](const PlainButton&) {
            return PlainButton::Look{.fill = Theme::foreground(0.1),
                                     .content = Theme::foreground()};
        },
        tr("Back"), page);
    connect(m_backButton, &QAbstractButton::clicked, this, [this] { setAddingServer(false); });
    header->addWidget(m_backButton);
    header->addWidget(ThemedLabel::compact(
        QStringLiteral("Add MCP Server"), Theme::title(20), [] { return Theme::foreground(); },
        page));
    header->addStretch(1);
    column->addLayout(header);
    column->addStretch(1);
    return page;
}

QWidget* MCPSettingsContentView::buildBrowsing() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addLayout(buildBrowsingHeader(page));
    column->addLayout(buildSearchRow(page));
    m_scroll = new ScrollArea(page);
    // Takes whatever height the pane has left, however long its content is.
    m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    m_scroll->setWidget(buildList());
    column->addWidget(m_scroll, 1);
    return page;
}

QVBoxLayout* MCPSettingsContentView::buildBrowsingHeader(QWidget* page) {
    auto* header = new QVBoxLayout;
    header->setSpacing(12);
    header->setContentsMargins(0, 0, 0, 8);
    m_title = ThemedLabel::compact(
        QString(), Theme::title(24), [] { return Theme::foreground(); }, page);
    header->addWidget(m_title);
    auto* intro = ThemedLabel::compact(
        introText(), Theme::font(13), [] { return Theme::foreground(0.6); }, page);
    intro->setRichText(true);
    intro->setWrapping();
    header->addWidget(intro);
    m_typePicker = new CustomSegmentedPicker(page);
    QVariantList types;
    for (MCPType type : allMCPTypes())
        types.append(toString(type));
    m_typePicker->setItems(types);
    m_typePicker->setSelection(toString(m_selectedType));
    m_typePicker->setFixedWidth(200);
    header->addSpacing(4);
    header->addWidget(m_typePicker);
    connect(m_typePicker, &CustomSegmentedPicker::selectionChanged, this,
            [this](const QVariant& item) {
                if (const std::optional<MCPType> type = mcpTypeFromString(item.toString()))
                    setSelectedType(*type);
            });
    return header;
}

QHBoxLayout* MCPSettingsContentView::buildSearchRow(QWidget* page) {
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(12);
    m_search = new TextField(Theme::font(13), QString(), page);
    m_search->setPadding(12, 8);
    m_search->setPlaceholder(QStringLiteral("Search MCP Servers"));
    m_search->row()->insertWidget(0, new SymbolLabel(
                                         QStringLiteral("magnifyingglass"), 12,
                                         [] { return Theme::foreground(0.6); }, m_search));
    connect(m_search->lineEdit(), &QLineEdit::textChanged, this,
            &MCPSettingsContentView::scheduleSearch);
    searchRow->addWidget(m_search, 1);
    m_addButton = new PlainButton(QStringLiteral("Add"), page);
    m_addButton->setTextFont(Theme::font(12, QFont::Medium));
    m_addButton->setSymbol(QStringLiteral("plus"), 11);
    m_addButton->setPadding(14, 8);
    m_addButton->setLook([](const PlainButton&) {
        return PlainButton::Look{.content = Theme::foreground(),
                                 .outline = Theme::hairline(),
                                 .outlineWidth = 0.5,
                                 .radius = Theme::controlRadius()};
    });
    // Match the search field's height so that the row lines up.
    m_addButton->setFixedHeight(m_search->sizeHint().height());
    connect(m_addButton, &QAbstractButton::clicked, this, [this] { setAddingServer(true); });
    searchRow->addWidget(m_addButton);
    return searchRow;
}

QWidget* MCPSettingsContentView::buildList() {
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 20);
    list->setSpacing(12);
    list->addWidget(buildLoadingBlock(content));
    list->addWidget(buildErrorBlock(content));
    m_rowsBlock = new QWidget(content);
    m_rowsLayout = new QVBoxLayout(m_rowsBlock);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(12);
    list->addWidget(m_rowsBlock);
    list->addWidget(buildEmptyBlock(content));
    list->addWidget(buildLoadMoreButton(content));
    list->addStretch(1);
    return content;
}

QWidget* MCPSettingsContentView::buildLoadingBlock(QWidget* content) {
    m_loadingBlock = new QWidget(content);
    auto* loading = new QHBoxLayout(m_loadingBlock);
    loading->setContentsMargins(0, 40, 0, 40);
    loading->addStretch(1);
    loading->addWidget(new BusyIndicator(14, m_loadingBlock));
    loading->addWidget(ThemedLabel::compact(
        QStringLiteral("Loading integrations..."), Theme::font(13),
        [] { return Theme::foreground(0.6); }, m_loadingBlock));
    loading->addStretch(1);
    return m_loadingBlock;
}

QWidget* MCPSettingsContentView::buildErrorBlock(QWidget* content) {
    m_errorBlock = new QWidget(content);
    m_errorBlock->setMinimumHeight(100);
    auto* error = new QVBoxLayout(m_errorBlock);
    error->setSpacing(12);
    error->addWidget(new SymbolLabel(
                         QStringLiteral("exclamationmark.triangle"), 24,
                         [] { return Theme::signalText(Theme::Signal::orange); }, m_errorBlock),
                     0, Qt::AlignHCenter);
    m_errorText = ThemedLabel::compact(
        QString(), Theme::font(13), [] { return Theme::foreground(0.6); }, m_errorBlock);
    m_errorText->setWrapping();
    m_errorText->setAlignment(Qt::AlignHCenter);
    error->addWidget(m_errorText);
    auto* retryButton = new QPushButton(QStringLiteral("Retry"), m_errorBlock);
    connect(retryButton, &QPushButton::clicked, this, &MCPSettingsContentView::retry);
    error->addWidget(retryButton, 0, Qt::AlignHCenter);
    return m_errorBlock;
}

QWidget* MCPSettingsContentView::buildEmptyBlock(QWidget* content) {
    m_emptyBlock = new QWidget(content);
    auto* empty = new QVBoxLayout(m_emptyBlock);
    empty->setContentsMargins(0, 60, 0, 60);
    empty->setSpacing(12);
    empty->addWidget(new SymbolLabel(
                         QStringLiteral("puzzlepiece.extension"), 40,
                         [] { return Theme::foreground(0.18); }, m_emptyBlock),
                     0, Qt::AlignHCenter);
    empty->addWidget(ThemedLabel::compact(
                         QStringLiteral("No Integrations Found"), Theme::font(15),
                         [] { return Theme::foreground(0.6); }, m_emptyBlock),
                     0, Qt::AlignHCenter);
    auto* hint = ThemedLabel::compact(
        QStringLiteral("Search for another toolkit or add a custom MCP server"), Theme::font(13),
        [] { return Theme::foreground(0.6); }, m_emptyBlock);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setWrapping();
    empty->addWidget(hint);
    return m_emptyBlock;
}

PlainButton* MCPSettingsContentView::buildLoadMoreButton(QWidget* content) {
    m_loadMore = new PlainButton({}, content);
    m_loadMore->setTextFont(Theme::font(12, QFont::Medium));
    m_loadMore->setPadding(12, 12);
    m_loadMore->setSpinnerSize(12);
    m_loadMore->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_loadMore->setLook([](const PlainButton&) {
        return PlainButton::Look{
            .fill = Theme::accent(), .content = Theme::onAccent(), .radius = 5};
    });
    connect(m_loadMore, &QAbstractButton::clicked, this, &MCPSettingsContentView::loadMore);
    return m_loadMore;
}

QString MCPSettingsContentView::searchText() const {
    return m_search->lineEdit()->text();
}

void MCPSettingsContentView::setSearchText(const QString& text) {
    m_search->lineEdit()->setText(text);
}

QLineEdit* MCPSettingsContentView::searchField() const {
    return m_search->lineEdit();
}

void MCPSettingsContentView::setSelectedType(MCPType type) {
    m_typePicker->setSelection(toString(type));
    if (type == m_selectedType)
        return;
    m_selectedType = type;
    onTypeChange();
    refreshList();
}

void MCPSettingsContentView::setAddingServer(bool adding) {
    if (adding == m_isAddingServer)
        return;
    m_isAddingServer = adding;
    if (adding) {
        // A fresh, empty form each time.
        m_addServer = new InlineAddServerView(m_ws, m_adding);
        m_addServer->setFinish(this, [this] {
            setSelectedType(MCPType::custom);
            setAddingServer(false);
        });
        auto* layout = static_cast<QVBoxLayout*>(m_adding->layout());
        layout->insertWidget(1, m_addServer);
        m_states->setCurrentWidget(m_adding);
    } else {
        m_states->setCurrentWidget(m_browsing);
        if (m_addServer) {
            m_addServer->hide();
            m_addServer->deleteLater();
            m_addServer = nullptr;
        }
    }
}

void MCPSettingsContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    if (m_ws && m_ws->isConnected())
        m_ws->send(ListMCPServersRequest{}, ListMCPServersRequest::messageType);
    fetchIntegrations();
}

void MCPSettingsContentView::fetchIntegrations() {
    if (!m_ws)
        return;
    const QString search = searchText();
    m_ws->listComposioIntegrations(pageSize, 0,
                                   search.isEmpty() ? std::nullopt : std::optional(search));
}

void MCPSettingsContentView::scheduleSearch() {
    m_searchTimer.start();
    refreshList();
}

void MCPSettingsContentView::loadMore() {
    if (m_ws)
        m_ws->loadMoreComposioIntegrations();
}

void MCPSettingsContentView::retry() {
    fetchIntegrations();
}

void MCPSettingsContentView::onTypeChange() {
    if (m_selectedType == MCPType::custom && m_ws && m_ws->isConnected())
        m_ws->send(ListMCPServersRequest{}, ListMCPServersRequest::messageType);
}

bool MCPSettingsContentView::serverMatchesSearch(const MCPServer& server,
                                                 const QString& searchText) {
    if (searchText.isEmpty())
        return true;
    if (server.name.contains(searchText, Qt::CaseInsensitive))
        return true;
    if (server.command)
        return server.command->contains(searchText, Qt::CaseInsensitive);
    if (server.url)
        return server.url->contains(searchText, Qt::CaseInsensitive);
    return false;
}

// One row per id. Of items that share one, the first stands for them all, also under a search:
// the link updates the first server of an id and appends a page's integrations only under ids not
// listed yet.
QList<SettingsItem> MCPSettingsContentView::filteredItems() const {
    QList<SettingsItem> items;
    if (!m_ws)
        return items;
    QSet<QString> seen;
    const auto firstOfItsId = [&](const QString& id) {
        const bool first = !seen.contains(id);
        seen.insert(id);
        return first;
    };
    if (m_selectedType == MCPType::custom) {
        const QString search = searchText();
        for (const MCPServer& server : m_ws->mcpServers()) {
            if (firstOfItsId(server.id) && serverMatchesSearch(server, search))
                items.append(SettingsItem::custom(server));
        }
    } else {
        for (const ComposioIntegration& integration : m_ws->composioIntegrations()) {
            if (firstOfItsId(integration.id))
                items.append(SettingsItem::preset(integration));
        }
    }
    return items;
}

MCPSettingsContentView::ListState MCPSettingsContentView::listState() const {
    if (m_ws && m_ws->isLoadingComposio() && m_ws->mcpServers().isEmpty() &&
        m_ws->composioIntegrations().isEmpty())
        return ListState::loading;
    if (m_ws && m_ws->composioError())
        return ListState::error;
    return filteredItems().isEmpty() ? ListState::empty : ListState::rows;
}

QString MCPSettingsContentView::loadMoreText() const {
    return m_loadMore->isVisibleTo(this) ? m_loadMore->text() : QString();
}

QString MCPSettingsContentView::title() const {
    return m_title->text();
}

QString MCPSettingsContentView::errorText() const {
    return m_errorBlock->isVisibleTo(this) ? m_errorText->text() : QString();
}

QList<UnifiedServerRow*> MCPSettingsContentView::rows() const {
    QList<UnifiedServerRow*> rows;
    for (int i = 0; i < m_rowsLayout->count(); ++i) {
        if (auto* row = qobject_cast<UnifiedServerRow*>(m_rowsLayout->itemAt(i)->widget()))
            rows.append(row);
    }
    return rows;
}

void MCPSettingsContentView::refreshList() {
    m_title->setText(m_selectedType == MCPType::builtin ? QStringLiteral("Built-in Integrations")
                                                        : QStringLiteral("Custom MCP Servers"));
    m_scroll->setVerticalScrollBarPolicy(
        m_selectedType == MCPType::custom ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const ListState state = listState();
    m_loadingBlock->setVisible(state == ListState::loading);
    m_errorBlock->setVisible(state == ListState::error);
    if (state == ListState::error && m_ws)
        m_errorText->setText(m_ws->composioError().value_or(QString()));
    m_rowsBlock->setVisible(state == ListState::rows);
    m_emptyBlock->setVisible(state == ListState::empty);

    // Rows are kept by identity, so a row under the pointer keeps its state across updates.
    const QList<SettingsItem> items =
        state == ListState::rows ? filteredItems() : QList<SettingsItem>();
    QHash<QString, UnifiedServerRow*> kept;
    while (QLayoutItem* item = m_rowsLayout->takeAt(0))
        delete item;
    for (const SettingsItem& item : items) {
        UnifiedServerRow* row = m_rows.take(item.id());
        if (row)
            row->setItem(item);
        else
            row = new UnifiedServerRow(item, m_ws, m_rowsBlock);
        kept.insert(item.id(), row);
        m_rowsLayout->addWidget(row);
        // At once, not when the layout gets round to it.
        row->setVisible(true);
    }
    for (UnifiedServerRow* gone : std::as_const(m_rows))
        gone->deleteLater();
    m_rows = kept;

    const bool moreButton = state == ListState::rows && m_selectedType == MCPType::builtin &&
                            m_ws && m_ws->hasMoreComposioIntegrations();
    m_loadMore->setVisible(moreButton);
    if (m_ws) {
        const qint64 remaining =
            m_ws->totalComposioIntegrations() - m_ws->composioIntegrations().size();
        m_loadMore->setText(QStringLiteral("Load More (%1 remaining)").arg(remaining));
        m_loadMore->setBusy(m_ws->isLoadingComposio());
        // One page at a time: a second press would ask for the same page again.
        m_loadMore->setEnabled(!m_ws->isLoadingComposio());
    }
}
