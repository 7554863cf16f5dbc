#include "settings/integrations/LocalAISettingsView.h"

#include "models/SettingsKeys.h"
#include "models/SettingsStore.h"
#include "server/WebSocketManager.h"
#include "settings/SettingsSaveNotice.h"
#include "settings/integrations/CollapsibleCard.h"
#include "settings/integrations/LocalProviderRow.h"
#include "settings/integrations/LocalRuntimeProbe.h"
#include "settings/integrations/SaveIndicator.h"
#include "theme/Theme.h"
#include "theme/ThemedLabel.h"

#include <QVBoxLayout>

LocalAISettingsView::LocalAISettingsView(WebSocketManager* wsManager, QWidget* parent)
    : QWidget(parent), m_ws(wsManager), m_probe(new LocalRuntimeProbe(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_card = new CollapsibleCard(QStringLiteral("desktopcomputer"),
                                 QStringLiteral("Local AI Integration"), QFont::DemiBold, this);
    m_card->setSubtitle(QStringLiteral("Run models locally on your computer"));
    column->addWidget(m_card);
    buildCardBody();
    connect(m_card, &CollapsibleCard::appeared, this, &LocalAISettingsView::loadLocalProviders);
}

void LocalAISettingsView::buildCardBody() {
    QVBoxLayout* body = m_card->bodyLayout();
    auto* intro = ThemedLabel::compact(
        QStringLiteral("Connect to local AI providers running on your "
                       "machine. These models run privately and "
                       "offline."),
        Theme::font(12), [] { return Theme::foreground(0.6); }, m_card);
    intro->setWrapping();
    intro->setContentsMargins(0, 0, 0, 4);
    body->addWidget(intro);
    for (AIProvider provider : AIProvider::localProviders()) {
        auto* row = new LocalProviderRow(provider, m_card);
        row->onTest = [this, provider] { testConnection(provider); };
        m_rows.append(row);
        body->addWidget(row);
    }
    m_save = new SaveIndicator(QStringLiteral("Save Settings"), m_card);
    connect(m_save, &SaveIndicator::saveRequested, this, &LocalAISettingsView::saveLocalProviders);
    body->addWidget(m_save);
}

LocalProviderRow* LocalAISettingsView::row(AIProvider provider) const {
    for (LocalProviderRow* row : m_rows) {
        if (row->provider() == provider)
            return row;
    }
    return nullptr;
}

bool LocalAISettingsView::isExpanded() const {
    return m_card->isExpanded();
}

void LocalAISettingsView::setExpanded(bool expanded) {
    m_card->setExpanded(expanded);
}

QString LocalAISettingsView::address(AIProvider provider) const {
    LocalProviderRow* r = row(provider);
    return r ? r->address() : QString();
}

void LocalAISettingsView::setAddress(AIProvider provider, const QString& address) {
    if (LocalProviderRow* r = row(provider))
        r->setAddress(address);
}

QString LocalAISettingsView::modelName(AIProvider provider) const {
    LocalProviderRow* r = row(provider);
    return r ? r->modelName() : QString();
}

void LocalAISettingsView::setModelName(AIProvider provider, const QString& name) {
    if (LocalProviderRow* r = row(provider))
        r->setModelName(name);
}

ConnectionTestResult LocalAISettingsView::testResult(AIProvider provider) const {
    LocalProviderRow* r = row(provider);
    return r ? r->testResult() : ConnectionTestResult::idle();
}

void LocalAISettingsView::setSaveTimings(int savingMs, int savedMs) {
    m_save->setTimings(savingMs, savedMs);
}

void LocalAISettingsView::setTestTimeout(int ms) {
    m_probe->setTimeout(ms);
}

void LocalAISettingsView::loadLocalProviders() {
    SettingsStore& settings = SettingsStore::shared();
    for (LocalProviderRow* row : std::as_const(m_rows)) {
        const AIProvider provider = row->provider();
        row->setAddress(settings.optionalString(provider.apiKeyKey()).value_or(QString()));
        row->setModelName(settings.optionalString(provider.modelDefaultsKey()).value_or(QString()));
    }
}

void LocalAISettingsView::saveLocalProviders() {
    SettingsStore& settings = SettingsStore::shared();
    for (LocalProviderRow* row : std::as_const(m_rows)) {
        const AIProvider provider = row->provider();
        // Stored (and so sent) cleaned the same way the test cleans what it asks.
        provider.saveKey(LocalRuntimeProbe::cleanedAddress(row->address()));
        const QString model = row->modelName();
        if (model.isEmpty())
            settings.remove(provider.modelDefaultsKey());
        else
            settings.setString(provider.modelDefaultsKey(), model);
    }
    // The message carries the cloud keys too: it waits until the keyring has answered for them.
    const bool enabled = settings.value(SettingsKeys::byokEnabled);
    AIProvider::loadSavedKeys(this, [this, enabled] {
        const UpdateAPIKeysRequest request{
            .keys = AIProvider::environmentFromSavedKeys(),
            .enabled = enabled,
        };
        if (m_ws && m_ws->isConnected())
            m_ws->send(request, UpdateAPIKeysRequest::messageType);
    });
    m_save->begin(SettingsSaveNotice::describe(settings.saveFailure()));
}

void LocalAISettingsView::testConnection(AIProvider provider) {
    LocalProviderRow* r = row(provider);
    if (!r)
        return;
    r->setTestResult(ConnectionTestResult::testing());
    QPointer<LocalProviderRow> target(r);
    m_probe->test(provider, r->address(), [target](const ConnectionTestResult& result) {
        if (target)
            target->setTestResult(result);
    });
}
