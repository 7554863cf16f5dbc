#include "platform/linux/KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

#include <libintl.h>

namespace {
QString reasonOf(const QKeychain::Job* job) {
    const QString reason = job->errorString();
    return reason.isEmpty() ? QStringLiteral("The keyring refused the request") : reason;
}

// QtKeychain reports a call that ran out of time like any other failure, by its text only: the
// D-Bus error's name (kept in the text as written), or GLib's message for a call it gave up on,
// which is in the user's language.
bool isTimeOut(const QKeychain::Job* job) {
    if (job->error() != QKeychain::OtherError)
        return false;
    const QString reason = job->errorString();
    static const char* const names[] = {"org.freedesktop.DBus.Error.NoReply",
                                        "org.freedesktop.DBus.Error.Timeout",
                                        "org.freedesktop.DBus.Error.TimedOut"};
    for (const char* name : names) {
        if (reason.contains(QLatin1String(name)))
            return true;
    }
    static const char glibTimeOut[] = "Timeout was reached";
    return reason == QLatin1String(glibTimeOut) ||
           reason == QString::fromUtf8(::dgettext("glib20", glibTimeOut));
}
} // namespace

KeychainSecretStore::KeychainSecretStore(const QString& service, QObject* parent)
    : SecretStore(parent), m_service(service) {}

void KeychainSecretStore::startRead(const QString& key, quint64 ticket) {
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    connect(job, &QKeychain::Job::finished, this, [this, job, ticket] {
        switch (job->error()) {
        case QKeychain::NoError:
            readFinished(ticket, ReadOutcome::found, job->textData());
            break;
        case QKeychain::EntryNotFound:
            readFinished(ticket, ReadOutcome::notFound, {});
            break;
        default:
            readFinished(ticket, isTimeOut(job) ? ReadOutcome::timedOut : ReadOutcome::failed,
                         reasonOf(job));
            break;
        }
    });
    job->start();
}

void KeychainSecretStore::startWrite(const QString& key, const std::optional<QString>& value,
                                     quint64 ticket) {
    QKeychain::Job* job = nullptr;
    if (value) {
        auto* writing = new QKeychain::WritePasswordJob(m_service);
        writing->setTextData(*value);
        job = writing;
    } else {
        job = new QKeychain::DeletePasswordJob(m_service);
    }
    job->setKey(key);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    connect(job, &QKeychain::Job::finished, this, [this, job, ticket] {
        // Removing what is not there leaves the keyring as asked.
        const bool ok = job->error() == QKeychain::NoError ||
                        (job->error() == QKeychain::EntryNotFound &&
                         qobject_cast<QKeychain::DeletePasswordJob*>(job));
        writeFinished(ticket, ok ? QString() : reasonOf(job));
    });
    job->start();
}
