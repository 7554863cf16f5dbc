#pragma once

#include "models/AIProvider.h"
#include "settings/integrations/ConnectionTestResult.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class CollapsibleCard;
class LocalProviderRow;
class LocalRuntimeProbe;
class SaveIndicator;
class WebSocketManager;

// The local-AI section of the General pane: for Ollama and LM Studio a base address (tested
// against the runtime, which lists its models) and a model name. Save stores them as plain
// settings and hands the provider map to the local server in one "update_api_keys" message.
class LocalAISettingsView : public QWidget {
    Q_OBJECT
public:
    explicit LocalAISettingsView(WebSocketManager* wsManager, QWidget* parent = nullptr);

    void loadLocalProviders();
    void saveLocalProviders();
    void testConnection(AIProvider provider);

    bool isExpanded() const;
    void setExpanded(bool expanded);
    QString address(AIProvider provider) const;
    void setAddress(AIProvider provider, const QString& address);
    QString modelName(AIProvider provider) const;
    void setModelName(AIProvider provider, const QString& name);
    ConnectionTestResult testResult(AIProvider provider) const;

    void setSaveTimings(int savingMs, int savedMs);
    void setTestTimeout(int ms);

    LocalProviderRow* row(AIProvider provider) const;
    CollapsibleCard* card() const { return m_card; }
    SaveIndicator* saveLine() const { return m_save; }

private:
    void buildCardBody();

    QPointer<WebSocketManager> m_ws;
    CollapsibleCard* m_card;
    QList<LocalProviderRow*> m_rows;
    SaveIndicator* m_save;
    LocalRuntimeProbe* m_probe;
};
