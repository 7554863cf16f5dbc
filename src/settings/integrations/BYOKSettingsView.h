#pragma once

#include "models/AIProvider.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class CollapsibleCard;
class ProviderKeyRow;
class SaveIndicator;
class ToggleSwitch;
class WebSocketManager;

// The own-API-keys section of the General pane: a switch that tells the local server to use the
// user's keys or the hosted ones, and a key field per cloud provider. Keys live in the system
// keyring only; Save stores there the keys the user changed and hands them to the server in one
// "update_api_keys" message, as does every flip of the switch. A key the keyring did not give is
// shown as such and is never removed or overwritten unless the user typed a new one.
class BYOKSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit BYOKSettingsView(WebSocketManager* wsManager, QWidget* parent = nullptr);

    void loadAPIKeys();
    void saveAPIKeys();
    void sendAPIKeys();
    void setByokEnabled(bool enabled);

    bool byokEnabled() const { return m_byokEnabled; }
    // Providers whose stored key is known and not empty.
    int configuredKeyCount() const { return m_configuredKeyCount; }

    bool isExpanded() const;
    void setExpanded(bool expanded);
    QString apiKey(AIProvider provider) const;
    void setApiKey(AIProvider provider, const QString& key);
    void setSaveTimings(int savingMs, int savedMs);

    ProviderKeyRow* row(AIProvider provider) const;
    ToggleSwitch* enabledSwitch() const { return m_switch; }
    CollapsibleCard* card() const { return m_card; }
    SaveIndicator* saveLine() const { return m_save; }

private:
    void buildEnabledSwitch();
    void buildKeyRows();
    void storedKeyChanged(const QString& key);
    void finishSaving();
    void countConfiguredKeys();
    void refreshHeader();

    QPointer<WebSocketManager> m_ws;
    bool m_byokEnabled = false;
    int m_configuredKeyCount = 0;
    CollapsibleCard* m_card;
    ToggleSwitch* m_switch;
    QList<ProviderKeyRow*> m_rows;
    SaveIndicator* m_save;
    // Writes of the running save still unanswered, and the first failure among them.
    int m_unansweredWrites = 0;
    QString m_saveFailure;
};
