#pragma once

#include "settings/integrations/MCPType.h"
#include "settings/integrations/SettingsItem.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class CustomSegmentedPicker;
class TextField;
class InlineAddServerView;
class QHBoxLayout;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class PlainButton;
class ThemedLabel;
class UnifiedServerRow;
class WebSocketManager;

// The integrations pane: hosted integrations ("Built-in", fetched from the local server ten at a
// time, searched there, extended with "Load More") and the user's own MCP servers ("Custom",
// kept current by the link and filtered here by the search text). "Add" swaps the lists for the
// add-server form. The lists themselves belong to the link and outlive the pane; the pane keeps
// only its search text, which list shows and whether the form is open. Paging goes through the
// link, which knows which page arrived last.
class MCPSettingsContentView : public QWidget {
    Q_OBJECT
public:
    using MCPType = ::MCPType;
    using SettingsItem = ::SettingsItem;

    static constexpr int pageSize = 10;
    static constexpr int defaultSearchDelayMs = 500;

    explicit MCPSettingsContentView(WebSocketManager* wsManager, QWidget* parent = nullptr);

    QString searchText() const;
    void setSearchText(const QString& text);
    MCPType selectedType() const { return m_selectedType; }
    void setSelectedType(MCPType type);
    bool isAddingServer() const { return m_isAddingServer; }
    void setAddingServer(bool adding);
    void setSearchDelay(int ms) { m_searchTimer.setInterval(ms); }

    // The rows of the shown list, in the link's order.
    QList<SettingsItem> filteredItems() const;
    static bool serverMatchesSearch(const MCPServer& server, const QString& searchText);

    void fetchIntegrations();
    void loadMore();
    void retry();

    // Which block the list area shows.
    enum class ListState { loading, error, rows, empty };
    ListState listState() const;
    // "Load More (N remaining)", or empty while the button is hidden.
    QString loadMoreText() const;

    // Parts, for tests and pictures.
    QLineEdit* searchField() const;
    PlainButton* addButton() const { return m_addButton; }
    PlainButton* backButton() const { return m_backButton; }
    PlainButton* loadMoreButton() const { return m_loadMore; }
    InlineAddServerView* addServerView() const { return m_addServer; }
    QList<UnifiedServerRow*> rows() const;
    QString title() const;
    QString errorText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleSearch();
    void onTypeChange();
    void refreshList();
    QWidget* buildAdding();
    QWidget* buildBrowsing();
    QVBoxLayout* buildBrowsingHeader(QWidget* page);
    QHBoxLayout* buildSearchRow(QWidget* page);
    QWidget* buildList();
    QWidget* buildLoadingBlock(QWidget* content);
    QWidget* buildErrorBlock(QWidget* content);
    QWidget* buildEmptyBlock(QWidget* content);
    PlainButton* buildLoadMoreButton(QWidget* content);

    QPointer<WebSocketManager> m_ws;
    MCPType m_selectedType = MCPType::builtin;
    bool m_isAddingServer = false;
    QTimer m_searchTimer;

    QStackedWidget* m_states;
    QWidget* m_browsing;
    QWidget* m_adding;
    ThemedLabel* m_title;
    CustomSegmentedPicker* m_typePicker;
    TextField* m_search;
    PlainButton* m_addButton;
    QScrollArea* m_scroll;
    QWidget* m_loadingBlock;
    QWidget* m_errorBlock;
    ThemedLabel* m_errorText;
    QWidget* m_rowsBlock;
    QVBoxLayout* m_rowsLayout;
    QWidget* m_emptyBlock;
    PlainButton* m_loadMore;
    PlainButton* m_backButton = nullptr;
    InlineAddServerView* m_addServer = nullptr;
    QHash<QString, UnifiedServerRow*> m_rows;
};
