#include "platform/update/UpdaterConfig.h"

#include "BuildConfig.h"
#include "platform/update/UpdateSignature.h"

#include <QStandardPaths>
#include <QSysInfo>

UpdaterConfig UpdaterConfig::fromBuild() {
    UpdaterConfig config;
    const QString feed = QString::fromUtf8(BuildConfig::updateFeedUrl).trimmed();
    if (!feed.isEmpty())
        config.feedUrl = QUrl(feed, QUrl::StrictMode);
    config.publicKey = QByteArray(BuildConfig::updatePublicKey).trimmed();
    config.currentVersion = QString::fromUtf8(BuildConfig::appVersion);
    // Linux has no one system version across distributions; the kernel's is the common one.
    config.systemVersion = QSysInfo::kernelVersion();
    config.downloadFolder = defaultDownloadFolder();
    return config;
}

QString UpdaterConfig::defaultDownloadFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/updates");
}

bool UpdaterConfig::isConfigured() const {
    return isAllowedAddress(feedUrl) && UpdateSignature::isValidPublicKey(publicKey);
}

bool UpdaterConfig::isAllowedAddress(const QUrl& url) const {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") ||
            (allowsPlainHttp && scheme == QLatin1String("http")));
}
