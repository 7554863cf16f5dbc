#include "platform/linux/KeychainSecretStore.h"

#include "platform/Log.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {

// Runs a keychain job to completion or until the timeout. Returns false on timeout; the abandoned
// job then deletes itself whenever it finishes.
bool runJob(QKeychain::Job* job, std::chrono::milliseconds timeout) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    job->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        QObject::disconnect(job, nullptr, &loop, nullptr);
        job->setAutoDelete(true);
        return false;
    }
    job->deleteLater();
    return true;
}

} // namespace

KeychainSecretStore::KeychainSecretStore(const QString& service, std::chrono::milliseconds timeout)
    : m_service(service), m_timeout(timeout) {}

std::optional<QString> KeychainSecretStore::value(const QString& key) {
    const auto cached = m_cache.constFind(key);
    if (cached != m_cache.constEnd())
        return *cached;

    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    if (!runJob(job, m_timeout)) {
        m_lastError = QStringLiteral("The keyring did not answer in time");
        Log::line(QStringLiteral("⚠️ Keyring read timed out: ") + key);
        return std::nullopt;
    }
    if (job->error() == QKeychain::EntryNotFound) {
        m_cache.insert(key, std::nullopt);
        return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        m_lastError = job->errorString();
        Log::line(QStringLiteral("⚠️ Keyring read failed: ") + key + QStringLiteral(": ") +
                  m_lastError);
        return std::nullopt;
    }
    const QString text = job->textData();
    m_cache.insert(key, text);
    return text;
}

bool KeychainSecretStore::setValue(const QString& key, const QString& value) {
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    if (!runJob(job, m_timeout)) {
        m_cache.remove(key);
        m_lastError = QStringLiteral("The keyring did not answer in time");
        Log::line(QStringLiteral("⚠️ Keyring write timed out: ") + key);
        return false;
    }
    if (job->error() != QKeychain::NoError) {
        m_cache.remove(key);
        m_lastError = job->errorString();
        Log::line(QStringLiteral("⚠️ Keyring write failed: ") + key + QStringLiteral(": ") +
                  m_lastError);
        return false;
    }
    m_cache.insert(key, value);
    return true;
}

bool KeychainSecretStore::remove(const QString& key) {
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    if (!runJob(job, m_timeout)) {
        m_cache.remove(key);
        m_lastError = QStringLiteral("The keyring did not answer in time");
        Log::line(QStringLiteral("⚠️ Keyring removal timed out: ") + key);
        return false;
    }
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        m_cache.remove(key);
        m_lastError = job->errorString();
        Log::line(QStringLiteral("⚠️ Keyring removal failed: ") + key + QStringLiteral(": ") +
                  m_lastError);
        return false;
    }
    m_cache.insert(key, std::nullopt);
    return true;
}

void KeychainSecretStore::preload(const QStringList& keys) {
    for (const QString& key : keys) {
        if (m_cache.contains(key))
            continue;
        auto* job = new QKeychain::ReadPasswordJob(m_service);
        job->setKey(key);
        job->setInsecureFallback(false);
        job->setAutoDelete(true);
        connect(job, &QKeychain::Job::finished, this, [this, key, job] {
            // A write or read that completed meanwhile is newer: keep it.
            if (m_cache.contains(key))
                return;
            if (job->error() == QKeychain::NoError)
                m_cache.insert(key, job->textData());
            else if (job->error() == QKeychain::EntryNotFound)
                m_cache.insert(key, std::nullopt);
        });
        job->start();
    }
}
