#pragma once

#include "platform/SecretStore.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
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

    // The saved key (or local base address) when it exists and is not empty: a cloud key as far
    // as the secret store's cache knows it (see loadSavedKeys), never waiting for the keyring.
    std::optional<QString> savedKey() const;
    // What is known of the saved key; a local address is always known.
    SecretStore::State keyState() const;
    // Stores the key or address exactly as given in the store that holds it; empty text removes
    // it. `done` runs later in `context` with the keyring's refusal, empty on success.
    void saveKey(const QString& value, QObject* context = nullptr,
                 SecretStore::WriteDone done = {}) const;

    // The secret store's names of the cloud providers' keys.
    static QStringList secretKeyNames();
    // Reads the cloud keys the cache does not know yet; `done` runs in `context` once none is
    // still being read (each is then known, or could not be read).
    static void loadSavedKeys(QObject* context = nullptr, std::function<void()> done = {});

    // Environment name -> saved key, for every provider with a non-empty saved key.
    static QMap<QString, QString> environmentFromSavedKeys();
    // The names the model pickers offer, from the settings and the secret store's cache.
    static QStringList availableModelNames();

    constexpr bool operator==(const AIProvider&) const = default;

private:
    Case m_case;
};

inline size_t qHash(AIProvider provider, size_t seed = 0) {
    return ::qHash(int(provider.value()), seed);
}
