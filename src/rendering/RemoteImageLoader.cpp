#include "rendering/RemoteImageLoader.h"

#include "platform/BoundedReply.h"
#include "platform/Log.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTimer>
#include <QtConcurrent>

namespace {
constexpr qint64 diskCacheBytes = 64 * 1024 * 1024;
// An SVG may declare any size; drawing is bounded like raster decoding is by QImageReader.
constexpr int maxSvgSide = 4096;

bool looksLikeSvg(const QByteArray& data, const QString& contentType) {
    if (contentType.contains(QLatin1String("svg"), Qt::CaseInsensitive))
        return true;
    const QByteArray head = data.left(512).trimmed();
    return head.startsWith("<svg") || (head.startsWith("<?xml") && head.contains("<svg"));
}

QImage renderSvg(const QByteArray& data, QSize size) {
    QSvgRenderer renderer(data);
    if (!renderer.isValid())
        return {};
    if (size.isEmpty())
        size = renderer.defaultSize();
    if (size.isEmpty())
        return {};
    if (size.width() > maxSvgSide || size.height() > maxSvgSide)
        size.scale(maxSvgSide, maxSvgSide, Qt::KeepAspectRatio);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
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

QImage RemoteImageLoader::decode(const QByteArray& data, const QString& contentType,
                                 QSize svgSize) {
    if (data.isEmpty())
        return {};
    if (looksLikeSvg(data, contentType))
        return renderSvg(data, svgSize);
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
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

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    QNetworkReply* reply = m_network->get(request);
    BoundedReply::attach(reply, maxBytes, timeoutMs);
    connect(context, &QObject::destroyed, reply, &QNetworkReply::abort);
    connect(reply, &QNetworkReply::finished, this, [reply, guard, done, svgSize] {
        reply->deleteLater();
        if (!guard)
            return;
        if (const auto overrun = BoundedReply::overrunOf(reply);
            overrun != BoundedReply::Overrun::none) {
            Log::line(overrun == BoundedReply::Overrun::size
                          ? QStringLiteral("🖼️ Image download stopped: too large")
                          : QStringLiteral("🖼️ Image download stopped: timed out"));
            done({});
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
            Log::line(QStringLiteral("🖼️ Image download failed (HTTP %1)").arg(status));
            done({});
            return;
        }
        const QByteArray data = reply->readAll();
        const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        auto* watcher = new QFutureWatcher<QImage>(guard.data());
        QObject::connect(watcher, &QFutureWatcher<QImage>::finished, watcher, [watcher, done] {
            watcher->deleteLater();
            done(watcher->result());
        });
        watcher->setFuture(QtConcurrent::run(
            [data, type, svgSize] { return RemoteImageLoader::decode(data, type, svgSize); }));
    });
}
