#include "rendering/RemoteImageLoader.h"

#include "platform/Log.h"
#include "platform/PublicHttpGet.h"
#include "rendering/SvgSanitizer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QPainter>
#include <QPointer>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

namespace {
constexpr qint64 diskCacheBytes = 64 * 1024 * 1024;
// An SVG may declare any size; drawing is bounded like raster decoding is by QImageReader.
constexpr int maxSvgSide = 4096;
// The sanitised document may grow a little past the download (escapes, expanded entities).
constexpr qsizetype maxSanitizedSvgBytes = qsizetype(32) << 20;

// Decoding runs on threads of its own rather than on the application's pool, which is waited for
// at exit: drawing an SVG can take minutes (a dashed stroke of a few hundred bytes does), and
// quitting must not wait for that. The pool is never destroyed for the same reason.
QThreadPool* decodingPool() {
    static QThreadPool* const pool = new QThreadPool;
    return pool;
}

bool looksLikeSvg(const QByteArray& data, const QString& contentType) {
    if (contentType.contains(QLatin1String("svg"), Qt::CaseInsensitive))
        return true;
    const QByteArray head = data.left(512).trimmed();
    return head.startsWith("<svg") || (head.startsWith("<?xml") && head.contains("<svg"));
}

QImage renderSvg(const QByteArray& data, QSize size) {
    // Qt's reader loads what the document names (local files included): it only ever sees the
    // sanitised document, which names nothing outside itself.
    const QByteArray svg = SvgSanitizer::sanitize(data, maxSanitizedSvgBytes);
    if (svg.isEmpty())
        return {};
    QSvgRenderer renderer(svg);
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

QImage RemoteImageLoader::decode(const QByteArray& data, const QString& contentType,
                                 QSize svgSize) {
    if (data.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    // Whatever the type says, an SVG never reaches Qt's own SVG image reader.
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (looksLikeSvg(data, contentType) || format.startsWith("svg"))
        return renderSvg(data, svgSize);
    if (format.isEmpty())
        return {};
    buffer.seek(0);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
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

    PublicHttpGet::Options options;
    options.maxBytes = maxBytes;
    options.timeoutMs = timeoutMs;
    options.allowedLocalEndpoints = allowedLocalEndpoints;
    options.fixedHosts = fixedHosts;
    auto* get = new PublicHttpGet(m_network, url, std::move(options), this);
    connect(context, &QObject::destroyed, get, [get] { delete get; });
    connect(get, &PublicHttpGet::finished, this, [this, get, guard, done, svgSize] {
        get->deleteLater();
        if (!guard)
            return;
        if (const QString failure = failureLine(*get); !failure.isEmpty()) {
            Log::line(failure);
            done({});
            return;
        }
        const QByteArray data = get->body();
        const QString type = get->contentType();
        auto* watcher = new QFutureWatcher<QImage>(guard.data());
        QObject::connect(watcher, &QFutureWatcher<QImage>::finished, watcher, [watcher, done] {
            watcher->deleteLater();
            done(watcher->result());
        });
        watcher->setFuture(
            QtConcurrent::run(decodingPool(), [data, type, svgSize, hook = beforeDecode] {
                if (hook)
                    hook();
                return RemoteImageLoader::decode(data, type, svgSize);
            }));
    });
}
