#include "settings/library/EditMemorySheet.h"

#include "server/WebSocketManager.h"
#include "settings/library/ReplyWait.h"
#include "settings/library/TextCase.h"
#include "theme/FieldFrame.h"
#include "theme/PlainButton.h"
#include "theme/Theme.h"
#include "theme/ThemedLabel.h"
#include "theme/ThemedTextEdit.h"
#include "theme/WindowBackground.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

const QStringList& EditMemorySheet::categories() {
    static const QStringList values{QStringLiteral("general"), QStringLiteral("preference"),
                                    QStringLiteral("fact"), QStringLiteral("context"),
                                    QStringLiteral("instruction")};
    return values;
}

EditMemorySheet::EditMemorySheet(WebSocketManager* wsManager, const Memory& memory,
                                 std::function<void()> onSave, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_wsManager(wsManager),
      m_memory(memory), m_onSave(std::move(onSave)), m_category(memory.category) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Edit Memory"));
    WindowBackground::prepare(this);
    setFixedWidth(sheetWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->addWidget(new ThemedLabel(tr("Edit Memory"), Theme::font(18, QFont::Bold),
                                      [] { return Theme::foreground(); }));
    column->addLayout(buildContentSection());
    column->addLayout(buildCategoryRow());
    column->addLayout(buildButtons());

    connect(m_content, &QPlainTextEdit::textChanged, this, &EditMemorySheet::refreshUpdateButton);
    // An unanswered update ends its wait; after a drop no update reply can come at all.
    m_wait = new ReplyWait(wsManager, this);
    m_wait->onLost = [this](bool dropped) {
        if (dropped && m_wsManager)
            m_wsManager->memoryUpdateCallback.failAll();
        setSaving(false);
    };
    applyTheme();
    refreshUpdateButton();
}

QVBoxLayout* EditMemorySheet::buildContentSection() {
    auto* section = new QVBoxLayout;
    section->setSpacing(6);
    section->addWidget(new ThemedLabel(tr("CONTENT"), Theme::font(10, QFont::Bold),
                                       [] { return Theme::foreground(0.6); }));
    auto* field = new FieldFrame;
    field->setLook(
        [] { return FieldFrame::Look{.fill = Theme::fieldTint(), .radius = Theme::radius() / 2}; });
    field->setFixedSize(sheetWidth - 40, 80);
    field->setPadding(8, 8);
    m_content = new ThemedTextEdit(Theme::font(13));
    m_content->setPlainText(m_memory.content);
    field->row()->addWidget(m_content);
    section->addWidget(field);
    return section;
}

QHBoxLayout* EditMemorySheet::buildCategoryRow() {
    auto* row = new QHBoxLayout;
    row->addWidget(new ThemedLabel(tr("CATEGORY"), Theme::font(10, QFont::Bold),
                                   [] { return Theme::foreground(0.6); }));
    m_picker = new QComboBox;
    m_picker->setFixedWidth(120);
    m_picker->setFont(Theme::font(13));
    for (const QString& value : categories())
        m_picker->addItem(TextCase::capitalized(value), value);
    // A category outside the list marks no entry and goes back unchanged unless one is picked.
    m_picker->setCurrentIndex(int(categories().indexOf(m_memory.category)));
    connect(m_picker, &QComboBox::activated, this,
            [this](int index) { m_category = m_picker->itemData(index).toString(); });
    row->addWidget(m_picker);
    row->addStretch(1);
    return row;
}

// Cancel and Update, at the trailing edge.
QHBoxLayout* EditMemorySheet::buildButtons() {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new PlainButton(tr("Cancel"));
    m_cancel->setTextFont(Theme::font(13));
    m_cancel->setLook(
        [](const PlainButton&) { return PlainButton::Look{.content = Theme::foreground(0.6)}; });
    m_cancel->setPadding(6, 6);
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_update = new PlainButton(tr("Update"));
    m_update->setTextFont(Theme::font(13));
    m_update->setPadding(16, 6);
    m_update->setSpinnerSize(16);
    m_update->setLook([](const PlainButton&) {
        return PlainButton::Look{
            .fill = Theme::accent(), .content = Theme::onAccent(), .radius = Theme::radius() / 2};
    });
    connect(m_update, &QAbstractButton::clicked, this, &EditMemorySheet::saveMemory);
    buttons->addWidget(m_update);
    return buttons;
}

QString EditMemorySheet::content() const {
    return m_content->toPlainText();
}

void EditMemorySheet::setSaving(bool saving) {
    m_isSaving = saving;
    m_update->setBusy(saving);
    refreshUpdateButton();
}

void EditMemorySheet::refreshUpdateButton() {
    // Nothing is trimmed: only an empty text keeps Update from being pressed.
    m_update->setEnabled(!content().isEmpty() && !m_isSaving);
}

void EditMemorySheet::saveMemory() {
    if (m_isSaving || content().isEmpty())
        return;
    if (!m_wsManager || !m_wsManager->isConnected())
        return;
    setSaving(true);
    // The handler outlives the sheet: a successful reply after Cancel still reloads the list.
    const QPointer<EditMemorySheet> sheet(this);
    const std::function<void()> onSave = m_onSave;
    m_wait->start();
    m_wsManager->memoryUpdateCallback.set(m_memory.id, [sheet, onSave](bool success) {
        if (sheet) {
            sheet->m_wait->stop();
            sheet->setSaving(false);
        }
        if (!success)
            return;
        if (onSave)
            onSave();
        if (sheet)
            sheet->accept();
    });
    m_wsManager->send(
        UpdateMemoryRequest{.id = m_memory.id, .content = content(), .category = m_category},
        UpdateMemoryRequest::messageType);
}

void EditMemorySheet::applyTheme() {
    // The native picker in the theme's colours.
    QPalette p = m_picker->palette();
    p.setColor(QPalette::Button, Theme::background());
    p.setColor(QPalette::ButtonText, Theme::foreground());
    p.setColor(QPalette::Window, Theme::background());
    p.setColor(QPalette::WindowText, Theme::foreground());
    p.setColor(QPalette::Base, Theme::background());
    p.setColor(QPalette::Text, Theme::foreground());
    p.setColor(QPalette::Highlight, Theme::accent());
    p.setColor(QPalette::HighlightedText, Theme::onAccent());
    m_picker->setPalette(p);
    update();
}

void EditMemorySheet::showEvent(QShowEvent* event) {
    // Dropped from the top of the window it belongs to, as a sheet is.
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr) {
        const QRect frame = owner->geometry();
        move(frame.center().x() - width() / 2, frame.top() + 40);
    }
    QDialog::showEvent(event);
}

void EditMemorySheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = Theme::controlRadius();
    const QRectF box(rect());
    p.fillPath(WindowBackground::shape(this, box, radius), Theme::background());
    p.setPen(QPen(Theme::hairline(0.6), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(WindowBackground::shape(this, box.adjusted(0.5, 0.5, -0.5, -0.5), radius));
}

void EditMemorySheet::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange)
        applyTheme();
    QDialog::changeEvent(event);
}
