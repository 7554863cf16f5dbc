#pragma once

#include "server/WebSocketManager.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class CustomMenu;
class CustomStepper;
class TextEditor;
class ModelMenu;
class QVBoxLayout;
class SettingsToggleRow;
class ThemedLabel;
class ThemedSlider;

// The General pane: "Launch at Login" and the AI configuration handed to the local server
// (default and image model, temperature, step limit, zero data retention, system prompt),
// then the local AI runtimes and own-API-keys sections. Every control writes its setting at
// once; a change of an AI setting sends one "update_ai_settings" request with all six stored
// values while the connection is up. Opening the pane sends nothing.
class GeneralSettingsView : public QWidget {
    Q_OBJECT
public:
    static inline const QStringList imageModels{
        QStringLiteral("DALL-E 3"), QStringLiteral("DALL-E 2"), QStringLiteral("Nano Banana")};

    explicit GeneralSettingsView(WebSocketManager* wsManager, QWidget* parent = nullptr);

    // Sends the six stored AI settings on the next turn of the event loop.
    static void scheduleAISettingsUpdate(WebSocketManager* wsManager);
    // Sends them now, when connected; nothing otherwise.
    static void sendAISettings(WebSocketManager* wsManager);

    SettingsToggleRow* launchAtLoginRow() const { return m_launchAtLogin; }
    ModelMenu* modelMenu() const { return m_model; }
    CustomMenu* imageModelMenu() const { return m_imageModel; }
    ThemedSlider* temperatureSlider() const { return m_temperature; }
    ThemedLabel* temperatureLabel() const { return m_temperatureValue; }
    CustomStepper* maxStepsStepper() const { return m_maxSteps; }
    SettingsToggleRow* zeroDataRetentionRow() const { return m_zeroDataRetention; }
    TextEditor* systemPromptEditor() const { return m_systemPrompt; }

private:
    void buildAppBehavior(QVBoxLayout* column);
    void buildAIConfiguration(QVBoxLayout* column);
    void buildModelField(QVBoxLayout* fields);
    void buildImageModelField(QVBoxLayout* fields);
    void buildTemperatureField(QVBoxLayout* fields);
    void buildMaxStepsField(QVBoxLayout* fields);
    void buildZeroDataRetentionRow(QVBoxLayout* fields);
    void buildSystemPromptField(QVBoxLayout* fields);
    void setLaunchAtLogin(bool on);
    void scheduleUpdate() { scheduleAISettingsUpdate(m_wsManager); }

    QPointer<WebSocketManager> m_wsManager;
    SettingsToggleRow* m_launchAtLogin;
    ModelMenu* m_model;
    CustomMenu* m_imageModel;
    ThemedSlider* m_temperature;
    ThemedLabel* m_temperatureValue;
    CustomStepper* m_maxSteps;
    SettingsToggleRow* m_zeroDataRetention;
    TextEditor* m_systemPrompt;
};
