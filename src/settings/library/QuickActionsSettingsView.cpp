#include "settings/library/QuickActionsSettingsView.h"

#include "server/WebSocketManager.h"
#include "settings/library/BranchTransition.h"
#include "settings/library/QuickActionFormView.h"
#include "settings/library/QuickActionRow.h"
#include "theme/PlainButton.h"
#include "theme/ScrollArea.h"
#include "theme/SymbolLabel.h"
#include "theme/Theme.h"
#include "theme/ThemedLabel.h"

#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

QuickActionsSettingsView::QuickActionsSettingsView(WebSocketManager* wsManager, QWidget* parent)
    : QWidget(parent), m_wsManager(wsManager) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(24);
    root->addLayout(buildHeader());
    m_content = new QStackedLayout;
    buildListBranch();
    root->addLayout(m_content, 1);

    if (m_wsManager)
        connect(m_wsManager, &WebSocketManager::customQuickActionsChanged, this,
                &QuickActionsSettingsView::refreshRows);
    refreshRows();
}

QVBoxLayout* QuickActionsSettingsView::buildHeader() {
    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    header->addWidget(
        new ThemedLabel(tr("Quick Actions"), Theme::title(24), [] { return Theme::foreground(); }));
    auto* subtitle = new ThemedLabel(tr("Create custom AI actions that appear in your quick "
                                        "actions menu. Each action has a name and a prompt "
                                        "template."),
                                     Theme::font(13), [] { return Theme::foreground(0.6); });
    subtitle->setWordWrap(true);
    header->addWidget(subtitle);
    header->addSpacing(8);
    return header;
}

void QuickActionsSettingsView::buildListBranch() {
    m_listBranch = new QWidget;
    auto* list = new QVBoxLayout(m_listBranch);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(16);
    list->addLayout(buildAddRow());
    list->addWidget(buildRowsList(), 1);
    // The empty state sits under the "Add Action" button and has no button of its own.
    list->addWidget(buildEmptyState());
    list->addStretch(0);
    m_content->addWidget(m_listBranch);
}

QHBoxLayout* QuickActionsSettingsView::buildAddRow() {
    auto* addRow = new QHBoxLayout;
    addRow->addStretch(1);
    m_addButton = new PlainButton(tr("Add Action"));
    m_addButton->setTextFont(Theme::font(12, QFont::DemiBold));
    m_addButton->setSymbol(QStringLiteral("plus"), 12);
    m_addButton->setPadding(12, 8);
    m_addButton->setLook([](const PlainButton&) {
        return PlainButton::Look{.fill = Theme::accent(),
                                 .content = Theme::onAccent(),
                                 .radius = Theme::controlRadius()};
    });
    connect(m_addButton, &QAbstractButton::clicked, this, &QuickActionsSettingsView::showAddForm);
    addRow->addWidget(m_addButton);
    return addRow;
}

QWidget* QuickActionsSettingsView::buildRowsList() {
    auto* scroll = new ScrollArea;
    m_rowsLayout = scroll->contentLayout();
    m_rowsLayout->setSpacing(12);
    m_rowsLayout->addStretch(1);
    m_scroll = scroll;
    return m_scroll;
}

QWidget* QuickActionsSettingsView::buildEmptyState() {
    m_emptyState = new QWidget;
    auto* empty = new QVBoxLayout(m_emptyState);
    empty->setContentsMargins(0, 60, 0, 60);
    empty->setSpacing(16);
    auto* symbol =
        new SymbolLabel(QStringLiteral("bolt.circle"), 48, [] { return Theme::foreground(0.3); });
    empty->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* title = new ThemedLabel(tr("No Quick Actions Yet"), Theme::font(16, QFont::DemiBold),
                                  [] { return Theme::foreground(0.6); });
    empty->addWidget(title, 0, Qt::AlignHCenter);
    auto* detail = new ThemedLabel(tr("Create custom AI actions with predefined prompts"),
                                   Theme::font(13), [] { return Theme::foreground(0.42); });
    detail->setAlignment(Qt::AlignCenter);
    detail->setWordWrap(true);
    empty->addWidget(detail);
    return m_emptyState;
}

QList<QuickActionRow*> QuickActionsSettingsView::rows() const {
    QList<QuickActionRow*> rows;
    for (int i = 0; i < m_rowsLayout->count(); ++i) {
        if (auto* row = qobject_cast<QuickActionRow*>(m_rowsLayout->itemAt(i)->widget()))
            rows.append(row);
    }
    return rows;
}

bool QuickActionsSettingsView::showsEmptyState() const {
    return !m_emptyState->isHidden();
}

void QuickActionsSettingsView::refreshRows() {
    const QList<QuickAction> actions =
        m_wsManager ? m_wsManager->customQuickActions() : QList<QuickAction>();

    // Rows are kept by the action's id, so a row keeps its state while its action stays.
    QHash<QString, QuickActionRow*> kept;
    for (const QuickAction& action : actions) {
        if (kept.contains(action.id))
            continue;
        QuickActionRow* row = m_rows.take(action.id);
        if (row) {
            row->setAction(action);
        } else {
            row = new QuickActionRow(action);
            const QString id = action.id;
            row->onEdit = [this, id] {
                if (QuickActionRow* edited = m_rows.value(id))
                    editAction(edited->action());
            };
            row->onDelete = [this, id] {
                if (QuickActionRow* deleted = m_rows.value(id))
                    deleteAction(deleted->action());
            };
        }
        kept.insert(action.id, row);
    }
    for (QuickActionRow* gone : std::as_const(m_rows))
        gone->deleteLater();
    m_rows = kept;

    // Lay the rows out in list order, above the closing stretch.
    QSet<QString> placed;
    int index = 0;
    for (const QuickAction& action : actions) {
        if (placed.contains(action.id))
            continue;
        placed.insert(action.id);
        QuickActionRow* row = m_rows.value(action.id);
        m_rowsLayout->removeWidget(row);
        m_rowsLayout->insertWidget(index++, row);
    }
    m_scroll->setVisible(!actions.isEmpty());
    m_emptyState->setVisible(actions.isEmpty());
}

void QuickActionsSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        onAppear();
}

void QuickActionsSettingsView::onAppear() {
    if (!m_wsManager)
        return;
    if (m_wsManager->isConnected())
        m_wsManager->send(ListQuickActionsRequest{}, ListQuickActionsRequest::messageType);
    // Does nothing while disconnected; otherwise refreshes what the form offers as chips.
    m_wsManager->listComposioIntegrations(10, 0);
}

void QuickActionsSettingsView::deleteAction(const QuickAction& action) {
    if (!m_wsManager || !m_wsManager->isConnected())
        return;
    m_wsManager->send(DeleteQuickActionRequest{.actionId = action.id},
                      DeleteQuickActionRequest::messageType);
}

void QuickActionsSettingsView::showAddForm() {
    m_editingAction.reset();
    showBranch(nullptr);
}

void QuickActionsSettingsView::editAction(const QuickAction& action) {
    m_editingAction = action;
    showBranch(nullptr);
}

void QuickActionsSettingsView::dismissForm() {
    m_editingAction.reset();
    showBranch(m_listBranch);
}

// Shows the list, or (branch null) a new form for the current state.
void QuickActionsSettingsView::showBranch(QWidget* branch) {
    if (m_form) {
        m_content->removeWidget(m_form);
        m_form->deleteLater();
        m_form = nullptr;
    }
    if (!branch) {
        m_form = new QuickActionFormView(m_wsManager, m_editingAction, [this] { dismissForm(); });
        m_content->addWidget(m_form);
        branch = m_form;
    }
    m_content->setCurrentWidget(branch);
    BranchTransition::play(branch);
}

bool QuickActionsSettingsView::isFormShown() const {
    return m_form != nullptr;
}

QuickActionFormView* QuickActionsSettingsView::form() const {
    return m_form;
}
