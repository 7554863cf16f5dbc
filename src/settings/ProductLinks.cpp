#include "settings/ProductLinks.h"

#include "BuildConfig.h"

#include <QDesktopServices>
#include <QUrl>

namespace ProductLinks {

namespace {

QString site() {
    QString base = QString::fromUtf8(BuildConfig::websiteUrl).trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

QString page(const QString& path) {
    const QString base = site();
    return base.isEmpty() ? QString() : base + path;
}

} // namespace

QString website() {
    return QString::fromUtf8(BuildConfig::websiteUrl).trimmed();
}

QString twitter() {
    return QString::fromUtf8(BuildConfig::twitterUrl).trimmed();
}

QString privacyPolicy() {
    return page(QStringLiteral("/privacy"));
}

QString terms() {
    return page(QStringLiteral("/terms"));
}

QString contact() {
    const QString address = QString::fromUtf8(BuildConfig::contactEmail).trimmed();
    return address.isEmpty() ? QString() : QStringLiteral("mailto:") + address;
}

bool open(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    const bool web = (scheme == QLatin1String("https") || scheme == QLatin1String("http")) &&
                     !url.host().isEmpty();
    const bool mail = scheme == QLatin1String("mailto") && !url.path().isEmpty();
    if (!web && !mail)
        return false;
    QDesktopServices::openUrl(url);
    return true;
}

} // namespace ProductLinks
