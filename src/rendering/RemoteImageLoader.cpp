#include "rendering/RemoteImageLoader.h"

#include "platform/Log.h"
#include "platform/PublicHttpGet.h"
#include "platform/imaging/PictureDecoder.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace {
constexpr qint64 diskCacheBytes = 64 * 1024 * 1024;

// The log line of a fetch that brought no image; empty when it did.
QString failureLine(const PublicHttpGet& get) {
    switch (get.outcome()) {
    case PublicHttpGet::Outcome::ok:
        return {};
    case PublicHttpGet::Outcome::refused:
        return QStringLiteral("🖼️ Image address refused (not a public address)");
    case PublicHttpGet::Outcome::downgraded:
        return QStringLiteral("🖼️ Image redirect refused (from https to http)");
    case PublicHttpGet::Outcome::hostNotFound:
        return QStringLiteral("🖼️ Image host not found");
    case PublicHttpGet::Outcome::tooLarge:
        return QStringLiteral("🖼️ Image download stopped: too large");
    case PublicHttpGet::Outcome::timedOut:
        return QStringLiteral("🖼️ Image download stopped: timed out");
    case PublicHttpGet::Outcome::tooManyRedirects:
        return QStringLiteral("🖼️ Image download stopped: too many redirects");
    case PublicHttpGet::Outcome::pending:
    case PublicHttpGet::Outcome::failed:
        break;
    }
    return QStringLiteral("🖼️ Image download failed (HTTP %1)").arg(get.httpStatus());
}
} // namespace

RemoteImageLoader& RemoteImageLoader::shared() {
    static RemoteImageLoader* loader = new RemoteImageLoader(
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images"),
        QCoreApplication::instance());
    return *loader;
}

RemoteImageLoader::RemoteImageLoader(const QString& cacheFolder, QObject* parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)) {
    if (!cacheFolder.isEmpty()) {
        auto* cache = new QNetworkDiskCache(m_network);
        cache->setCacheDirectory(cacheFolder);
        cache->setMaximumCacheSize(diskCacheBytes);
        m_network->setCache(cache);
    }
}

bool RemoteImageLoader::isLoadable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void RemoteImageLoader::load(const QUrl& url, QObject* context, Completion done, QSize svgSize) {
    QPointer<QObject> guard(context);
    if (!isLoadable(url)) {
        // Local files and other schemes are never read on behalf of an answer.
        Log::line(
            QStringLiteral("🖼️ Image address refused (scheme \"%1\")").arg(url.scheme()));
        QTimer::singleShot(0, context, [done] { done({}); });
        return;
    }

    PublicHttpGet::Options options;
    options.maxBytes = maxBytes;
    options.timeoutMs = timeoutMs;
    options.allowedLocalEndpoints = allowedLocalEndpoints;
    options.fixedHosts = fixedHosts;
    auto* get = new PublicHttpGet(m_network, url, std::move(options), this);
    connect(context, &QObject::destroyed, get, [get] { delete get; });
    connect(get, &PublicHttpGet::finished, this, [get, guard, done, svgSize] {
        get->deleteLater();
        if (!guard)
            return;
        if (const QString failure = failureLine(*get); !failure.isEmpty()) {
            Log::line(failure);
            done({});
            return;
        }
        DecodeRequest request;
        request.bytes = get->body();
        request.contentType = get->contentType();
        request.svgSize = svgSize;
        PictureDecoder::shared().decode(PictureDecoder::Lane::remote, request, guard.data(), done);
    });
}
