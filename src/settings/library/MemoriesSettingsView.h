#pragma once

#include "server/Memory.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class CustomMenu;
class EditMemorySheet;
class EmptyMemoriesView;
class MemoryRowView;
class FieldFrame;
class PlainButton;
class ReplyWait;
class QStackedLayout;
class QVBoxLayout;
class ThemedLabel;
class ThemedLineEdit;
class ThemedTextEdit;
class WebSocketManager;

// The memories settings pane: the memories the local server keeps about the user, which the user
// can filter by their text, add (with a category), edit in a sheet, delete one by one or clear.
// The pane holds a copy of the last list it received; until one comes, or while the last load
// failed, the list is unknown and the pane does not call it empty. A load is asked for also while
// an earlier one waits; the connection keeps one list request in flight and tells which one a
// reply answers (see ReplyQueue), and the pane shows only its last request's own list. When none
// comes, the pane says so, and a list that came before shows under that error, never as the
// answer. Add and clear replies carry no request id, so
// the pane keeps at most one of each of those waiting. No request waits for ever: a wait ends when
// the connection drops or its reply deadline passes, and a list that could not be sent says so at
// once. A list lost with the connection is asked for again once the connection is back.
class MemoriesSettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 listLimit = 100;
    static constexpr qint64 newMemoryImportance = 5;

    explicit MemoriesSettingsView(WebSocketManager* wsManager, QWidget* parent = nullptr);

    // The category labels of the add picker, in order; the stored value is the label lower-cased.
    static QStringList categoryLabels();

    QList<Memory> memories() const { return m_memories; }
    // The memories whose text holds the search text, ignoring case; all while it is empty.
    QList<Memory> filteredMemories() const;
    bool isLoading() const { return m_isLoading; }
    bool isSavingNew() const { return m_isSavingNew; }
    bool isClearing() const { return m_isClearing; }
    QString newMemoryCategory() const { return m_newMemoryCategory; }
    // What went wrong with the last list, shown above the content; empty when nothing did.
    QString loadError() const { return m_loadError; }

    // The pane's operations.
    void loadMemories();
    void addMemory();
    void deleteMemory(const Memory& memory);
    void clearAllMemories();
    // Opens the edit sheet for the memory.
    void editMemory(const Memory& memory);

    // The parts, for tests and the gallery.
    ThemedTextEdit* addField() const { return m_addField; }
    CustomMenu* categoryPicker() const { return m_categoryPicker; }
    PlainButton* addButton() const { return m_addButton; }
    ThemedLineEdit* searchField() const { return m_search; }
    PlainButton* clearButton() const { return m_clearButton; }
    EmptyMemoriesView* emptyState() const { return m_empty; }
    QList<MemoryRowView*> rows() const;
    EditMemorySheet* editSheet() const;
    // Which content shows: the spinner, the empty state, the list, or nothing while the list is
    // unknown.
    enum class Content { loading, empty, list, unknown };
    Content content() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QVBoxLayout* buildHeader();
    QVBoxLayout* buildAddSection();
    FieldFrame* buildAddField();
    CustomMenu* buildCategoryPicker();
    PlainButton* buildAddButton();
    QWidget* buildDivider();
    FieldFrame* buildSearchBar();
    ThemedLabel* buildErrorLabel();
    QStackedLayout* buildContent();
    QWidget* buildSpinnerPage();
    QWidget* buildListPage();
    QWidget* buildClearRow();

    void sendListRequest();
    void listArrived(const std::optional<QList<Memory>>& memories, quint64 request);
    void takeList(const std::optional<QList<Memory>>& memories);
    void endLoading(const QString& error);
    void listLost(bool dropped);
    void connectionChanged(bool connected);
    void addLost(bool dropped);
    void clearLost(bool dropped);
    void refresh();
    void rebuildRows();
    void refreshAddButton();

    QPointer<WebSocketManager> m_wsManager;
    QList<Memory> m_memories;
    bool m_isLoading = false;
    bool m_isSavingNew = false;
    bool m_isClearing = false;
    // The number the connection gave the last list request, 0 when it could not be sent: only
    // its reply is shown.
    quint64 m_lastListRequest = 0;
    // A list has arrived, and it is what the pane shows.
    bool m_listKnown = false;
    // A load could not go out or was lost with the connection: it goes out once the connection is
    // back.
    bool m_reloadOnConnect = false;
    QString m_newMemoryCategory = QStringLiteral("general");
    QString m_loadError;
    // The last list request waits for its reply: not answered, not given up, not dropped.
    bool m_awaitingList = false;
    ReplyWait* m_addWait = nullptr;
    ReplyWait* m_clearWait = nullptr;

    ThemedTextEdit* m_addField = nullptr;
    CustomMenu* m_categoryPicker = nullptr;
    PlainButton* m_addButton = nullptr;
    ThemedLineEdit* m_search = nullptr;
    ThemedLabel* m_error = nullptr;
    QStackedLayout* m_content = nullptr;
    QWidget* m_spinnerPage = nullptr;
    EmptyMemoriesView* m_empty = nullptr;
    QWidget* m_unknownPage = nullptr;
    QWidget* m_listPage = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QWidget* m_clearRow = nullptr;
    PlainButton* m_clearButton = nullptr;
    QPointer<EditMemorySheet> m_sheet;
};
