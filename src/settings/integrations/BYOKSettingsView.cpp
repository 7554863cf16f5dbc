#include "settings/integrations/BYOKSettingsView.h"

#include "models/SettingsKeys.h"
#include "models/SettingsStore.h"
#include "platform/Log.h"
#include "platform/SecretStore.h"
#include "server/WebSocketManager.h"
#include "settings/integrations/CollapsibleCard.h"
#include "settings/integrations/ProviderKeyRow.h"
#include "settings/integrations/SaveIndicator.h"
#include "theme/ToggleSwitch.h"

#include <QVBoxLayout>

BYOKSettingsView::BYOKSettingsView(WebSocketManager* wsManager, QWidget* parent)
    : QWidget(parent), m_ws(wsManager),
      m_byokEnabled(SettingsStore::shared().value(SettingsKeys::byokEnabled)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_card = new CollapsibleCard(QStringLiteral("key.fill"), QStringLiteral("Custom API Keys"),
                                 QFont::Normal, this);
    column->addWidget(m_card);
    buildEnabledSwitch();
    buildKeyRows();

    connect(m_card, &CollapsibleCard::appeared, this, &BYOKSettingsView::loadAPIKeys);
    connect(&SecretStore::shared(), &SecretStore::changed, this,
            &BYOKSettingsView::storedKeyChanged);
    countConfiguredKeys();
    refreshHeader();
}

void BYOKSettingsView::buildEnabledSwitch() {
    m_switch = new ToggleSwitch(m_card);
    m_switch->setCheckedImmediately(m_byokEnabled);
    m_switch->setToolTip(tr("Use your own API keys"));
    connect(m_switch, &QAbstractButton::toggled, this, &BYOKSettingsView::setByokEnabled);
    m_card->addHeaderWidget(m_switch);
}

void BYOKSettingsView::buildKeyRows() {
    QVBoxLayout* body = m_card->bodyLayout();
    for (AIProvider provider : AIProvider::keyBasedProviders()) {
        auto* row = new ProviderKeyRow(provider, m_card);
        m_rows.append(row);
        body->addWidget(row);
    }
    m_save = new SaveIndicator(QStringLiteral("Save Keys"), m_card);
    connect(m_save, &SaveIndicator::saveRequested, this, &BYOKSettingsView::saveAPIKeys);
    body->addWidget(m_save);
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
    // Keys the cache knows are shown at once; the others as the keyring answers.
    AIProvider::loadSavedKeys();
    for (ProviderKeyRow* row : std::as_const(m_rows)) {
        const AIProvider provider = row->provider();
        row->showStored(provider.keyState(), provider.savedKey().value_or(QString()));
    }
    countConfiguredKeys();
    refreshHeader();
}

void BYOKSettingsView::storedKeyChanged(const QString& key) {
    for (ProviderKeyRow* row : std::as_const(m_rows)) {
        const AIProvider provider = row->provider();
        if (provider.apiKeyKey() != key)
            continue;
        const std::optional<QString> stored = SecretStore::shared().value(key);
        // What the user typed stays until it is saved.
        if (!row->isEdited() || (stored && *stored == row->apiKey()))
            row->showStored(provider.keyState(), stored.value_or(QString()));
    }
    countConfiguredKeys();
    refreshHeader();
}

void BYOKSettingsView::saveAPIKeys() {
    if (m_save->isSaving())
        return;
    m_save->start();
    m_saveFailure.clear();
    // Only what differs from the stored key is written. A key that could not be read counts as
    // empty here, so an empty field never removes it.
    QList<ProviderKeyRow*> changed;
    for (ProviderKeyRow* row : std::as_const(m_rows)) {
        const std::optional<QString> stored =
            SecretStore::shared().value(row->provider().apiKeyKey());
        if (row->apiKey() != stored.value_or(QString()))
            changed.append(row);
    }
    m_unansweredWrites = int(changed.size());
    for (ProviderKeyRow* row : std::as_const(changed)) {
        const AIProvider provider = row->provider();
        const bool removing = row->apiKey().isEmpty();
        provider.saveKey(row->apiKey(), this, [this, provider, removing](const QString& error) {
            if (!error.isEmpty() && m_saveFailure.isEmpty()) {
                m_saveFailure = (removing ? tr("Could not remove the %1 key from the keyring: %2")
                                          : tr("Could not store the %1 key in the keyring: %2"))
                                    .arg(provider.rawValue(), error);
                Log::line(QStringLiteral("❌ Keyring refused a provider key (%1)")
                              .arg(provider.rawValue()));
            }
            if (--m_unansweredWrites == 0)
                finishSaving();
        });
    }
    if (changed.isEmpty())
        finishSaving();
}

void BYOKSettingsView::finishSaving() {
    countConfiguredKeys();
    refreshHeader();
    // The switch decides what the server is told, as it does when flipped.
    sendAPIKeys();
    m_save->finish(m_saveFailure);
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
    // Sent once the keyring has answered for every key, so that keys still being read are not
    // left out; one that could not be read is left out.
    const bool enabled = m_byokEnabled;
    AIProvider::loadSavedKeys(this, [this, enabled] {
        UpdateAPIKeysRequest request;
        request.enabled = enabled;
        if (enabled)
            request.keys = AIProvider::environmentFromSavedKeys();
        if (m_ws && m_ws->isConnected())
            m_ws->send(request, UpdateAPIKeysRequest::messageType);
    });
}
