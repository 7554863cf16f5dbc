#include "settings/library/MemoriesSettingsView.h"

#include "server/WebSocketManager.h"

#include "settings/library/EditMemorySheet.h"
#include "settings/library/EmptyMemoriesView.h"
#include "settings/library/MemoryRowView.h"
#include "settings/library/ReplyWait.h"
#include "settings/library/TextCase.h"
#include "theme/BusyIndicator.h"
#include "theme/CustomMenu.h"
#include "theme/FieldFrame.h"
#include "theme/LineDivider.h"
#include "theme/PlainButton.h"
#include "theme/RoundedCard.h"
#include "theme/ScrollArea.h"
#include "theme/SymbolLabel.h"
#include "theme/Theme.h"
#include "theme/ThemedLabel.h"
#include "theme/ThemedLineEdit.h"
#include "theme/ThemedTextEdit.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

MemoriesSettingsView::MemoriesSettingsView(WebSocketManager* wsManager, QWidget* parent)
    : QWidget(parent), m_wsManager(wsManager) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(16);

    // Header.
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(
        new ThemedLabel(tr("AI Memories"), Theme::title(24), [] { return Theme::foreground(); }));
    header->addWidget(new ThemedLabel(tr("Information the AI remembers about you."),
                                      Theme::font(12), [] { return Theme::foreground(0.6); }));
    root->addLayout(header);

    // Add section: the text, its category and the add button.
    auto* add = new QVBoxLayout;
    add->setContentsMargins(2, 2, 2, 2);
    add->setSpacing(10);
    auto* field = new FieldFrame;
    field->setLook([] {
        return FieldFrame::Look{.fill = Theme::fieldTint(0.3),
                                .outline = Theme::hairline(0.5),
                                .outlineWidth = 1,
                                .radius = Theme::radius() * 0.5};
    });
    field->setFixedHeight(70);
    field->setPadding(8, 8);
    m_addField = new ThemedTextEdit(Theme::font(13));
    m_addField->setPlaceholderText(tr("Add something simple the AI should remember about you..."));
    m_addField->setPlaceholderOpacity(0.36);
    field->row()->addWidget(m_addField);
    add->addWidget(field);

    auto* addRow = new QHBoxLayout;
    m_categoryPicker = new CustomMenu;
    m_categoryPicker->setOptions(categoryLabels());
    m_categoryPicker->setSelectedOption(TextCase::capitalized(m_newMemoryCategory));
    m_categoryPicker->setFontSize(13);
    m_categoryPicker->setHorizontalPadding(12);
    m_categoryPicker->setVerticalPadding(6);
    m_categoryPicker->setIconSize(10);
    m_categoryPicker->setBackgroundColor(std::nullopt);
    m_categoryPicker->setBorderRadius(std::nullopt);
    m_categoryPicker->setShowBorder(true);
    m_categoryPicker->setFixedWidth(130);
    connect(m_categoryPicker, &CustomMenu::selectedOptionChanged, this,
            [this](const QString& label) { m_newMemoryCategory = label.toLower(); });
    addRow->addWidget(m_categoryPicker);
    addRow->addStretch(1);
    m_addButton = new PlainButton(tr("Add Memory"));
    m_addButton->setTextFont(Theme::font(13));
    m_addButton->setSymbol(QStringLiteral("plus"), 12);
    m_addButton->setPadding(14, 7);
    m_addButton->setSpinnerSize(16);
    m_addButton->setLook([](const PlainButton&) {
        return PlainButton::Look{.fill = Theme::accent(),
                                 .content = Theme::background(),
                                 .radius = Theme::radius() * 0.5};
    });
    connect(m_addButton, &QAbstractButton::clicked, this, &MemoriesSettingsView::addMemory);
    addRow->addWidget(m_addButton);
    add->addLayout(addRow);
    root->addLayout(add);

    // Divider, with 4 points above and below.
    auto* dividerBox = new QWidget;
    auto* dividerLayout = new QVBoxLayout(dividerBox);
    dividerLayout->setContentsMargins(0, 4, 0, 4);
    dividerLayout->addWidget(new LineDivider(0.12));
    root->addWidget(dividerBox);

    // Search bar.
    auto* search = new FieldFrame;
    search->setPadding(12, 8);
    search->row()->addWidget(new SymbolLabel(QStringLiteral("magnifyingglass"), 13,
                                             [] { return Theme::foreground(0.6); }));
    m_search = new ThemedLineEdit(Theme::font(13), tr("Search memories..."));
    search->row()->addWidget(m_search, 1);
    root->addWidget(search);

    // What went wrong with the last list.
    m_error = new ThemedLabel(QString(), Theme::font(12),
                              [] { return Theme::signal(Theme::Signal::red); });
    m_error->setWordWrap(true);
    m_error->hide();
    root->addWidget(m_error);

    // Content: the spinner, the empty state or the list.
    m_content = new QStackedLayout;
    m_spinnerPage = new QWidget;
    auto* spinnerLayout = new QVBoxLayout(m_spinnerPage);
    m_spinner = new BusyIndicator(24);
    m_spinner->setColor([] { return Theme::foreground(0.7); });
    spinnerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_content->addWidget(m_spinnerPage);
    m_empty = new EmptyMemoriesView;
    m_empty->onAdd = [this] { m_addField->setFocus(Qt::OtherFocusReason); };
    m_content->addWidget(m_empty);
    auto* scroll = new ScrollArea;
    auto* rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(8);
    m_rowsLayout->addStretch(1);
    scroll->setWidget(rows);
    m_listPage = scroll;
    m_content->addWidget(m_listPage);
    root->addLayout(m_content, 1);

    // Clear all, only while there are memories.
    m_clearRow = new QWidget;
    auto* clearLayout = new QHBoxLayout(m_clearRow);
    clearLayout->setContentsMargins(0, 0, 0, 0);
    clearLayout->addStretch(1);
    m_clearButton = new PlainButton(tr("Clear All Memories"));
    m_clearButton->setTextFont(Theme::font(11));
    m_clearButton->setLook([](const PlainButton&) {
        return PlainButton::Look{.content = Theme::signal(Theme::Signal::red, 0.8)};
    });
    connect(m_clearButton, &QAbstractButton::clicked, this,
            &MemoriesSettingsView::clearAllMemories);
    clearLayout->addWidget(m_clearButton);
    root->addWidget(m_clearRow);

    connect(m_addField, &QPlainTextEdit::textChanged, this,
            &MemoriesSettingsView::refreshAddButton);
    connect(m_search, &QLineEdit::textChanged, this, &MemoriesSettingsView::rebuildRows);

    m_listWait = new ReplyWait(wsManager, this);
    m_listWait->onLost = [this](bool dropped) { listLost(dropped); };
    m_addWait = new ReplyWait(wsManager, this);
    m_addWait->onLost = [this](bool dropped) { addLost(dropped); };
    m_clearWait = new ReplyWait(wsManager, this);
    m_clearWait->onLost = [this](bool dropped) { clearLost(dropped); };
    if (m_wsManager) {
        // Deletes show no wait of their own, but their replies can no longer come either.
        connect(m_wsManager, &WebSocketManager::isConnectedChanged, this, [this](bool connected) {
            if (!connected && m_wsManager)
                m_wsManager->memoryDeleteCallback.failAll();
        });
    }
    refresh();
}

QStringList MemoriesSettingsView::categoryLabels() {
    QStringList labels;
    for (const QString& value : EditMemorySheet::categories())
        labels.append(TextCase::capitalized(value));
    return labels;
}

QList<Memory> MemoriesSettingsView::filteredMemories() const {
    const QString query = m_search->text();
    if (query.isEmpty())
        return m_memories;
    QList<Memory> found;
    for (const Memory& memory : m_memories) {
        if (memory.content.contains(query, Qt::CaseInsensitive))
            found.append(memory);
    }
    return found;
}

QList<MemoryRowView*> MemoriesSettingsView::rows() const {
    QList<MemoryRowView*> rows;
    for (int i = 0; i < m_rowsLayout->count(); ++i) {
        if (auto* row = qobject_cast<MemoryRowView*>(m_rowsLayout->itemAt(i)->widget()))
            rows.append(row);
    }
    return rows;
}

MemoriesSettingsView::Content MemoriesSettingsView::content() const {
    if (m_content->currentWidget() == m_spinnerPage)
        return Content::loading;
    return m_content->currentWidget() == m_empty ? Content::empty : Content::list;
}

void MemoriesSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        loadMemories();
}

// ---- Operations ----------------------------------------------------------------------------

void MemoriesSettingsView::loadMemories() {
    m_isLoading = true;
    if (!m_wsManager || !m_wsManager->isConnected()) {
        m_isLoading = false;
        refresh();
        return;
    }
    refresh();
    if (m_listInFlight) {
        // Asked again before the answer: ask once more when it comes, so the list shown is never
        // older than the last change.
        m_reloadWanted = true;
        return;
    }
    m_listInFlight = true;
    m_listWait->start();
    const QPointer<MemoriesSettingsView> self(this);
    m_wsManager->memoryListCallback = [self](const std::optional<QList<Memory>>& memories) {
        if (self)
            self->listArrived(memories);
    };
    m_wsManager->send(ListMemoriesRequest{.limit = listLimit, .offset = 0},
                      ListMemoriesRequest::messageType);
}

void MemoriesSettingsView::listArrived(const std::optional<QList<Memory>>& memories) {
    m_listWait->stop();
    m_listInFlight = false;
    if (memories) {
        m_memories = *memories;
        m_loadError.clear();
    } else {
        m_loadError = tr("The memories could not be loaded: the server sent a list this version "
                         "cannot read.");
    }
    if (m_reloadWanted) {
        // Asked once the reply has been handled: the connection empties the slot after it.
        m_reloadWanted = false;
        QTimer::singleShot(0, this, &MemoriesSettingsView::loadMemories);
        return;
    }
    m_isLoading = false;
    refresh();
}

// The list request went unanswered. After a drop its reply cannot come; after the deadline a late
// reply is still taken as the list.
void MemoriesSettingsView::listLost(bool dropped) {
    m_listInFlight = false;
    m_reloadWanted = false;
    m_isLoading = false;
    if (dropped) {
        if (m_wsManager)
            m_wsManager->memoryListCallback = nullptr;
    } else {
        m_loadError = tr("The memories could not be loaded: the server did not answer.");
    }
    refresh();
}

void MemoriesSettingsView::addLost(bool dropped) {
    m_isSavingNew = false;
    if (dropped && m_wsManager)
        m_wsManager->memoryAddCallback = nullptr;
    refreshAddButton();
}

void MemoriesSettingsView::clearLost(bool dropped) {
    m_isClearing = false;
    if (dropped && m_wsManager)
        m_wsManager->memoryClearCallback = nullptr;
    refresh();
}

void MemoriesSettingsView::addMemory() {
    const QString content = m_addField->toPlainText();
    if (content.isEmpty() || m_isSavingNew)
        return;
    m_isSavingNew = true;
    const QString category = m_newMemoryCategory;
    if (!m_wsManager || !m_wsManager->isConnected()) {
        m_isSavingNew = false;
        refreshAddButton();
        return;
    }
    refreshAddButton();
    m_addWait->start();
    const QPointer<MemoriesSettingsView> self(this);
    m_wsManager->memoryAddCallback = [self, content](bool success) {
        if (!self)
            return;
        self->m_addWait->stop();
        self->m_isSavingNew = false;
        if (success) {
            // A reply after the deadline leaves alone what the user has typed since.
            if (self->m_addField->toPlainText() == content)
                self->m_addField->clear();
            self->loadMemories();
        }
        self->refreshAddButton();
    };
    m_wsManager->send(AddMemoryRequest{.content = content,
                                       .category = category,
                                       .importance = newMemoryImportance},
                      AddMemoryRequest::messageType);
}

void MemoriesSettingsView::deleteMemory(const Memory& memory) {
    if (!m_wsManager || !m_wsManager->isConnected())
        return;
    // The reply about this memory, and no other, removes it.
    const QPointer<MemoriesSettingsView> self(this);
    const QString id = memory.id;
    m_wsManager->memoryDeleteCallback.set(id, [self, id](bool success) {
        if (!self || !success)
            return;
        self->m_memories.removeIf([&](const Memory& m) { return m.id == id; });
        self->refresh();
    });
    m_wsManager->send(DeleteMemoryRequest{.id = id}, DeleteMemoryRequest::messageType);
}

void MemoriesSettingsView::clearAllMemories() {
    if (!m_wsManager || !m_wsManager->isConnected() || m_isClearing)
        return;
    m_isClearing = true;
    refresh();
    m_clearWait->start();
    const QPointer<MemoriesSettingsView> self(this);
    m_wsManager->memoryClearCallback = [self](bool success) {
        if (!self)
            return;
        self->m_clearWait->stop();
        self->m_isClearing = false;
        if (success)
            self->m_memories.clear();
        self->refresh();
    };
    m_wsManager->send(ClearMemoriesRequest{}, ClearMemoriesRequest::messageType);
}

void MemoriesSettingsView::editMemory(const Memory& memory) {
    if (m_sheet)
        m_sheet->close();
    const QPointer<MemoriesSettingsView> self(this);
    auto* sheet = new EditMemorySheet(
        m_wsManager, memory,
        [self] {
            if (self)
                self->loadMemories();
        },
        this);
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    m_sheet = sheet;
    sheet->open();
}

// ---- Presentation --------------------------------------------------------------------------

void MemoriesSettingsView::refresh() {
    m_error->setText(m_loadError);
    m_error->setVisible(!m_loadError.isEmpty());
    m_clearRow->setVisible(!m_memories.isEmpty());
    m_clearButton->setEnabled(!m_isClearing);
    refreshAddButton();
    rebuildRows();
}

void MemoriesSettingsView::refreshAddButton() {
    m_addButton->setBusy(m_isSavingNew);
    m_addButton->setEnabled(!m_addField->toPlainText().isEmpty() && !m_isSavingNew);
}

void MemoriesSettingsView::rebuildRows() {
    while (m_rowsLayout->count() > 1) {
        QLayoutItem* item = m_rowsLayout->takeAt(0);
        if (QWidget* row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    const QList<Memory> shown = filteredMemories();
    int index = 0;
    for (const Memory& memory : shown) {
        auto* row = new MemoryRowView(memory);
        const QPointer<MemoriesSettingsView> self(this);
        row->onEdit = [self, memory] {
            if (self)
                self->editMemory(memory);
        };
        row->onDelete = [self, memory] {
            if (self)
                self->deleteMemory(memory);
        };
        m_rowsLayout->insertWidget(index++, row);
    }
    if (m_isLoading)
        m_content->setCurrentWidget(m_spinnerPage);
    else if (shown.isEmpty())
        m_content->setCurrentWidget(m_empty);
    else
        m_content->setCurrentWidget(m_listPage);
}

EditMemorySheet* MemoriesSettingsView::editSheet() const {
    return m_sheet;
}
