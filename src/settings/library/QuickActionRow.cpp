#include "settings/library/QuickActionRow.h"

#include "settings/library/LineClampedLabel.h"
#include "theme/PlainButton.h"
#include "theme/RoundedCard.h"
#include "theme/SymbolLabel.h"
#include "theme/Theme.h"
#include "theme/ThemedLabel.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

QuickActionRow::QuickActionRow(const QuickAction& action, QWidget* parent)
    : HoverableRow(parent), m_action(action) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(buildTile(), 0, Qt::AlignVCenter);
    row->addLayout(buildTexts(), 1);
    row->addWidget(buildButtons(), 0, Qt::AlignVCenter);

    connect(m_edit, &QAbstractButton::clicked, this, [this] {
        if (onEdit)
            onEdit();
    });
    connect(m_delete, &QAbstractButton::clicked, this, &QuickActionRow::confirmDelete);
    showAction();
}

// The action's icon on an accent tile.
PlainButton* QuickActionRow::buildTile() {
    m_tile = new PlainButton;
    m_tile->setSymbol(iconName(m_action), 16);
    m_tile->setDecorative();
    m_tile->setFixedSize(40, 40);
    m_tile->setLook([](const PlainButton&) {
        return PlainButton::Look{.fill = Theme::accent(0.15),
                                 .content = Theme::accent(),
                                 .radius = Theme::controlRadius()};
    });
    return m_tile;
}

// The name, a line of the prompt and the integrations line.
QVBoxLayout* QuickActionRow::buildTexts() {
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    m_title = new ThemedLabel(QString(), Theme::font(14, QFont::DemiBold),
                              [] { return Theme::foreground(); });
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    m_prompt = new LineClampedLabel(
        Theme::font(12), [] { return Theme::foreground(0.6); }, 1);
    column->addWidget(m_prompt);
    column->addWidget(buildIntegrationsLine());
    return column;
}

// A link symbol before the preferred integrations' names.
QWidget* QuickActionRow::buildIntegrationsLine() {
    m_integrationsLine = new QWidget;
    auto* line = new QHBoxLayout(m_integrationsLine);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    line->addWidget(
        new SymbolLabel(QStringLiteral("link"), 10, [] { return Theme::foreground(0.42); }), 0,
        Qt::AlignTop);
    m_integrations = new LineClampedLabel(
        Theme::font(10), [] { return Theme::foreground(0.42); }, 0);
    line->addWidget(m_integrations, 1);
    return m_integrationsLine;
}

// Edit and delete, shown while the pointer is over the row.
QWidget* QuickActionRow::buildButtons() {
    m_edit = new PlainButton;
    m_edit->setSymbol(QStringLiteral("pencil"), 12);
    m_edit->setPadding(6, 6);
    m_edit->setLook([](const PlainButton&) {
        return PlainButton::Look{.fill = Theme::foreground(0.1),
                                 .content = Theme::foreground(),
                                 .radius = Theme::radius() * 0.5};
    });
    m_edit->setAccessibleName(tr("Edit"));
    m_delete = new PlainButton;
    m_delete->setSymbol(QStringLiteral("trash"), 12);
    m_delete->setPadding(6, 6);
    m_delete->setLook([](const PlainButton&) {
        return PlainButton::Look{.fill = Theme::signal(Theme::Signal::red, 0.1),
                                 .content = Theme::signal(Theme::Signal::red),
                                 .radius = Theme::radius() * 0.5};
    });
    m_delete->setAccessibleName(tr("Delete"));
    return hoverButtons(m_edit, m_delete);
}

QString QuickActionRow::iconName(const QuickAction& action) {
    return action.systemImage.value_or(QStringLiteral("bolt.fill"));
}

void QuickActionRow::setAction(const QuickAction& action) {
    m_action = action;
    showAction();
}

void QuickActionRow::showAction() {
    m_tile->setSymbol(iconName(m_action), 16);
    m_title->setText(m_action.title);
    m_prompt->setText(m_action.prompt.value_or(QString()));
    m_prompt->setVisible(m_action.prompt.has_value());
    const QStringList integrations = m_action.integrations.value_or(QStringList());
    m_integrations->setText(integrations.join(QStringLiteral(", ")));
    m_integrationsLine->setVisible(!integrations.isEmpty());
}

QString QuickActionRow::promptPreview() const {
    return m_prompt->isVisibleTo(this) ? m_prompt->visibleLines(m_prompt->width()).value(0)
                                       : QString();
}

QString QuickActionRow::integrationsText() const {
    return m_integrationsLine->isVisibleTo(this) ? m_integrations->text() : QString();
}

void QuickActionRow::confirmDelete() {
    if (m_confirmation)
        return;
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(tr("Delete Quick Action?"));
    box->setInformativeText(tr("This action cannot be undone."));
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton* remove = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* clicked) {
        if (!underMouse())
            setHovered(false);
        if (clicked == remove && onDelete)
            onDelete();
    });
    m_confirmation = box;
    box->open();
}

void QuickActionRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    RoundedCard::Look look = RoundedCard::groupLook();
    if (isHovered())
        look.fill = Theme::foreground(0.05);
    RoundedCard::paint(p, QRectF(rect()), look);
}
