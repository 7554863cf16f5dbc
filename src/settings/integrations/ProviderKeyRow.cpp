#include "settings/integrations/ProviderKeyRow.h"

#include "theme/PlainButton.h"
#include "theme/SymbolLabel.h"
#include "theme/TextField.h"
#include "theme/Theme.h"
#include "theme/ThemedLabel.h"

#include <QHBoxLayout>
#include <QLineEdit>

ProviderKeyRow::ProviderKeyRow(AIProvider provider, QWidget* parent)
    : QWidget(parent), m_provider(provider) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* name = ThemedLabel::compact(
        provider.rawValue(), Theme::font(13), [] { return Theme::foreground(); }, this);
    name->setFixedWidth(80);
    row->addWidget(name);

    row->addWidget(buildKeyField(), 1);

    connect(m_eye, &QAbstractButton::clicked, this, [this] { setSecure(!m_secure); });
    connect(m_field->lineEdit(), &QLineEdit::textChanged, this, &ProviderKeyRow::refresh);
    connect(m_field->lineEdit(), &QLineEdit::textEdited, this, [this] { m_edited = true; });
    refresh();
}

// The masked key field with its eye button and check mark inside.
TextField* ProviderKeyRow::buildKeyField() {
    m_field = new TextField(Theme::monospaced(12), QString(), this);
    m_field->setPadding(10, 8);
    m_field->setLook(FieldFrame::softLook);
    m_field->setPlaceholder(m_provider.keyPlaceholder());
    // Keys are never offered to input methods' learning or the clipboard of a masked field.
    m_field->lineEdit()->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                             Qt::ImhNoAutoUppercase);
    m_eye = new PlainButton({}, m_field);
    m_eye->setPadding(2, 2);
    m_eye->setLook(
        [](const PlainButton&) { return PlainButton::Look{.content = Theme::foreground(0.6)}; });
    m_field->row()->addWidget(m_eye);
    m_check = new SymbolLabel(
        QStringLiteral("checkmark.circle.fill"), 12,
        [] { return Theme::signalText(Theme::Signal::green); }, m_field);
    m_field->row()->addWidget(m_check);
    return m_field;
}

QLineEdit* ProviderKeyRow::keyField() const {
    return m_field->lineEdit();
}

QString ProviderKeyRow::apiKey() const {
    return m_field->lineEdit()->text();
}

void ProviderKeyRow::setApiKey(const QString& key) {
    m_edited = true;
    m_field->lineEdit()->setText(key);
}

void ProviderKeyRow::showStored(SecretStore::State state, const QString& key) {
    m_stored = state;
    m_edited = false;
    m_field->lineEdit()->setText(state == SecretStore::State::present ? key : QString());
    refresh();
}

bool ProviderKeyRow::isUnreadableShown() const {
    return m_check->isVisibleTo(this) &&
           m_check->symbol() == QStringLiteral("exclamationmark.triangle.fill");
}

void ProviderKeyRow::setSecure(bool secure) {
    m_secure = secure;
    refresh();
}

bool ProviderKeyRow::isCheckShown() const {
    return m_check->isVisibleTo(this) && !isUnreadableShown();
}

void ProviderKeyRow::refresh() {
    m_field->lineEdit()->setEchoMode(m_secure ? QLineEdit::Password : QLineEdit::Normal);
    m_eye->setSymbol(m_secure ? QStringLiteral("eye.slash") : QStringLiteral("eye"), 13);
    m_eye->setToolTip(m_secure ? tr("Show key") : tr("Hide key"));
    const bool empty = apiKey().isEmpty();
    const bool unreadable = empty && m_stored == SecretStore::State::unreadable;
    const bool reading =
        m_stored == SecretStore::State::unread || m_stored == SecretStore::State::reading;
    m_field->setPlaceholder(unreadable ? tr("Could not be read from the keyring")
                            : reading  ? tr("Reading the keyring...")
                                       : m_provider.keyPlaceholder());
    if (unreadable) {
        m_check->setSymbol(QStringLiteral("exclamationmark.triangle.fill"));
        m_check->setColorSource([] { return Theme::signalText(Theme::Signal::orange); });
        m_check->setToolTip(tr("The keyring did not give this key; saving leaves it as it is "
                               "unless you type a new one"));
    } else {
        m_check->setSymbol(QStringLiteral("checkmark.circle.fill"));
        m_check->setColorSource([] { return Theme::signalText(Theme::Signal::green); });
        m_check->setToolTip(QString());
    }
    m_check->setVisible(!empty || unreadable);
}
