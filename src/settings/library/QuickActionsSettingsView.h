#pragma once

#include "models/QuickAction.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class PlainButton;
class QHBoxLayout;
class QStackedLayout;
class QVBoxLayout;
class QuickActionFormView;
class QuickActionRow;
class WebSocketManager;

// The custom quick-actions settings pane: lists the actions the local server keeps (the same list
// the quick-actions menu shows), deletes one after a confirmation in its row and opens the add/edit
// form in place of the list. It changes no list itself: the server's answers, applied by the
// connection, update what it shows.
class QuickActionsSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit QuickActionsSettingsView(WebSocketManager* wsManager, QWidget* parent = nullptr);

    // Asks the server for the actions (while connected) and for the first page of hosted
    // integrations; runs each time the pane is shown.
    void onAppear();
    // Asks the server to delete the action (while connected); the row goes when it confirms.
    void deleteAction(const QuickAction& action);

    // The form's three ways in and out.
    void showAddForm();
    void editAction(const QuickAction& action);
    void dismissForm();

    bool isFormShown() const;
    std::optional<QuickAction> editingAction() const { return m_editingAction; }

    // The parts, for tests and the gallery.
    QuickActionFormView* form() const;
    PlainButton* addButton() const { return m_addButton; }
    QList<QuickActionRow*> rows() const;
    bool showsEmptyState() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QVBoxLayout* buildHeader();
    void buildListBranch();
    QHBoxLayout* buildAddRow();
    QWidget* buildRowsList();
    QWidget* buildEmptyState();
    void refreshRows();
    void showBranch(QWidget* branch);

    QPointer<WebSocketManager> m_wsManager;
    std::optional<QuickAction> m_editingAction;

    QStackedLayout* m_content = nullptr;
    QWidget* m_listBranch = nullptr;
    PlainButton* m_addButton = nullptr;
    QWidget* m_scroll = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QWidget* m_emptyState = nullptr;
    QHash<QString, QuickActionRow*> m_rows;
    QPointer<QuickActionFormView> m_form;
};
