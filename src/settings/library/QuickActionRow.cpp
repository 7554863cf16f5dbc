#include "settings/library/QuickActionRow.h"

#include "settings/library/LibraryLook.h"
#include "settings/library/LineClampedLabel.h"
#include "settings/library/PlainButton.h"
#include "settings/library/RoundedPanel.h"
#include "settings/library/ThemedLabel.h"
#include "theme/ThemeManager.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A symbol drawn by a button that takes no input: the icon tile and the link mark.
PlainButton* symbolView(const QString& symbol, qreal size, std::function<QColor()> color) {
    auto* view = new PlainButton;
    view->setSymbol(symbol, size);
    view->setContentColor(std::move(color));
    view->setFocusPolicy(Qt::NoFocus);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    return view;
}

} // namespace

QuickActionRow::QuickActionRow(const QuickAction& action, QWidget* parent)
    : QWidget(parent), m_action(action) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);

    m_tile = symbolView(iconName(action), 16, [] { return LibraryLook::accent(); });
    m_tile->setFixedSize(40, 40);
    m_tile->setFill([] { return LibraryLook::accent(0.15); });
    m_tile->setCornerRadius([] { return LibraryLook::radius() / 1.5; });
    row->addWidget(m_tile, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    m_title = new ThemedLabel(QString(), LibraryLook::font(14, QFont::DemiBold),
                              [] { return LibraryLook::text(); });
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    m_prompt = new LineClampedLabel(
        LibraryLook::font(12), [] { return LibraryLook::text(0.6); }, 1);
    column->addWidget(m_prompt);
    m_integrationsLine = new QWidget;
    auto* line = new QHBoxLayout(m_integrationsLine);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    line->addWidget(symbolView(QStringLiteral("link"), 10, [] { return LibraryLook::text(0.42); }),
                    0, Qt::AlignTop);
    m_integrations = new LineClampedLabel(
        LibraryLook::font(10), [] { return LibraryLook::text(0.42); }, 0);
    line->addWidget(m_integrations, 1);
    column->addWidget(m_integrationsLine);
    row->addLayout(column, 1);

    m_buttons = new QWidget;
    auto* buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    m_edit = new PlainButton;
    m_edit->setSymbol(QStringLiteral("pencil"), 12);
    m_edit->setPadding(6, 6);
    m_edit->setContentColor([] { return LibraryLook::text(); });
    m_edit->setFill([] { return LibraryLook::text(0.1); });
    m_edit->setCornerRadius([] { return LibraryLook::radius() * 0.5; });
    m_edit->setToolTip(tr("Edit"));
    m_delete = new PlainButton;
    m_delete->setSymbol(QStringLiteral("trash"), 12);
    m_delete->setPadding(6, 6);
    m_delete->setContentColor([] { return LibraryLook::signal(LibraryLook::Signal::red); });
    m_delete->setFill([] { return LibraryLook::signal(LibraryLook::Signal::red, 0.1); });
    m_delete->setCornerRadius([] { return LibraryLook::radius() * 0.5; });
    m_delete->setToolTip(tr("Delete"));
    buttons->addWidget(m_edit);
    buttons->addWidget(m_delete);
    row->addWidget(m_buttons, 0, Qt::AlignVCenter);
    m_buttons->hide();

    connect(m_edit, &QAbstractButton::clicked, this, [this] {
        if (onEdit)
            onEdit();
    });
    connect(m_delete, &QAbstractButton::clicked, this, &QuickActionRow::confirmDelete);
    connect(&ThemeManager::shared(), &ThemeManager::changed, this, qOverload<>(&QWidget::update));
    showAction();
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

void QuickActionRow::setHovered(bool hovered) {
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    // The buttons leave the row while the pointer is elsewhere.
    m_buttons->setVisible(hovered);
    update();
}

void QuickActionRow::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QWidget::enterEvent(event);
}

void QuickActionRow::leaveEvent(QEvent* event) {
    // A confirmation opened from the row keeps it as it was.
    if (!m_confirmation)
        setHovered(false);
    QWidget::leaveEvent(event);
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
    RoundedPanel::paintShape(p, QRectF(rect()), LibraryLook::radius() / 1.5,
                             LibraryLook::text(m_hovered ? 0.05 : 0.02), LibraryLook::hairline(0.5),
                             0.5);
}
