#pragma once

#include "platform/SecretStore.h"

// Secrets in the desktop keyring through the Secret Service (QtKeychain), one entry per key under
// the service name ("tovix"), the key as the account. QtKeychain's plaintext fallback stays off:
// when no keyring answers, reads fail and writes fail. Every job runs asynchronously; a job that
// outlives the store's timeout is left to finish (QtKeychain cannot cancel one) and its answer
// still reaches the cache. A read whose D-Bus call ran out of time (the keyring waits at its
// unlock prompt, or is too busy) counts as not answered and is asked again; a refusal, or no
// keyring at all, is a failure.
class KeychainSecretStore : public SecretStore {
    Q_OBJECT
public:
    explicit KeychainSecretStore(const QString& service = QStringLiteral("tovix"),
                                 QObject* parent = nullptr);

protected:
    void startRead(const QString& key, quint64 ticket) override;
    void startWrite(const QString& key, const std::optional<QString>& value,
                    quint64 ticket) override;

private:
    QString m_service;
};
