#include "settings/integrations/BYOKSettingsView.h"

#include "models/SettingsKeys.h"
#include "models/SettingsStore.h"
#include "platform/Log.h"
#include "platform/SecretStore.h"
#include "server/WebSocketManager.h"
#include "settings/ToggleSwitch.h"
#include "settings/integrations/CollapsibleCard.h"
#include "settings/integrations/ProviderKeyRow.h"
#include "settings/integrations/SaveIndicator.h"

#include <QVBoxLayout>

BYOKSettingsView::BYOKSettingsView(WebSocketManager* wsManager, QWidget* parent)
    : QWidget(parent), m_ws(wsManager),
      m_byokEnabled(SettingsStore::shared().value(SettingsKeys::byokEnabled)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_card =
        new CollapsibleCard(QStringLiteral("key.fill"), QStringLiteral("Custom API Keys"), this);
    column->addWidget(m_card);

    m_switch = new ToggleSwitch(m_card);
    m_switch->setCheckedImmediately(m_byokEnabled);
    m_switch->setToolTip(tr("Use your own API keys"));
    connect(m_switch, &QAbstractButton::toggled, this, &BYOKSettingsView::setByokEnabled);
    m_card->addHeaderWidget(m_switch);

    QVBoxLayout* body = m_card->bodyLayout();
    for (AIProvider provider : AIProvider::keyBasedProviders()) {
        auto* row = new ProviderKeyRow(provider, m_card);
        m_rows.append(row);
        body->addWidget(row);
    }
    m_save = new SaveIndicator(QStringLiteral("Save Keys"), m_card);
    connect(m_save, &SaveIndicator::saveRequested, this, &BYOKSettingsView::saveAPIKeys);
    body->addWidget(m_save);

    connect(m_card, &CollapsibleCard::appeared, this, &BYOKSettingsView::loadAPIKeys);
    refreshHeader();
}

ProviderKeyRow* BYOKSettingsView::row(AIProvider provider) const {
    for (ProviderKeyRow* row : m_rows) {
        if (row->provider() == provider)
            return row;
    }
    return nullptr;
}

bool BYOKSettingsView::isExpanded() const {
    return m_card->isExpanded();
}

void BYOKSettingsView::setExpanded(bool expanded) {
    m_card->setExpanded(expanded);
}

QString BYOKSettingsView::apiKey(AIProvider provider) const {
    ProviderKeyRow* r = row(provider);
    return r ? r->apiKey() : QString();
}

void BYOKSettingsView::setApiKey(AIProvider provider, const QString& key) {
    if (ProviderKeyRow* r = row(provider))
        r->setApiKey(key);
}

void BYOKSettingsView::setSaveTimings(int savingMs, int savedMs) {
    m_save->setTimings(savingMs, savedMs);
}

void BYOKSettingsView::countConfiguredKeys() {
    int count = 0;
    for (AIProvider provider : AIProvider::keyBasedProviders()) {
        if (provider.savedKey())
            ++count;
    }
    m_configuredKeyCount = count;
}

void BYOKSettingsView::refreshHeader() {
    m_card->setIconActive(m_byokEnabled);
    m_card->setSubtitle(m_byokEnabled ? QStringLiteral("Using your own API keys")
                                      : QStringLiteral("Using hosted API keys"));
    m_card->setBadge(m_byokEnabled && m_configuredKeyCount > 0
                         ? QStringLiteral("%1 configured").arg(m_configuredKeyCount)
                         : QString());
}

void BYOKSettingsView::loadAPIKeys() {
    QStringList names;
    for (ProviderKeyRow* row : std::as_const(m_rows))
        names.append(row->provider().apiKeyKey());
    SecretStore::shared().preload(names);
    for (ProviderKeyRow* row : std::as_const(m_rows))
        row->setApiKey(row->provider().savedKey().value_or(QString()));
    countConfiguredKeys();
    refreshHeader();
}

void BYOKSettingsView::saveAPIKeys() {
    if (m_save->isSaving())
        return;
    QString failure;
    for (ProviderKeyRow* row : std::as_const(m_rows)) {
        if (!row->provider().saveKey(row->apiKey()) && failure.isEmpty()) {
            failure = tr("Could not store the %1 key in the keyring: %2")
                          .arg(row->provider().rawValue(), SecretStore::shared().lastError());
            Log::line(QStringLiteral("❌ Keyring refused a provider key (%1)")
                          .arg(row->provider().rawValue()));
        }
    }
    countConfiguredKeys();
    refreshHeader();
    // The switch decides what the server is told, as it does when flipped.
    sendAPIKeys();
    m_save->begin(failure);
}

void BYOKSettingsView::setByokEnabled(bool enabled) {
    // Set from outside: show it on the switch without a second round through here.
    if (m_switch->isChecked() != enabled)
        m_switch->setCheckedImmediately(enabled);
    SettingsStore::shared().setValue(SettingsKeys::byokEnabled, enabled);
    m_byokEnabled = enabled;
    refreshHeader();
    sendAPIKeys();
}

void BYOKSettingsView::sendAPIKeys() {
    UpdateAPIKeysRequest request;
    request.enabled = m_byokEnabled;
    if (m_byokEnabled)
        request.keys = AIProvider::environmentFromSavedKeys();
    if (m_ws && m_ws->isConnected())
        m_ws->send(request, UpdateAPIKeysRequest::messageType);
}
