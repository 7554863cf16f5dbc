#include "settings/integrations/InlineAddServerView.h"

#include "platform/Clock.h"
#include "server/WebSocketManager.h"
#include "theme/CustomSegmentedPicker.h"
#include "theme/PlainButton.h"
#include "theme/TextField.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"
#include "theme/ThemedLabel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

QWidget* fieldBlock(const QString& label, QWidget* field, QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(ThemedLabel::compact(
        label, Theme::font(11, QFont::Bold), [] { return Theme::foreground(0.6); }, block));
    column->addWidget(field);
    return block;
}

TextField* textField(const QString& placeholder, QWidget* parent) {
    return new TextField(Theme::font(13), placeholder, parent);
}

} // namespace

InlineAddServerView::InlineAddServerView(WebSocketManager* wsManager, QWidget* parent)
    : QWidget(parent), m_ws(wsManager) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(32);
    columns->addWidget(buildNameAndTransport(), 0, Qt::AlignTop);
    columns->addWidget(buildCommandOrAddress(), 1, Qt::AlignTop);
    column->addLayout(columns);
    column->addLayout(buildSaveRow());
    column->addStretch(1);

    // Return in a field does nothing; only the button saves.
    connect(m_save, &QAbstractButton::clicked, this, &InlineAddServerView::saveServer);
    for (TextField* field : {m_name, m_command, m_arguments, m_url})
        connect(field->lineEdit(), &QLineEdit::textChanged, this, &InlineAddServerView::refresh);
    connect(m_transport, &CustomSegmentedPicker::selectionChanged, this,
            &InlineAddServerView::refresh);
    refresh();
}

QWidget* InlineAddServerView::buildNameAndTransport() {
    auto* left = new QWidget(this);
    left->setFixedWidth(180);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_name = textField(QStringLiteral("e.g. GitHub"), left);
    column->addWidget(fieldBlock(QStringLiteral("NAME"), m_name, left));
    m_transport = new CustomSegmentedPicker(left);
    m_transport->setItems({QStringLiteral("stdio"), QStringLiteral("http")});
    m_transport->setTitleProvider([](const QVariant& item) { return item.toString().toUpper(); });
    m_transport->setSelection(QStringLiteral("stdio"));
    column->addWidget(fieldBlock(QStringLiteral("TRANSPORT"), m_transport, left));
    column->addStretch(1);
    return left;
}

QWidget* InlineAddServerView::buildCommandOrAddress() {
    auto* right = new QWidget(this);
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_command = textField(QStringLiteral("e.g. npx"), right);
    m_commandBlock = fieldBlock(QStringLiteral("COMMAND"), m_command, right);
    column->addWidget(m_commandBlock);
    m_arguments = textField(QStringLiteral("e.g. @modelcontextprotocol/server-github"), right);
    m_argumentsBlock = fieldBlock(QStringLiteral("ARGUMENTS"), m_arguments, right);
    column->addWidget(m_argumentsBlock);
    m_url = textField(QStringLiteral("http://..."), right);
    m_urlBlock = fieldBlock(QStringLiteral("SERVER URL"), m_url, right);
    column->addWidget(m_urlBlock);
    column->addStretch(1);
    return right;
}

QHBoxLayout* InlineAddServerView::buildSaveRow() {
    auto* saveRow = new QHBoxLayout;
    saveRow->setContentsMargins(0, 8, 0, 0);
    saveRow->setSpacing(12);
    m_notice = ThemedLabel::compact(
        QString(), Theme::font(11), [] { return Theme::signalText(Theme::Signal::orange); }, this);
    m_notice->setWrapping();
    m_notice->hide();
    saveRow->addWidget(m_notice, 1);
    saveRow->addStretch(0);
    m_save = new PlainButton(QStringLiteral("Save Server Configuration"), this);
    m_save->setTextFont(Theme::font(13, QFont::Bold));
    m_save->setPadding(24, 10);
    m_save->setSpinnerSize(14);
    m_save->setLook([this](const PlainButton&) {
        return PlainButton::Look{.fill = isValid() ? Theme::accent()
                                                   : QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.3f),
                                 .content = isValid() ? Theme::onAccent() : QColor(Qt::white),
                                 .radius = Theme::controlRadius()};
    });
    saveRow->addWidget(m_save, 0, Qt::AlignRight);
    return saveRow;
}

void InlineAddServerView::setFinish(QObject* context, std::function<void()> finish) {
    m_finishContext = context;
    m_finish = std::move(finish);
}

QLineEdit* InlineAddServerView::nameField() const {
    return m_name->lineEdit();
}
QLineEdit* InlineAddServerView::commandField() const {
    return m_command->lineEdit();
}
QLineEdit* InlineAddServerView::argumentsField() const {
    return m_arguments->lineEdit();
}
QLineEdit* InlineAddServerView::urlField() const {
    return m_url->lineEdit();
}

QString InlineAddServerView::notice() const {
    return m_notice->isVisibleTo(this) ? m_notice->text() : QString();
}

AddServerDraft InlineAddServerView::draft() const {
    return AddServerDraft{
        .name = m_name->lineEdit()->text(),
        .transport = m_transport->selection().toString(),
        .command = m_command->lineEdit()->text(),
        .args = m_arguments->lineEdit()->text(),
        .url = m_url->lineEdit()->text(),
    };
}

void InlineAddServerView::refresh() {
    const bool stdio = m_transport->selection().toString() == QLatin1String("stdio");
    m_commandBlock->setVisible(stdio);
    m_argumentsBlock->setVisible(stdio);
    m_urlBlock->setVisible(!stdio);
    m_save->setEnabled(isValid() && !m_isAdding);
    m_save->setBusy(m_isAdding);
    if (!m_isAdding)
        m_notice->hide();
    m_save->update();
}

void InlineAddServerView::saveServer() {
    if (m_isAdding || !isValid())
        return;
    if (!m_ws || !m_ws->isConnected()) {
        // Nothing can reach the server: stay open with what was typed and say why.
        m_notice->setText(tr("Not connected to server"));
        m_notice->show();
        return;
    }
    m_isAdding = true;
    refresh();
    m_ws->send(draft().request(), AddMCPServerRequest::messageType);
    QObject* context = m_finishContext ? m_finishContext.data() : this;
    auto finish = m_finish;
    QPointer<InlineAddServerView> self(this);
    ClockTimer::singleShot(m_clock, m_closeDelayMs, context, [self, finish] {
        if (self) {
            self->m_isAdding = false;
            for (TextField* field : {self->m_name, self->m_command, self->m_arguments, self->m_url})
                field->lineEdit()->clear();
            self->refresh();
        }
        if (finish)
            finish();
    });
}
