#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The AI providers the agent can use, with their model catalogue and the settings under which the
// user's own keys (or a local runtime's address) and local model names are saved.
class AIProvider {
public:
    enum Case { openai, anthropic, google, xai, mistral, groq, ollama, lmstudio };

    constexpr AIProvider(Case c) : m_case(c) {}
    constexpr Case value() const { return m_case; }

    static const std::array<AIProvider, 8>& allCases();
    // Exact and case-sensitive display name ("LM Studio").
    static std::optional<AIProvider> fromRawValue(const QString& text);

    // The display name.
    QString rawValue() const;
    // The display name lower-cased as a whole, spaces kept ("lm studio").
    QString settingsName() const;
    // "byok_<name>_api_key": a cloud provider's key, kept in the SecretStore; a local runtime's
    // base address, a plain setting (an address is no secret).
    QString apiKeyKey() const;
    // "byok_<name>_model": the local model name, a setting.
    QString modelDefaultsKey() const;
    QString keyPlaceholder() const;
    QString environmentVariable() const;
    bool isLocal() const { return m_case == ollama || m_case == lmstudio; }

    // The names offered for this provider; for the local runtimes built from the saved model name.
    QStringList models() const;

    static QList<AIProvider> keyBasedProviders();
    static QList<AIProvider> localProviders();

    // The saved key (or local base address) when it exists and is not empty, read from the store
    // that holds it.
    std::optional<QString> savedKey() const;
    // Stores the key or address exactly as given in the store that holds it; empty text removes
    // it. False when the store refused (the SecretStore's lastError() says why).
    bool saveKey(const QString& value) const;

    // Environment name -> saved key, for every provider with a non-empty saved key.
    static QMap<QString, QString> environmentFromSavedKeys();
    // The names the model pickers offer, read afresh from the settings and the SecretStore.
    static QStringList availableModelNames();

    constexpr bool operator==(const AIProvider&) const = default;

private:
    Case m_case;
};

inline size_t qHash(AIProvider provider, size_t seed = 0) {
    return ::qHash(int(provider.value()), seed);
}
