#pragma once

#include "platform/SecretStore.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <optional>

// Secrets in the desktop keyring through the Secret Service (QtKeychain), one entry per key under
// the service name ("tovix"), the key as the account. QtKeychain's plaintext fallback stays off:
// when no keyring answers, reads give nothing and writes fail. Results are cached for the process,
// so only the first read of a key waits for the keyring (in a bounded local event loop).
class KeychainSecretStore : public QObject, public SecretStore {
    Q_OBJECT
public:
    explicit KeychainSecretStore(const QString& service = QStringLiteral("tovix"),
                                 std::chrono::milliseconds timeout = std::chrono::seconds(30));

    std::optional<QString> value(const QString& key) override;
    bool setValue(const QString& key, const QString& value) override;
    bool remove(const QString& key) override;

    void preload(const QStringList& keys) override;
    // Forgets cached values; the next read asks the keyring again.
    void clearCache() { m_cache.clear(); }

private:
    QString m_service;
    std::chrono::milliseconds m_timeout;
    // A cached std::nullopt means the keyring has no entry for the key.
    QHash<QString, std::optional<QString>> m_cache;
};
