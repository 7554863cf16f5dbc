#include "settings/GeneralSettingsView.h"

#include "models/AIProvider.h"
#include "models/SettingsKeys.h"
#include "models/SettingsStore.h"
#include "platform/Log.h"
#include "platform/SecretStore.h"
#include "platform/linux/AutostartEntry.h"
#include "server/OutgoingRequests.h"
#include "server/WebSocketManager.h"
#include "settings/SettingsToggleRow.h"
#include "settings/ThemedSlider.h"
#include "settings/integrations/BYOKSettingsView.h"
#include "settings/integrations/LocalAISettingsView.h"
#include "theme/CustomMenu.h"
#include "theme/CustomStepper.h"
#include "theme/LineDivider.h"
#include "theme/ModelMenu.h"
#include "theme/RoundedCard.h"
#include "theme/ScrollArea.h"
#include "theme/TextEditor.h"
#include "theme/Theme.h"
#include "theme/ThemedLabel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

ThemedLabel* fieldLabel(const QString& text) {
    return ThemedLabel::foreground(text, Theme::font(11, QFont::Bold), 0.6);
}

ThemedLabel* note(const QString& text) {
    auto* label = ThemedLabel::foreground(text, Theme::font(11), 0.6 * 0.8);
    label->setWrapping();
    return label;
}

ThemedLabel* sectionTitle(const QString& text) {
    return ThemedLabel::foreground(text, Theme::font(14, QFont::DemiBold));
}

QVBoxLayout* group(QVBoxLayout* parent, int spacing) {
    auto* column = new QVBoxLayout;
    column->setSpacing(spacing);
    parent->addLayout(column);
    return column;
}

// A switch row in a section card, so that its inset reads as the card's and its switch lines up
// with every other row's.
RoundedCard* inCard(SettingsToggleRow* row) {
    auto* card = new RoundedCard(RoundedCard::sectionLook);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(row);
    return card;
}

template <typename Menu> void styleMenu(Menu* menu) {
    menu->setFontSize(13);
    menu->setHorizontalPadding(12);
    menu->setVerticalPadding(6);
    menu->setIconSize(10);
    menu->setBackgroundColor(std::nullopt);
    menu->setBorderRadius(std::nullopt);
    menu->setShowBorder(true);
}

} // namespace

GeneralSettingsView::GeneralSettingsView(WebSocketManager* wsManager, QWidget* parent)
    : QWidget(parent), m_wsManager(wsManager) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new ScrollArea(this);
    outer->addWidget(scroll);
    QVBoxLayout* column = scroll->contentLayout();
    column->setSpacing(32);
    column->setContentsMargins(0, 0, 12, 24);
    buildAppBehavior(column);
    buildAIConfiguration(column);
    column->addWidget(new LineDivider(0.1));
    column->addWidget(new LocalAISettingsView(wsManager));
    column->addWidget(new BYOKSettingsView(wsManager));
    column->addSpacing(40);
    column->addStretch(1);
}

void GeneralSettingsView::buildAppBehavior(QVBoxLayout* column) {
    QVBoxLayout* behavior = group(column, 16);
    behavior->addWidget(sectionTitle(QStringLiteral("App Behavior")));
    m_launchAtLogin = new SettingsToggleRow(
        QStringLiteral("Launch at Login"),
        QStringLiteral("Automatically start tovix when you log in to your computer"),
        SettingsStore::shared().value(SettingsKeys::launchAtLogin));
    behavior->addWidget(inCard(m_launchAtLogin));
    connect(m_launchAtLogin, &SettingsToggleRow::toggled, this,
            &GeneralSettingsView::setLaunchAtLogin);
}

void GeneralSettingsView::buildAIConfiguration(QVBoxLayout* column) {
    QVBoxLayout* ai = group(column, 20);
    ai->addWidget(sectionTitle(QStringLiteral("AI Configuration")));
    QVBoxLayout* fields = group(ai, 24);
    buildModelField(fields);
    buildImageModelField(fields);
    buildTemperatureField(fields);
    buildMaxStepsField(fields);
    buildZeroDataRetentionRow(fields);
    buildSystemPromptField(fields);
}

void GeneralSettingsView::buildModelField(QVBoxLayout* fields) {
    QVBoxLayout* model = group(fields, 8);
    model->addWidget(fieldLabel(QStringLiteral("DEFAULT MODEL")));
    m_model = new ModelMenu;
    m_model->setModels(AIProvider::availableModelNames());
    m_model->setSelectedOption(SettingsStore::shared().value(SettingsKeys::aiDefaultModel));
    styleMenu(m_model);
    m_model->onSelect = [this](const QString& name) {
        SettingsStore::shared().setValue(SettingsKeys::aiDefaultModel, name);
        scheduleUpdate();
    };
    model->addWidget(m_model, 0, Qt::AlignLeft);
    // The models offered follow the saved keys as the keyring gives them, and the own-keys switch.
    const auto offerModels = [this] { m_model->setModels(AIProvider::availableModelNames()); };
    connect(&SecretStore::shared(), &SecretStore::changed, this, [offerModels](const QString& key) {
        if (AIProvider::secretKeyNames().contains(key))
            offerModels();
    });
    connect(&SettingsStore::shared(), &SettingsStore::changed, this,
            [offerModels](const QString& key) {
                if (key == QLatin1StringView(SettingsKeys::byokEnabled.name))
                    offerModels();
            });
}

void GeneralSettingsView::buildImageModelField(QVBoxLayout* fields) {
    QVBoxLayout* image = group(fields, 8);
    image->addWidget(fieldLabel(QStringLiteral("IMAGE MODEL")));
    m_imageModel = new CustomMenu;
    m_imageModel->setOptions(imageModels);
    m_imageModel->setSelectedOption(SettingsStore::shared().value(SettingsKeys::aiImageModel));
    styleMenu(m_imageModel);
    m_imageModel->onSelect = [this](const QString& name) {
        SettingsStore::shared().setValue(SettingsKeys::aiImageModel, name);
        scheduleUpdate();
    };
    image->addWidget(m_imageModel, 0, Qt::AlignLeft);
}

void GeneralSettingsView::buildTemperatureField(QVBoxLayout* fields) {
    QVBoxLayout* temperature = group(fields, 8);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(fieldLabel(QStringLiteral("TEMPERATURE")));
    titleRow->addStretch(1);
    const double stored = SettingsStore::shared().value(SettingsKeys::aiTemperature);
    m_temperatureValue = new ThemedLabel(QString::asprintf("%.1f", stored), Theme::font(11),
                                         [] { return Theme::accent(); });
    titleRow->addWidget(m_temperatureValue);
    temperature->addLayout(titleRow);
    m_temperature = new ThemedSlider;
    m_temperature->setRange(0, 10);
    m_temperature->setValue(qRound(qBound(0.0, stored, 1.0) * 10));
    m_temperature->setAccessibleName(QStringLiteral("Temperature"));
    connect(m_temperature, &QSlider::valueChanged, this, [this](int steps) {
        const double value = steps / 10.0;
        SettingsStore::shared().setValue(SettingsKeys::aiTemperature, value);
        m_temperatureValue->setText(QString::asprintf("%.1f", value));
        scheduleUpdate();
    });
    temperature->addWidget(m_temperature);
    temperature->addWidget(note(QStringLiteral(
        "Adjusts creativity: 0 is focused and deterministic, 1 is creative and diverse.")));
}

void GeneralSettingsView::buildMaxStepsField(QVBoxLayout* fields) {
    QVBoxLayout* steps = group(fields, 8);
    steps->addWidget(fieldLabel(QStringLiteral("MAX STEPS")));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    m_maxSteps = new CustomStepper;
    m_maxSteps->setRange(1, 100);
    m_maxSteps->setFontSize(13);
    m_maxSteps->setButtonSize(28);
    m_maxSteps->setInputWidth(40);
    m_maxSteps->setHorizontalPadding(4);
    m_maxSteps->setValue(
        int(std::clamp<qint64>(SettingsStore::shared().value(SettingsKeys::aiMaxSteps),
                               std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
    connect(m_maxSteps, &CustomStepper::valueChanged, this,
            [](int value) { SettingsStore::shared().setValue(SettingsKeys::aiMaxSteps, value); });
    m_maxSteps->onUpdate = [this] { scheduleUpdate(); };
    row->addWidget(m_maxSteps);
    row->addWidget(note(QStringLiteral("Maximum tool iterations per request.")), 1);
    steps->addLayout(row);
}

void GeneralSettingsView::buildZeroDataRetentionRow(QVBoxLayout* fields) {
    m_zeroDataRetention = new SettingsToggleRow(
        QStringLiteral("Zero Data Retention"),
        QStringLiteral("Prevents the AI provider from storing your conversation data (may not "
                       "be supported by all models)"),
        SettingsStore::shared().value(SettingsKeys::aiZeroDataRetention));
    fields->addWidget(inCard(m_zeroDataRetention));
    connect(m_zeroDataRetention, &SettingsToggleRow::toggled, this, [this](bool on) {
        SettingsStore::shared().setValue(SettingsKeys::aiZeroDataRetention, on);
        scheduleUpdate();
    });
}

void GeneralSettingsView::buildSystemPromptField(QVBoxLayout* fields) {
    QVBoxLayout* prompt = group(fields, 8);
    prompt->addWidget(fieldLabel(QStringLiteral("SYSTEM PROMPT")));
    m_systemPrompt = new TextEditor(Theme::font(13));
    m_systemPrompt->setPadding(8, 8);
    m_systemPrompt->setPlaceholderOpacity(0.4);
    m_systemPrompt->setFixedHeight(100);
    m_systemPrompt->setText(SettingsStore::shared().value(SettingsKeys::aiSystemPrompt));
    m_systemPrompt->editor()->setAccessibleName(QStringLiteral("System prompt"));
    connect(m_systemPrompt, &TextEditor::textEdited, this, [this](const QString& text) {
        SettingsStore::shared().setValue(SettingsKeys::aiSystemPrompt, text);
        scheduleUpdate();
    });
    prompt->addWidget(m_systemPrompt);
    prompt->addWidget(
        note(QStringLiteral("Primary instructions that define the AI's persona and behavior.")));
}

void GeneralSettingsView::setLaunchAtLogin(bool on) {
    QString error;
    const bool done = on ? AutostartEntry::install(QCoreApplication::applicationFilePath(), &error)
                         : AutostartEntry::remove(&error);
    if (!done) {
        // The switch shows what is true on disk.
        Log::line(QStringLiteral("❌ Launch at login could not be %1: %2")
                      .arg(on ? QStringLiteral("turned on") : QStringLiteral("turned off"), error));
        m_launchAtLogin->setOn(!on);
        return;
    }
    SettingsStore::shared().setValue(SettingsKeys::launchAtLogin, on);
}

void GeneralSettingsView::scheduleAISettingsUpdate(WebSocketManager* wsManager) {
    if (!wsManager)
        return;
    // Each change sends its own request, built from what is stored when it runs.
    QTimer::singleShot(0, wsManager, [wsManager] { sendAISettings(wsManager); });
}

void GeneralSettingsView::sendAISettings(WebSocketManager* wsManager) {
    const SettingsStore& store = SettingsStore::shared();
    UpdateAISettingsRequest request;
    request.model = store.value(SettingsKeys::aiDefaultModel);
    request.imageModel = store.value(SettingsKeys::aiImageModel);
    request.temperature = store.value(SettingsKeys::aiTemperature);
    request.maxSteps = store.value(SettingsKeys::aiMaxSteps);
    request.systemPrompt = store.value(SettingsKeys::aiSystemPrompt);
    request.zeroDataRetention = store.value(SettingsKeys::aiZeroDataRetention);
    if (!wsManager || !wsManager->isConnected())
        return;
    wsManager->send(request, QStringLiteral("update_ai_settings"));
}
