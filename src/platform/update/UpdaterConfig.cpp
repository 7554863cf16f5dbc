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
    const bool webAddress =
        feedUrl.isValid() && !feedUrl.host().isEmpty() &&
        (feedUrl.scheme() == QLatin1String("https") || feedUrl.scheme() == QLatin1String("http"));
    return webAddress && UpdateSignature::isValidPublicKey(publicKey);
}
