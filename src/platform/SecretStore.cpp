#include "platform/SecretStore.h"

#include "platform/linux/KeychainSecretStore.h"

namespace {
SecretStore* installedStore = nullptr;
}

SecretStore& SecretStore::shared() {
    if (installedStore)
        return *installedStore;
    static KeychainSecretStore keychain;
    return keychain;
}

void SecretStore::setShared(SecretStore* store) {
    installedStore = store;
}

std::optional<QString> InMemorySecretStore::value(const QString& key) {
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

bool InMemorySecretStore::setValue(const QString& key, const QString& value) {
    m_values.insert(key, value);
    return true;
}

bool InMemorySecretStore::remove(const QString& key) {
    m_values.remove(key);
    return true;
}
