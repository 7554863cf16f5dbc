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
#include <QVBoxLayout>

#include <utility>

namespace {

QString notConnectedError() {
    return MemoriesSettingsView::tr(
        "The memories could not be loaded: the server is not connected.");
}

} // namespace

MemoriesSettingsView::MemoriesSettingsView(WebSocketManager* wsManager, QWidget* parent)
    : QWidget(parent), m_wsManager(wsManager) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(16);
    root->addLayout(buildHeader());
    root->addLayout(buildAddSection());
    root->addWidget(buildDivider());
    root->addWidget(buildSearchBar());
    root->addWidget(buildErrorLabel());
    root->addLayout(buildContent(), 1);
    root->addWidget(buildClearRow());

    connect(m_addField, &QPlainTextEdit::textChanged, this,
            &MemoriesSettingsView::refreshAddButton);
    connect(m_search, &QLineEdit::textChanged, this, &MemoriesSettingsView::rebuildRows);

    m_addWait = new ReplyWait(wsManager, this);
    m_addWait->onLost = [this](bool dropped) { addLost(dropped); };
    m_clearWait = new ReplyWait(wsManager, this);
    m_clearWait->onLost = [this](bool dropped) { clearLost(dropped); };
    if (m_wsManager) {
        const QPointer<MemoriesSettingsView> self(this);
        m_wsManager->memoryListCallback = [self](const std::optional<QList<Memory>>& memories,
                                                 quint64 request) {
            if (self)
                self->listArrived(memories, request);
        };
        m_wsManager->memoryListGivenUp = [self](quint64 request) {
            if (self && self->m_awaitingList && request == self->m_lastListRequest) {
                self->m_awaitingList = false;
                self->listLost(false);
            }
        };
        connect(m_wsManager, &WebSocketManager::isConnectedChanged, this,
                &MemoriesSettingsView::connectionChanged);
    }
    refresh();
}

QVBoxLayout* MemoriesSettingsView::buildHeader() {
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(
        new ThemedLabel(tr("AI Memories"), Theme::title(24), [] { return Theme::foreground(); }));
    header->addWidget(new ThemedLabel(tr("Information the AI remembers about you."),
                                      Theme::font(12), [] { return Theme::foreground(0.6); }));
    return header;
}

// The text of a new memory, its category and the add button.
QVBoxLayout* MemoriesSettingsView::buildAddSection() {
    auto* add = new QVBoxLayout;
    add->setContentsMargins(2, 2, 2, 2);
    add->setSpacing(10);
    add->addWidget(buildAddField());
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(buildCategoryPicker());
    addRow->addStretch(1);
    addRow->addWidget(buildAddButton());
    add->addLayout(addRow);
    return add;
}

FieldFrame* MemoriesSettingsView::buildAddField() {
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
    return field;
}

CustomMenu* MemoriesSettingsView::buildCategoryPicker() {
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
    return m_categoryPicker;
}

PlainButton* MemoriesSettingsView::buildAddButton() {
    m_addButton = new PlainButton(tr("Add Memory"));
    m_addButton->setTextFont(Theme::font(13));
    m_addButton->setSymbol(QStringLiteral("plus"), 12);
    m_addButton->setPadding(14, 7);
    m_addButton->setSpinnerSize(16);
    m_addButton->setLook([](const PlainButton&) {
        return PlainButton::Look{
            .fill = Theme::accent(), .content = Theme::onAccent(), .radius = Theme::radius() * 0.5};
    });
    connect(m_addButton, &QAbstractButton::clicked, this, &MemoriesSettingsView::addMemory);
    return m_addButton;
}

QWidget* MemoriesSettingsView::buildDivider() {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(new LineDivider(0.12));
    return box;
}

FieldFrame* MemoriesSettingsView::buildSearchBar() {
    auto* search = new FieldFrame;
    search->setPadding(12, 8);
    search->row()->addWidget(new SymbolLabel(QStringLiteral("magnifyingglass"), 13,
                                             [] { return Theme::foreground(0.6); }));
    m_search = new ThemedLineEdit(Theme::font(13), tr("Search memories..."));
    search->row()->addWidget(m_search, 1);
    return search;
}

ThemedLabel* MemoriesSettingsView::buildErrorLabel() {
    m_error = new ThemedLabel(QString(), Theme::font(12),
                              [] { return Theme::signal(Theme::Signal::red); });
    m_error->setWordWrap(true);
    m_error->hide();
    return m_error;
}

// One page at a time: the spinner, the empty state or the list.
QStackedLayout* MemoriesSettingsView::buildContent() {
    m_content = new QStackedLayout;
    m_content->addWidget(buildSpinnerPage());
    m_empty = new EmptyMemoriesView;
    m_empty->onAdd = [this] { m_addField->setFocus(Qt::OtherFocusReason); };
    m_content->addWidget(m_empty);
    m_content->addWidget(buildListPage());
    // While the list is unknown only the error line above speaks.
    m_unknownPage = new QWidget;
    m_content->addWidget(m_unknownPage);
    return m_content;
}

QWidget* MemoriesSettingsView::buildSpinnerPage() {
    m_spinnerPage = new QWidget;
    auto* layout = new QVBoxLayout(m_spinnerPage);
    auto* spinner = new BusyIndicator(24);
    spinner->setColor([] { return Theme::foreground(0.7); });
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    return m_spinnerPage;
}

QWidget* MemoriesSettingsView::buildListPage() {
    auto* scroll = new ScrollArea;
    m_rowsLayout = scroll->contentLayout();
    m_rowsLayout->setSpacing(8);
    m_rowsLayout->addStretch(1);
    m_listPage = scroll;
    return m_listPage;
}

// Shown only while there are memories.
QWidget* MemoriesSettingsView::buildClearRow() {
    m_clearRow = new QWidget;
    auto* layout = new QHBoxLayout(m_clearRow);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    m_clearButton = new PlainButton(tr("Clear All Memories"));
    m_clearButton->setTextFont(Theme::font(11));
    m_clearButton->setLook([](const PlainButton&) {
        return PlainButton::Look{.content = Theme::signal(Theme::Signal::red, 0.8)};
    });
    connect(m_clearButton, &QAbstractButton::clicked, this,
            &MemoriesSettingsView::clearAllMemories);
    layout->addWidget(m_clearButton);
    return m_clearRow;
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
    const QWidget* current = m_content->currentWidget();
    if (current == m_spinnerPage)
        return Content::loading;
    if (current == m_empty)
        return Content::empty;
    return current == m_unknownPage ? Content::unknown : Content::list;
}

void MemoriesSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        loadMemories();
}

void MemoriesSettingsView::loadMemories() {
    if (!m_wsManager || !m_wsManager->isConnected()) {
        m_reloadOnConnect = true;
        endLoading(notConnectedError());
        return;
    }
    m_isLoading = true;
    refresh();
    sendListRequest();
}

// Goes out once the list request in flight has its reply (see ReplyQueue): the list shown is never
// older than the last change, and an earlier request's reply is not taken for this one's.
void MemoriesSettingsView::sendListRequest() {
    m_reloadOnConnect = false;
    QString failure;
    const quint64 request = m_wsManager->listMemories(listLimit, 0, &failure);
    m_lastListRequest = request;
    if (request == 0) {
        // Nothing went out, so nothing will come; an earlier request's list is no answer to it.
        m_awaitingList = false;
        endLoading(tr("The memories could not be loaded: %1").arg(failure));
        return;
    }
    m_awaitingList = true;
}

// The last request's own reply shows, also one that comes after its deadline (see ReplyQueue). An
// earlier request's reply is older than the change the last one was sent for: it is not shown.
void MemoriesSettingsView::listArrived(const std::optional<QList<Memory>>& memories,
                                       quint64 request) {
    if (request == 0 || request != m_lastListRequest)
        return;
    takeList(memories);
}

void MemoriesSettingsView::takeList(const std::optional<QList<Memory>>& memories) {
    m_awaitingList = false;
    if (!memories) {
        endLoading(tr("The memories could not be loaded: the server sent a list this version "
                      "cannot read."));
        return;
    }
    m_memories = *memories;
    m_listKnown = true;
    endLoading(QString());
}

void MemoriesSettingsView::endLoading(const QString& error) {
    m_loadError = error;
    m_isLoading = false;
    refresh();
}

void MemoriesSettingsView::listLost(bool dropped) {
    if (dropped) {
        // No reply can come any more: the list is asked for again once the connection is back.
        m_reloadOnConnect = true;
        endLoading(notConnectedError());
        return;
    }
    endLoading(tr("The memories could not be loaded: the server did not answer."));
}

void MemoriesSettingsView::connectionChanged(bool connected) {
    if (!m_wsManager)
        return;
    if (!connected) {
        // Deletes show no wait of their own, but their replies can no longer come either.
        m_wsManager->memoryDeleteCallback.failAll();
        if (std::exchange(m_awaitingList, false))
            listLost(true);
        return;
    }
    if (m_reloadOnConnect && isVisible())
        loadMemories();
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
    if (!m_wsManager || !m_wsManager->isConnected())
        return;
    m_isSavingNew = true;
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
                                       .category = m_newMemoryCategory,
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
        if (success) {
            self->m_memories.clear();
            self->m_listKnown = true;
        }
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
    // No invitation to add a first memory while the list is unknown: it may not be empty.
    if (m_isLoading)
        m_content->setCurrentWidget(m_spinnerPage);
    else if (!shown.isEmpty())
        m_content->setCurrentWidget(m_listPage);
    else if (m_listKnown && m_loadError.isEmpty())
        m_content->setCurrentWidget(m_empty);
    else
        m_content->setCurrentWidget(m_unknownPage);
}

EditMemorySheet* MemoriesSettingsView::editSheet() const {
    return m_sheet;
}
