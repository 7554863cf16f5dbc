#pragma once

#include "server/WireRecords.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class HistoryRowView;
class PlainButton;
class QAbstractButton;
class QLayout;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;
class SymbolButton;
class ThemedLabel;
class WebSocketManager;

// The content of the conversation-history panel: a "New Chat" button and a close button, a search
// field, and the past conversations the server keeps, each with a delete button. Asks the server
// for the list every time it is shown and shows a loading state until the answer comes (at most
// a few seconds); filters by title on the device as the user types. Picking a row, "New Chat" and
// the close button go to the owner through callbacks.
class HistoryPanelView : public QWidget {
    Q_OBJECT
public:
    enum class Content { loading, empty, list, noResults };
    Q_ENUM(Content)

    // `wsManager` may be null (or go away): the panel then sends nothing and lists nothing.
    explicit HistoryPanelView(WebSocketManager* wsManager, QWidget* parent = nullptr);

    std::function<void(const Conversation&)> onSelectConversation;
    std::function<void()> onNewConversation;
    std::function<void()> onClose;

    // How long the loading state lasts at most after each showing.
    int loadingTimeoutMs = 3000;

    QString searchText() const;
    void setSearchText(const QString& text);
    bool isLoading() const { return m_isLoading; }
    Content content() const;

    // The conversations whose title contains the search text, ignoring case; a conversation
    // without a title is searched as "Untitled". All of them for an empty search.
    static QList<Conversation> filter(const QList<Conversation>& conversations,
                                      const QString& searchText);
    QList<Conversation> filteredConversations() const;

    // Asks the server for the latest conversations and shows the loading state until they come.
    void loadConversations();
    // Asks the server to delete a conversation; its row goes when the server confirms.
    void deleteConversation(const QString& conversationId);

    QList<HistoryRowView*> rows() const { return m_rows; }
    QAbstractButton* newChatButton() const;
    QAbstractButton* closeButton() const;
    QLineEdit* searchField() const { return m_searchField; }
    QString noResultsText() const;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setLoading(bool loading);
    void rebuildRows();
    void updateSelection();
    void updateContent();
    void applyThemeMetrics();
    QWidget* buildHeader();
    QLayout* buildSearchField();
    QWidget* buildPages();
    QWidget* makeLoadingPage();
    QWidget* makeEmptyPage();
    QWidget* makeNoResultsPage();
    QWidget* makeListPage();

    QPointer<WebSocketManager> m_wsManager;
    bool m_isLoading = true;
    QWidget* m_header = nullptr;
    PlainButton* m_newChatButton = nullptr;
    SymbolButton* m_closeButton = nullptr;
    QLineEdit* m_searchField = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_loadingPage = nullptr;
    QWidget* m_emptyPage = nullptr;
    QWidget* m_noResultsPage = nullptr;
    ThemedLabel* m_noResultsLabel = nullptr;
    QWidget* m_listPage = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<HistoryRowView*> m_rows;
};
