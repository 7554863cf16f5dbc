#include "models/AIProvider.h"

#include "models/SettingsKeys.h"
#include "models/SettingsStore.h"
#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QHashFunctions>

const std::array<AIProvider, 8>& AIProvider::allCases() {
    static const std::array<AIProvider, 8> cases{openai,  anthropic, google, xai,
                                                 mistral, groq,      ollama, lmstudio};
    return cases;
}

std::optional<AIProvider> AIProvider::fromRawValue(const QString& text) {
    for (AIProvider provider : allCases()) {
        if (provider.rawValue() == text)
            return provider;
    }
    return std::nullopt;
}

QString AIProvider::rawValue() const {
    switch (m_case) {
    case openai:
        return QStringLiteral("OpenAI");
    case anthropic:
        return QStringLiteral("Anthropic");
    case google:
        return QStringLiteral("Google");
    case xai:
        return QStringLiteral("xAI");
    case mistral:
        return QStringLiteral("Mistral");
    case groq:
        return QStringLiteral("Groq");
    case ollama:
        return QStringLiteral("Ollama");
    case lmstudio:
        return QStringLiteral("LM Studio");
    }
    return QString();
}

QString AIProvider::settingsName() const {
    return rawValue().toLower();
}

QString AIProvider::apiKeyKey() const {
    return SettingsKeys::byokApiKey(settingsName());
}

QString AIProvider::modelDefaultsKey() const {
    return SettingsKeys::byokModel(settingsName());
}

QString AIProvider::keyPlaceholder() const {
    switch (m_case) {
    case ollama:
        return QStringLiteral("Enter Base URL (default: http://localhost:11434)");
    case lmstudio:
        return QStringLiteral("Enter Base URL (default: http://localhost:1234/v1)");
    default:
        return QStringLiteral("Enter your ") + rawValue() + QStringLiteral(" API key");
    }
}

QString AIProvider::environmentVariable() const {
    switch (m_case) {
    case openai:
        return QStringLiteral("OPENAI_API_KEY");
    case anthropic:
        return QStringLiteral("ANTHROPIC_API_KEY");
    case google:
        return QStringLiteral("GOOGLE_GENERATIVE_AI_API_KEY");
    case xai:
        return QStringLiteral("XAI_API_KEY");
    case mistral:
        return QStringLiteral("MISTRAL_API_KEY");
    case groq:
        return QStringLiteral("GROQ_API_KEY");
    case ollama:
        return QStringLiteral("OLLAMA_BASE_URL");
    case lmstudio:
        return QStringLiteral("LM_STUDIO_BASE_URL");
    }
    return QString();
}

QStringList AIProvider::models() const {
    switch (m_case) {
    case openai:
        return {QStringLiteral("GPT-4o"),       QStringLiteral("GPT-4o Mini"),
                QStringLiteral("GPT-4.1"),      QStringLiteral("GPT-4.1 Mini"),
                QStringLiteral("GPT-4.1 Nano"), QStringLiteral("GPT-5"),
                QStringLiteral("GPT-5 Mini"),   QStringLiteral("GPT-5 Nano"),
                QStringLiteral("GPT-5 Pro"),    QStringLiteral("GPT-5.2"),
                QStringLiteral("o1"),           QStringLiteral("o3"),
                QStringLiteral("o3-mini"),      QStringLiteral("o3 Pro"),
                QStringLiteral("o4-mini")};
    case anthropic:
        return {QStringLiteral("Claude 3.5 Sonnet"), QStringLiteral("Claude 3.5 Haiku"),
                QStringLiteral("Claude 3.7 Sonnet"), QStringLiteral("Claude Sonnet 4"),
                QStringLiteral("Claude Sonnet 4.5"), QStringLiteral("Claude Opus 4"),
                QStringLiteral("Claude Opus 4.1"),   QStringLiteral("Claude Opus 4.5"),
                QStringLiteral("Claude Haiku 4.5"),  QStringLiteral("Claude Opus 4.6")};
    case google:
        return {QStringLiteral("Gemini 2.5 Flash"),      QStringLiteral("Gemini 2.5 Flash Lite"),
                QStringLiteral("Gemini 2.5 Pro"),        QStringLiteral("Gemini 2.0 Flash"),
                QStringLiteral("Gemini 2.0 Flash Lite"), QStringLiteral("Gemini 3 Flash"),
                QStringLiteral("Gemini 3 Pro Preview")};
    case xai:
        return {QStringLiteral("Grok 3"),
                QStringLiteral("Grok 3 Fast"),
                QStringLiteral("Grok 3 Mini"),
                QStringLiteral("Grok 3 Mini Fast"),
                QStringLiteral("Grok 4"),
                QStringLiteral("Grok 4 Fast Non-Reasoning"),
                QStringLiteral("Grok 4 Fast Reasoning"),
                QStringLiteral("Grok 4.1 Fast Non-Reasoning"),
                QStringLiteral("Grok 4.1 Fast Reasoning")};
    case mistral:
        return {QStringLiteral("Mistral Large 3"), QStringLiteral("Mistral Medium"),
                QStringLiteral("Mistral Small"),   QStringLiteral("Ministral 3B"),
                QStringLiteral("Ministral 8B"),    QStringLiteral("Ministral 14B"),
                QStringLiteral("Pixtral Large"),   QStringLiteral("Codestral"),
                QStringLiteral("Devstral Small"),  QStringLiteral("Magistral Medium"),
                QStringLiteral("Magistral Small")};
    case groq:
        return {QStringLiteral("Llama 3.3 70B"), QStringLiteral("Llama 3.1 8B"),
                QStringLiteral("Llama 3.1 70B"), QStringLiteral("Llama 4 Maverick"),
                QStringLiteral("Llama 4 Scout")};
    case ollama:
    case lmstudio: {
        const QString prefix =
            m_case == ollama ? QStringLiteral("ollama:") : QStringLiteral("lmstudio:");
        const QString fallback =
            m_case == ollama ? QStringLiteral("llama3") : QStringLiteral("local-model");
        const QString saved =
            SettingsStore::shared().optionalString(modelDefaultsKey()).value_or(QString());
        return {prefix + (saved.isEmpty() ? fallback : saved)};
    }
    }
    return {};
}

QList<AIProvider> AIProvider::keyBasedProviders() {
    QList<AIProvider> result;
    for (AIProvider provider : allCases()) {
        if (!provider.isLocal())
            result.append(provider);
    }
    return result;
}

QList<AIProvider> AIProvider::localProviders() {
    QList<AIProvider> result;
    for (AIProvider provider : allCases()) {
        if (provider.isLocal())
            result.append(provider);
    }
    return result;
}

std::optional<QString> AIProvider::savedKey() const {
    const std::optional<QString> value = isLocal()
                                             ? SettingsStore::shared().optionalString(apiKeyKey())
                                             : SecretStore::shared().value(apiKeyKey());
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

SecretStore::State AIProvider::keyState() const {
    if (!isLocal())
        return SecretStore::shared().state(apiKeyKey());
    return SettingsStore::shared().optionalString(apiKeyKey()) ? SecretStore::State::present
                                                               : SecretStore::State::absent;
}

void AIProvider::saveKey(const QString& value, QObject* context,
                         SecretStore::WriteDone done) const {
    if (isLocal()) {
        if (value.isEmpty())
            SettingsStore::shared().remove(apiKeyKey());
        else
            SettingsStore::shared().setString(apiKeyKey(), value);
        if (done) {
            QObject* target = context ? context : QCoreApplication::instance();
            QMetaObject::invokeMethod(
                target, [done = std::move(done)] { done(QString()); }, Qt::QueuedConnection);
        }
        return;
    }
    if (value.isEmpty())
        SecretStore::shared().remove(apiKeyKey(), context, std::move(done));
    else
        SecretStore::shared().setValue(apiKeyKey(), value, context, std::move(done));
}

QStringList AIProvider::secretKeyNames() {
    QStringList names;
    for (AIProvider provider : keyBasedProviders())
        names.append(provider.apiKeyKey());
    return names;
}

void AIProvider::loadSavedKeys(QObject* context, std::function<void()> done) {
    SecretStore::shared().load(secretKeyNames(), context, std::move(done));
}

QMap<QString, QString> AIProvider::environmentFromSavedKeys() {
    QMap<QString, QString> environment;
    for (AIProvider provider : allCases()) {
        if (const std::optional<QString> key = provider.savedKey())
            environment.insert(provider.environmentVariable(), *key);
    }
    return environment;
}

QStringList AIProvider::availableModelNames() {
    QStringList names;
    if (!SettingsStore::shared().value(SettingsKeys::byokEnabled)) {
        for (AIProvider provider : allCases())
            names += provider.models();
        return names;
    }
    for (AIProvider provider : allCases()) {
        if (provider.savedKey())
            names += provider.models();
    }
    if (names.isEmpty())
        return AIProvider(google).models();
    return names;
}
