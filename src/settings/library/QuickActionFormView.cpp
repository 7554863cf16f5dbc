#include "settings/library/QuickActionFormView.h"

#include "server/WebSocketManager.h"
#include "settings/library/AdaptiveGrid.h"
#include "settings/library/TextCase.h"
#include "theme/FieldFrame.h"
#include "theme/PlainButton.h"
#include "theme/RoundedCard.h"
#include "theme/ScrollArea.h"
#include "theme/Theme.h"
#include "theme/ThemedLabel.h"
#include "theme/ThemedLineEdit.h"
#include "theme/ThemedTextEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

namespace {

constexpr int promptMinimumHeight = 100;
constexpr int promptMaximumHeight = 150;

ThemedLabel* sectionLabel(const QString& text) {
    return new ThemedLabel(text, Theme::font(11, QFont::Bold),
                           [] { return Theme::foreground(0.6); });
}

ThemedLabel* noteLabel(const QString& text) {
    auto* label = new ThemedLabel(text, Theme::font(11), [] { return Theme::foreground(0.48); });
    label->setWordWrap(true);
    return label;
}

// The name and prompt fields' frame: a faint fill, a grey hairline and a 12-point inset.
FieldFrame* fieldFrame(QWidget* field) {
    auto* frame = new FieldFrame;
    frame->setLook([] {
        FieldFrame::Look look = FieldFrame::controlLook();
        look.fill = Theme::foreground(0.05);
        look.radius = 8.0;
        return look;
    });
    frame->setPadding(12, 12);
    frame->row()->addWidget(field);
    return frame;
}

QWidget* section(const QString& label, std::initializer_list<QWidget*> parts) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(sectionLabel(label));
    for (QWidget* part : parts)
        layout->addWidget(part);
    return box;
}

} // namespace

const QStringList& QuickActionFormView::availableIcons() {
    static const QStringList icons{
        QStringLiteral("bolt.fill"),
        QStringLiteral("doc.text.fill"),
        QStringLiteral("globe"),
        QStringLiteral("envelope.fill"),
        QStringLiteral("calendar"),
        QStringLiteral("checkmark.circle.fill"),
        QStringLiteral("star.fill"),
        QStringLiteral("bookmark.fill"),
        QStringLiteral("tag.fill"),
        QStringLiteral("folder.fill"),
        QStringLiteral("paperplane.fill"),
        QStringLiteral("lightbulb.fill"),
        QStringLiteral("wand.and.stars"),
        QStringLiteral("sparkles"),
        QStringLiteral("brain.head.profile"),
        QStringLiteral("text.bubble.fill"),
        QStringLiteral("list.bullet"),
    };
    return icons;
}

QuickActionFormView::QuickActionFormView(WebSocketManager* wsManager,
                                         std::optional<QuickAction> editingAction,
                                         std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), m_wsManager(wsManager), m_editingAction(std::move(editingAction)),
      m_onDismiss(std::move(onDismiss)) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(24);
    root->addLayout(buildHeader());
    auto* scroll = new ScrollArea;
    m_scroll = scroll;
    scroll->setWidget(buildForm());
    root->addWidget(scroll, 1);

    connect(m_name, &QLineEdit::textChanged, this, &QuickActionFormView::refreshSaveButton);
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] {
        refreshSaveButton();
        fitPromptEditor();
    });
    if (m_wsManager) {
        connect(m_wsManager, &WebSocketManager::composioIntegrationsChanged, this,
                &QuickActionFormView::rebuildChips);
        // The notice about the connection goes once the connection is back.
        connect(m_wsManager, &WebSocketManager::isConnectedChanged, this, [this](bool connected) {
            if (connected)
                showStatus(QString());
        });
    }

    loadEditingAction();
    rebuildChips();
    refreshSaveButton();
}

// The title and the back button.
QHBoxLayout* QuickActionFormView::buildHeader() {
    auto* header = new QHBoxLayout;
    header->addWidget(new ThemedLabel(isEditing() ? tr("Edit Action") : tr("New Action"),
                                      Theme::font(16, QFont::DemiBold),
                                      [] { return Theme::foreground(); }));
    header->addStretch(1);
    m_back = new PlainButton(tr("Back"));
    m_back->setTextFont(Theme::font(13, QFont::Medium));
    m_back->setSymbol(QStringLiteral("chevron.left"), 12);
    m_back->setLook(
        [](const PlainButton&) { return PlainButton::Look{.content = Theme::foreground(0.6)}; });
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    header->addWidget(m_back);
    return header;
}

// The scrolled column of sections, with the save button and its notice at the end.
QWidget* QuickActionFormView::buildForm() {
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(20);
    column->addWidget(buildNameSection());
    column->addWidget(buildPromptSection());
    column->addWidget(buildIconSection());
    column->addWidget(buildIntegrationsSection());
    // A little more room above the save button than between the sections.
    column->addSpacing(8);
    column->addLayout(buildSaveRow());
    column->addWidget(buildStatusLabel());
    column->addSpacing(40);
    column->addStretch(1);
    return form;
}

// Return in the field does nothing.
QWidget* QuickActionFormView::buildNameSection() {
    m_name = new ThemedLineEdit(Theme::font(14), tr("e.g., Summarize"));
    return section(tr("NAME"), {fieldFrame(m_name)});
}

// The editor grows with its text from 100 to 150 points.
QWidget* QuickActionFormView::buildPromptSection() {
    m_prompt = new ThemedTextEdit(Theme::font(13));
    m_prompt->setFixedHeight(promptMinimumHeight);
    return section(
        tr("PROMPT TEMPLATE"),
        {fieldFrame(m_prompt),
         noteLabel(tr("This prompt will be sent to the AI when the action is triggered."))});
}

// A grid of 8 columns of 40-point cells.
QWidget* QuickActionFormView::buildIconSection() {
    auto* icons = new QWidget;
    auto* iconGrid = new QGridLayout(icons);
    iconGrid->setContentsMargins(0, 0, 0, 0);
    iconGrid->setSpacing(8);
    for (qsizetype i = 0; i < availableIcons().size(); ++i) {
        const QString name = availableIcons()[i];
        auto* cell = new PlainButton;
        cell->setSymbol(name, 16);
        cell->setFixedSize(40, 40);
        cell->setLook([this, name](const PlainButton&) {
            const bool selected = m_systemImage == name;
            return PlainButton::Look{.fill = selected ? Theme::accent() : Theme::foreground(0.05),
                                     .content = selected ? Theme::onAccent() : Theme::foreground(),
                                     .outline = selected ? Theme::accent() : Theme::hairline(),
                                     .outlineWidth = 0.5,
                                     .radius = 8,
                                     .outlineRadius = Theme::controlRadius()};
        });
        connect(cell, &QAbstractButton::clicked, this, [this, name] { setSystemImage(name); });
        iconGrid->addWidget(cell, int(i / 8), int(i % 8));
        m_iconCells.insert(name, cell);
    }
    iconGrid->setColumnStretch(8, 1);
    return section(tr("ICON"), {icons});
}

// Chips of the connected integrations, or a notice while none is connected.
QWidget* QuickActionFormView::buildIntegrationsSection() {
    m_chips = new AdaptiveGrid(100, 150, 8);
    m_noIntegrations = new RoundedCard([] {
        return RoundedCard::Look{.fill = Theme::foreground(0.02), .radius = Theme::controlRadius()};
    });
    auto* noticeLayout = new QHBoxLayout(m_noIntegrations);
    noticeLayout->setContentsMargins(12, 12, 12, 12);
    auto* notice = new ThemedLabel(
        tr("No integrations connected. Connect integrations in MCP Servers settings."),
        Theme::font(12), [] { return Theme::foreground(0.36); });
    notice->setWordWrap(true);
    noticeLayout->addWidget(notice);
    return section(tr("PREFERRED INTEGRATIONS (OPTIONAL)"),
                   {noteLabel(tr("Specify which integrations the AI should prefer when "
                                 "executing this action. Leave empty to let the AI "
                                 "decide.")),
                    m_chips, m_noIntegrations});
}

// The save button, centred.
QHBoxLayout* QuickActionFormView::buildSaveRow() {
    auto* saveRow = new QHBoxLayout;
    saveRow->addStretch(1);
    m_save = new PlainButton(isEditing() ? tr("Save Changes") : tr("Create Action"));
    m_save->setTextFont(Theme::font(14, QFont::DemiBold));
    m_save->setPadding(24, 12);
    m_save->setLook([](const PlainButton&) {
        return PlainButton::Look{.fill = Theme::accent(),
                                 .content = Theme::onAccent(),
                                 .radius = Theme::controlRadius()};
    });
    connect(m_save, &QAbstractButton::clicked, this, &QuickActionFormView::saveAction);
    saveRow->addWidget(m_save);
    saveRow->addStretch(1);
    return saveRow;
}

ThemedLabel* QuickActionFormView::buildStatusLabel() {
    m_status = new ThemedLabel(QString(), Theme::font(12),
                               [] { return Theme::signal(Theme::Signal::red); });
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    m_status->hide();
    return m_status;
}

void QuickActionFormView::loadEditingAction() {
    if (!m_editingAction)
        return;
    m_name->setText(m_editingAction->title);
    m_prompt->setPlainText(m_editingAction->prompt.value_or(QString()));
    m_systemImage = m_editingAction->systemImage.value_or(QStringLiteral("bolt.fill"));
    // Stored names are kept exactly, also those no chip shows.
    if (m_editingAction->integrations) {
        const QStringList& names = *m_editingAction->integrations;
        m_selectedIntegrations = QSet<QString>(names.begin(), names.end());
    }
}

QString QuickActionFormView::name() const {
    return m_name->text();
}

QString QuickActionFormView::prompt() const {
    return m_prompt->toPlainText();
}

bool QuickActionFormView::canSave() const {
    return !name().isEmpty() && !prompt().isEmpty();
}

QStringList QuickActionFormView::connectedIntegrations() const {
    QStringList names;
    if (!m_wsManager)
        return names;
    for (const ComposioIntegration& integration : m_wsManager->composioIntegrations()) {
        if (integration.connected)
            names.append(integration.name.toLower());
    }
    return names;
}

QList<PlainButton*> QuickActionFormView::chips() const {
    QList<PlainButton*> chips;
    for (QWidget* item : m_chips->items())
        chips.append(static_cast<PlainButton*>(item));
    return chips;
}

bool QuickActionFormView::showsNoIntegrationsNotice() const {
    return !m_noIntegrations->isHidden();
}

QString QuickActionFormView::statusText() const {
    return m_status->isHidden() ? QString() : m_status->text();
}

void QuickActionFormView::setSystemImage(const QString& name) {
    m_systemImage = name;
    for (PlainButton* cell : std::as_const(m_iconCells))
        cell->update();
}

void QuickActionFormView::toggleIntegration(const QString& identifier, bool selected) {
    if (selected)
        m_selectedIntegrations.remove(identifier);
    else
        m_selectedIntegrations.insert(identifier);
    for (PlainButton* chip : chips())
        chip->update();
}

void QuickActionFormView::rebuildChips() {
    m_chips->clear();
    const QStringList identifiers = connectedIntegrations();
    for (const QString& identifier : identifiers) {
        auto* chip = new PlainButton(TextCase::capitalized(identifier));
        chip->setTextFont(Theme::font(12, QFont::Medium));
        chip->setPadding(12, 6);
        chip->setProperty("identifier", identifier);
        const auto selected = [this, identifier] {
            return m_selectedIntegrations.contains(identifier);
        };
        chip->setLook([selected](const PlainButton&) {
            const bool on = selected();
            return PlainButton::Look{.fill = on ? Theme::accent() : Theme::foreground(0.05),
                                     .content = on ? Theme::onAccent() : Theme::foreground(),
                                     .outline = on ? Theme::accent() : Theme::hairline(),
                                     .outlineWidth = 0.5,
                                     .radius = 6,
                                     .outlineRadius = Theme::radius() * 0.5};
        });
        connect(chip, &QAbstractButton::clicked, this,
                [this, identifier, selected] { toggleIntegration(identifier, selected()); });
        m_chips->addItem(chip);
    }
    m_chips->setVisible(!identifiers.isEmpty());
    m_noIntegrations->setVisible(identifiers.isEmpty());
}

void QuickActionFormView::refreshSaveButton() {
    m_save->setEnabled(canSave());
}

void QuickActionFormView::fitPromptEditor() {
    // A plain-text document measures its height in lines.
    const qreal lines = m_prompt->document()->documentLayout()->documentSize().height();
    const int wanted = qCeil(lines * QFontMetricsF(m_prompt->font()).lineSpacing()) + 4;
    m_prompt->setFixedHeight(std::clamp(wanted, promptMinimumHeight, promptMaximumHeight));
}

void QuickActionFormView::showStatus(const QString& text) {
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
    if (!text.isEmpty()) {
        // Scrolled into view once the layout has made room for it.
        QTimer::singleShot(0, this, [this] { m_scroll->ensureWidgetVisible(m_status, 0, 40); });
    }
}

void QuickActionFormView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_name->setFocus(Qt::OtherFocusReason);
}

void QuickActionFormView::saveAction() {
    if (!canSave())
        return;
    if (!m_wsManager || !m_wsManager->isConnected()) {
        // Nothing typed is lost: the form stays until the user goes back or saves again.
        showStatus(tr("Not connected to server"));
        return;
    }
    showStatus(QString());

    std::optional<QStringList> integrations;
    if (!m_selectedIntegrations.isEmpty()) {
        QStringList names(m_selectedIntegrations.begin(), m_selectedIntegrations.end());
        names.sort();
        integrations = names;
    } else if (isEditing()) {
        // An empty list, so that the server drops the integrations the action had.
        integrations = QStringList();
    }

    if (isEditing()) {
        m_wsManager->send(
            UpdateQuickActionRequest{
                .actionId = m_editingAction->id,
                .name = name(),
                .prompt = prompt(),
                .integrations = integrations,
                .systemImage = m_systemImage,
                .shortcut = std::nullopt,
                .enabled = true,
                .position = std::nullopt,
            },
            UpdateQuickActionRequest::messageType);
    } else {
        m_wsManager->send(
            AddQuickActionRequest{
                .name = name(),
                .prompt = prompt(),
                .integrations = integrations,
                .systemImage = m_systemImage,
                .shortcut = std::nullopt,
            },
            AddQuickActionRequest::messageType);
    }
    if (m_onDismiss)
        m_onDismiss();
}
