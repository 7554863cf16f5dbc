#include "platform/update/Updater.h"

#include "platform/BoundedReply.h"
#include "platform/Log.h"
#include "platform/update/UpdateSignature.h"
#include "platform/update/VersionComparator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QTemporaryFile>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

namespace {
constexpr int transferTimeoutMs = 60 * 1000;

// A file name made only of harmless characters, never hidden and never a path.
QString safeFileName(const QString& name) {
    QString safe;
    for (const QChar c : name) {
        const bool plain = c.unicode() < 128 && (c.isLetterOrNumber() || c == u'.' || c == u'-' ||
                                                 c == u'_' || c == u'+');
        safe.append(plain ? c : QChar(u'_'));
    }
    while (safe.startsWith(u'.'))
        safe.remove(0, 1);
    return safe;
}

int timeoutMs(std::chrono::milliseconds timeout) {
    return int(std::clamp<qint64>(timeout.count(), 0, INT_MAX));
}

QNetworkRequest requestFor(const QUrl& url, const QString& version) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("tovix/") + version);
    return request;
}
} // namespace

Updater::Updater(UpdaterConfig config, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_configured(m_config.isConfigured()) {
    if (!m_config.loadLastCheckTime || !m_config.saveLastCheckTime) {
        auto kept = std::make_shared<qint64>(0);
        m_config.loadLastCheckTime = [kept] { return *kept; };
        m_config.saveLastCheckTime = [kept](qint64 msecs) { *kept = msecs; };
    }
    m_scheduleTimer.setSingleShot(true);
    connect(&m_scheduleTimer, &QTimer::timeout, this, &Updater::checkForUpdatesInBackground);
}

Updater::~Updater() {
    // Leaves no partial download behind when the application quits mid-check.
    dropReply();
}

QString Updater::notConfiguredMessage() {
    return tr("Updates are not configured for this build.");
}

bool Updater::start() {
    if (!m_configured) {
        Log::line(QStringLiteral("⚠️ Updates are not configured for this build"));
        return false;
    }
    m_started = true;
    updateCanCheck();
    scheduleNextCheck();
    return true;
}

void Updater::setAutomaticallyChecksForUpdates(bool on) {
    m_automaticChecks = on;
    scheduleNextCheck();
}

void Updater::setAutomaticallyDownloadsUpdates(bool on) {
    m_automaticDownloads = on;
}

QDateTime Updater::lastUpdateCheckDate() const {
    const qint64 msecs = m_config.loadLastCheckTime();
    if (msecs <= 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

qint64 Updater::msUntilNextScheduledCheck() const {
    return m_scheduleTimer.isActive() ? m_scheduleTimer.remainingTime() : -1;
}

void Updater::checkForUpdates() {
    beginCheck(true);
}

void Updater::checkForUpdatesInBackground() {
    beginCheck(false);
}

void Updater::cancel() {
    if (!m_session)
        return;
    Log::line(QStringLiteral("🛑 Update check cancelled"));
    dropReply();
    m_session->download.reset();
    finishSession();
}

void Updater::beginCheck(bool userInitiated) {
    if (!m_configured) {
        Log::line(QStringLiteral("⚠️ Update check skipped: updates are not configured"));
        emit checkFailed(notConfiguredMessage(), userInitiated);
        return;
    }
    if (!m_started || m_session)
        return;
    m_scheduleTimer.stop();
    m_session = std::make_unique<Session>();
    m_session->userInitiated = userInitiated;
    updateCanCheck();
    Log::line(QStringLiteral("🔄 Checking for updates"));

    QNetworkReply* reply = m_network.get(requestFor(m_config.feedUrl, m_config.currentVersion));
    BoundedReply::attach(reply, m_config.maxFeedBytes, timeoutMs(m_config.feedTimeout));
    m_session->reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (!m_session || m_session->reply != reply)
            return;
        m_session->feed.append(reply->readAll());
        if (m_session->feed.size() > m_config.maxFeedBytes)
            fail(tr("The update feed is too large."));
    });
    connect(reply, &QNetworkReply::finished, this, &Updater::onFeedFinished);
    emit checkStarted(userInitiated);
}

void Updater::onFeedFinished() {
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!m_session || !reply || m_session->reply != reply)
        return;
    reply->deleteLater();
    m_session->reply = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        fail(tr("The update feed could not be loaded: %1").arg(replyError(reply)));
        return;
    }
    m_session->feed.append(reply->readAll());

    QString error;
    const auto feed = Appcast::parse(m_session->feed, m_config.maxFeedBytes, &error);
    m_session->feed.clear();
    if (!feed) {
        fail(tr("The update feed could not be read: %1.").arg(error));
        return;
    }
    if (feed->items.empty() && feed->skippedItems > 0) {
        fail(tr("The update feed has no usable entries."));
        return;
    }
    const auto item = bestNewerItem(*feed);
    if (!item) {
        const bool userInitiated = m_session->userInitiated;
        Log::line(QStringLiteral("✅ No update available (running ") + m_config.currentVersion +
                  QStringLiteral(")"));
        finishSession();
        emit noUpdateFound(userInitiated);
        return;
    }
    m_session->item = *item;
    if (!m_session->userInitiated && !m_automaticDownloads) {
        Log::line(QStringLiteral("🆕 Update available: ") + Log::excerpt(item->displayVersion()));
        finishSession();
        emit updateFound(item->displayVersion(), false);
        return;
    }
    beginDownload();
}

std::optional<AppcastItem> Updater::bestNewerItem(const Appcast& feed) const {
    std::optional<AppcastItem> best;
    for (const AppcastItem& item : feed.items) {
        if (VersionComparator::compare(item.version, m_config.currentVersion) <= 0)
            continue;
        if (!item.minimumSystemVersion.isEmpty() &&
            VersionComparator::compare(m_config.systemVersion, item.minimumSystemVersion) < 0)
            continue;
        if (!best || VersionComparator::compare(item.version, best->version) > 0)
            best = item;
    }
    return best;
}

QString Updater::finalPath(const AppcastItem& item) const {
    QString name = safeFileName(item.url.fileName());
    if (name.isEmpty())
        name = QStringLiteral("tovix-") + safeFileName(item.version);
    return QDir(m_config.downloadFolder).filePath(name);
}

void Updater::beginDownload() {
    const AppcastItem& item = m_session->item;
    const bool userInitiated = m_session->userInitiated;
    if (item.length > m_config.maxDownloadBytes) {
        fail(tr("The update is larger than tovix accepts."));
        return;
    }
    if (!m_config.isAllowedAddress(item.url)) {
        fail(tr("The update is not offered over a secure connection."));
        return;
    }
    const QString target = finalPath(item);
    const QFileInfo existing(target);
    if (existing.isFile() && existing.size() == item.length &&
        UpdateSignature::verifyFile(target, item.edSignature, m_config.publicKey)) {
        Log::line(QStringLiteral("✅ Update ") + Log::excerpt(item.displayVersion()) +
                  QStringLiteral(" already downloaded"));
        const QString version = item.displayVersion();
        finishSession();
        emit updateDownloaded(version, target, userInitiated, true);
        return;
    }

    if (!QDir().mkpath(m_config.downloadFolder)) {
        fail(tr("The update could not be saved in %1.").arg(m_config.downloadFolder));
        return;
    }
    QFile::setPermissions(m_config.downloadFolder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Hidden and with a temporary name until it has passed every check.
    m_session->download = std::make_unique<QTemporaryFile>(
        QDir(m_config.downloadFolder).filePath(QStringLiteral(".tovix-update-XXXXXX.part")));
    if (!m_session->download->open()) {
        fail(tr("The update could not be saved in %1.").arg(m_config.downloadFolder));
        return;
    }

    Log::line(QStringLiteral("⬇️ Downloading update ") + Log::excerpt(item.displayVersion()) +
              QStringLiteral(" (%1 bytes)").arg(item.length));
    QNetworkReply* reply = m_network.get(requestFor(item.url, m_config.currentVersion));
    BoundedReply::attach(reply, item.length, timeoutMs(m_config.downloadTimeout));
    m_session->reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, &Updater::onDownloadReadyRead);
    connect(reply, &QNetworkReply::finished, this, &Updater::onDownloadFinished);
    emit downloadStarted(item.displayVersion(), userInitiated);
}

void Updater::onDownloadReadyRead() {
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (m_session && reply && m_session->reply == reply)
        storeDownloadData(reply);
}

bool Updater::storeDownloadData(QNetworkReply* reply) {
    const QByteArray chunk = reply->readAll();
    m_session->received += chunk.size();
    if (m_session->received > m_session->item.length) {
        fail(tr("The downloaded update is larger than announced; it was deleted."));
        return false;
    }
    if (m_session->download->write(chunk) != chunk.size()) {
        fail(tr("The update could not be saved in %1.").arg(m_config.downloadFolder));
        return false;
    }
    if (!chunk.isEmpty())
        emit downloadProgress(m_session->received, m_session->item.length);
    // A receiver of the progress may have cancelled the check.
    return m_session != nullptr;
}

void Updater::onDownloadFinished() {
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!m_session || !reply || m_session->reply != reply)
        return;
    // Whatever is still buffered counts too.
    if (!storeDownloadData(reply))
        return;
    reply->deleteLater();
    m_session->reply = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        fail(tr("The update could not be downloaded: %1").arg(replyError(reply)));
        return;
    }

    const AppcastItem& item = m_session->item;
    QTemporaryFile& download = *m_session->download;
    if (!download.flush()) {
        fail(tr("The update could not be saved in %1.").arg(m_config.downloadFolder));
        return;
    }
    if (m_session->received != item.length) {
        fail(tr("The downloaded update is incomplete; it was deleted."));
        return;
    }
    if (!UpdateSignature::verifyFile(download.fileName(), item.edSignature, m_config.publicKey)) {
        Log::line(QStringLiteral("❌ Update ") + Log::excerpt(item.displayVersion()) +
                  QStringLiteral(" failed its signature check"));
        fail(tr("The downloaded update failed its signature check; it was deleted."));
        return;
    }

    const QString target = finalPath(item);
    const QString temporary = download.fileName();
    download.close();
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(temporary).toStdString(),
                            QFile::encodeName(target).toStdString(), error);
    if (error) {
        fail(tr("The update could not be saved in %1.").arg(m_config.downloadFolder));
        return;
    }
    // The verified file now has its own name; the temporary one no longer exists.
    download.setAutoRemove(false);
    m_session->download.reset();

    Log::line(QStringLiteral("✅ Update ") + Log::excerpt(item.displayVersion()) +
              QStringLiteral(" verified and saved to ") + target);
    const QString version = item.displayVersion();
    const bool userInitiated = m_session->userInitiated;
    finishSession();
    emit updateDownloaded(version, target, userInitiated, false);
}

QString Updater::replyError(QNetworkReply* reply) const {
    switch (BoundedReply::overrunOf(reply)) {
    case BoundedReply::Overrun::size:
        return tr("the answer was larger than expected");
    case BoundedReply::Overrun::time:
        return tr("the server took too long");
    case BoundedReply::Overrun::none:
        break;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        return tr("the server answered %1").arg(status);
    return reply->errorString();
}

void Updater::fail(const QString& message) {
    if (!m_session)
        return;
    Log::line(QStringLiteral("❌ Update check failed: ") + Log::excerpt(message));
    const bool userInitiated = m_session->userInitiated;
    dropReply();
    m_session->download.reset();
    finishSession();
    emit checkFailed(message, userInitiated);
}

void Updater::finishSession() {
    m_session.reset();
    m_config.saveLastCheckTime(QDateTime::currentDateTimeUtc().toMSecsSinceEpoch());
    updateCanCheck();
    scheduleNextCheck();
}

void Updater::dropReply() {
    if (!m_session || !m_session->reply)
        return;
    QNetworkReply* reply = m_session->reply;
    m_session->reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

void Updater::updateCanCheck() {
    const bool canCheck = m_configured && m_started && !m_session;
    if (canCheck == m_canCheck)
        return;
    m_canCheck = canCheck;
    emit canCheckForUpdatesChanged(canCheck);
}

void Updater::scheduleNextCheck() {
    if (!m_configured || !m_started || !m_automaticChecks || m_session) {
        m_scheduleTimer.stop();
        return;
    }
    const qint64 interval = std::clamp<qint64>(m_config.checkInterval.count(), 0, INT_MAX);
    const QDateTime last = lastUpdateCheckDate();
    qint64 delay = 0;
    if (last.isValid())
        delay = std::clamp<qint64>(QDateTime::currentDateTimeUtc().msecsTo(last.addMSecs(interval)),
                                   0, interval);
    m_scheduleTimer.start(int(delay));
}
