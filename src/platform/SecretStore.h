#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// Secrets (provider API keys, the backend session) kept outside the settings file. Reads and writes
// are synchronous for the caller; an implementation may wait on an asynchronous backend. A failed
// read gives no value and a failed write or removal returns false with lastError() set. Main thread
// only, with a QCoreApplication.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The process-wide store: the system keyring unless a test or tool installed another one.
    static SecretStore& shared();
    // Installs a store for the whole process (not owned); nullptr returns to the system keyring.
    static void setShared(SecretStore* store);

    virtual std::optional<QString> value(const QString& key) = 0;
    virtual bool setValue(const QString& key, const QString& value) = 0;
    virtual bool remove(const QString& key) = 0;
    // Starts fetching the keys in the background so that later reads need not wait.
    virtual void preload(const QStringList& keys) { Q_UNUSED(keys); }

    QString lastError() const { return m_lastError; }

protected:
    QString m_lastError;
};

// Keeps secrets in memory only, for tests.
class InMemorySecretStore : public SecretStore {
public:
    std::optional<QString> value(const QString& key) override;
    bool setValue(const QString& key, const QString& value) override;
    bool remove(const QString& key) override;

private:
    QHash<QString, QString> m_values;
};
