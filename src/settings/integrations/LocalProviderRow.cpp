#include "settings/integrations/LocalProviderRow.h"

#include "settings/integrations/LocalRuntimeProbe.h"
#include "theme/BusyIndicator.h"
#include "theme/CustomMenu.h"
#include "theme/PlainButton.h"
#include "theme/RoundedCard.h"
#include "theme/SymbolLabel.h"
#include "theme/TextField.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"
#include "theme/ThemedLabel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// The box of a test's result, tinted with the result's colour.
RoundedCard* resultBox(Theme::Signal signal, QWidget* parent) {
    return new RoundedCard([signal] { return RoundedCard::noticeLook(signal); }, parent);
}

QString defaultHint(AIProvider provider) {
    return QStringLiteral("Default: ") + LocalRuntimeProbe::defaultAddress(provider);
}

} // namespace

LocalProviderRow::LocalProviderRow(AIProvider provider, QWidget* parent)
    : QWidget(parent), m_provider(provider) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addLayout(buildTitleRow());
    m_address = new TextField(Theme::monospaced(12), QString(), this);
    m_address->setPadding(10, 8);
    m_address->setLook(FieldFrame::softLook);
    m_address->setPlaceholder(provider.keyPlaceholder());
    column->addWidget(m_address);
    m_defaultHint = ThemedLabel::compact(
        defaultHint(provider), Theme::font(10), [] { return Theme::foreground(0.48); }, this);
    column->addWidget(m_defaultHint);
    column->addWidget(buildTestingLine());
    column->addWidget(buildSuccessBox());
    column->addWidget(buildErrorBox());

    connect(m_address->lineEdit(), &QLineEdit::textChanged, this, &LocalProviderRow::refresh);
    refresh();
}

QHBoxLayout* LocalProviderRow::buildTitleRow() {
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(ThemedLabel::compact(
        m_provider.rawValue(), Theme::font(13, QFont::Medium), [] { return Theme::foreground(); },
        this));
    titleRow->addStretch(1);
    m_test = new PlainButton(QStringLiteral("Test"), this);
    m_test->setTextFont(Theme::font(11, QFont::Medium));
    m_test->setSymbol(QStringLiteral("bolt.fill"), 10);
    m_test->setPadding(10, 4);
    m_test->setSpinnerSize(10);
    m_test->setBusyHidesText(false);
    m_test->setLook([](const PlainButton&) {
        return PlainButton::Look{.fill = Theme::foreground(0.08),
                                 .content = Theme::accent(),
                                 .radius = ThemeManager::shared().borderRadius() * 0.5};
    });
    connect(m_test, &QAbstractButton::clicked, this, [this] {
        if (onTest)
            onTest();
    });
    titleRow->addWidget(m_test);
    return titleRow;
}

QWidget* LocalProviderRow::buildTestingLine() {
    m_testing = new QWidget(this);
    auto* testing = new QHBoxLayout(m_testing);
    testing->setContentsMargins(0, 0, 0, 0);
    testing->setSpacing(4);
    testing->addWidget(new BusyIndicator(12, m_testing));
    testing->addWidget(ThemedLabel::compact(
        QStringLiteral("Testing connection..."), Theme::font(11),
        [] { return Theme::foreground(0.6); }, m_testing));
    testing->addStretch(1);
    return m_testing;
}

QWidget* LocalProviderRow::buildSuccessBox() {
    m_success = resultBox(Theme::Signal::green, this);
    auto* success = new QVBoxLayout(m_success);
    success->setContentsMargins(8, 8, 8, 8);
    success->setSpacing(6);
    auto* found = new QHBoxLayout;
    found->setSpacing(4);
    found->addWidget(new SymbolLabel(
        QStringLiteral("checkmark.circle.fill"), 11,
        [] { return Theme::signalText(Theme::Signal::green); }, m_success));
    m_successText = ThemedLabel::compact(
        QString(), Theme::font(11, QFont::Medium),
        [] { return Theme::signalText(Theme::Signal::green); }, m_success);
    found->addWidget(m_successText);
    found->addStretch(1);
    success->addLayout(found);
    m_modelRow = new QWidget(m_success);
    auto* modelRow = new QHBoxLayout(m_modelRow);
    modelRow->setContentsMargins(0, 0, 0, 0);
    modelRow->setSpacing(8);
    modelRow->addWidget(ThemedLabel::compact(
        QStringLiteral("Model:"), Theme::font(11), [] { return Theme::foreground(0.6); },
        m_modelRow));
    m_models = new CustomMenu(m_modelRow);
    m_models->setFontSize(11);
    m_models->setMaximumWidth(200);
    m_models->onSelect = [this](const QString& name) { setModelName(name); };
    modelRow->addWidget(m_models);
    modelRow->addStretch(1);
    success->addWidget(m_modelRow);
    return m_success;
}

QWidget* LocalProviderRow::buildErrorBox() {
    m_error = resultBox(Theme::Signal::red, this);
    auto* error = new QHBoxLayout(m_error);
    error->setContentsMargins(8, 8, 8, 8);
    error->setSpacing(4);
    error->addWidget(new SymbolLabel(
                         QStringLiteral("xmark.circle.fill"), 11,
                         [] { return Theme::signalText(Theme::Signal::red); }, m_error),
                     0, Qt::AlignTop);
    m_errorText = ThemedLabel::compact(
        QString(), Theme::font(11), [] { return Theme::signalText(Theme::Signal::red); }, m_error);
    m_errorText->setWrapping();
    error->addWidget(m_errorText, 1);
    return m_error;
}

QString LocalProviderRow::address() const {
    return m_address->lineEdit()->text();
}

void LocalProviderRow::setAddress(const QString& address) {
    m_address->lineEdit()->setText(address);
}

void LocalProviderRow::setModelName(const QString& name) {
    if (name == m_modelName)
        return;
    m_modelName = name;
    m_models->setSelectedOption(name);
}

void LocalProviderRow::setTestResult(const ConnectionTestResult& result) {
    m_result = result;
    refresh();
}

bool LocalProviderRow::isDefaultHintShown() const {
    return m_defaultHint->isVisibleTo(this);
}

QString LocalProviderRow::resultText() const {
    switch (m_result.kind) {
    case ConnectionTestResult::Kind::idle:
        return QString();
    case ConnectionTestResult::Kind::testing:
        return QStringLiteral("Testing connection...");
    case ConnectionTestResult::Kind::success:
        return m_successText->text();
    case ConnectionTestResult::Kind::error:
        return m_errorText->text();
    }
    return QString();
}

void LocalProviderRow::refresh() {
    m_defaultHint->setVisible(address().isEmpty());
    const ConnectionTestResult::Kind kind = m_result.kind;
    m_test->setEnabled(kind != ConnectionTestResult::Kind::testing);
    m_test->setBusy(kind == ConnectionTestResult::Kind::testing);
    m_testing->setVisible(kind == ConnectionTestResult::Kind::testing);
    m_success->setVisible(kind == ConnectionTestResult::Kind::success);
    m_error->setVisible(kind == ConnectionTestResult::Kind::error);
    if (kind == ConnectionTestResult::Kind::success) {
        const qsizetype count = m_result.models.size();
        m_successText->setText(QStringLiteral("Connected! Found %1 model%2")
                                   .arg(count)
                                   .arg(count == 1 ? QString() : QStringLiteral("s")));
        m_models->setOptions(m_result.models);
        m_modelRow->setVisible(!m_result.models.isEmpty());
        // The picker comes on screen: an empty choice takes the first model.
        if (m_modelName.isEmpty() && !m_result.models.isEmpty())
            setModelName(m_result.models.first());
        m_models->setSelectedOption(m_modelName);
    } else if (kind == ConnectionTestResult::Kind::error) {
        m_errorText->setText(m_result.message);
    }
}
