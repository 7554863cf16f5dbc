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

#include <algorithm>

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
    // Whenever a lane's decoder lets a picture go, what waits for room may be fetched.
    for (const PictureDecoder::Lane lane :
         {PictureDecoder::Lane::remote, PictureDecoder::Lane::icons, PictureDecoder::Lane::user})
        connect(&PictureDecoder::shared().channel(lane), &DecoderChannel::released, this,
                [this, lane] { admit(lane); });
}

bool RemoteImageLoader::isLoadable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString RemoteImageLoader::refusal(PictureDecoder::Lane lane) {
    return PictureDecoder::shared().channel(lane).refusal();
}

void RemoteImageLoader::load(const QUrl& url, QObject* context, Completion done, QSize svgSize,
                             PictureDecoder::Lane lane) {
    if (!isLoadable(url)) {
        // Local files and other schemes are never read on behalf of an answer.
        Log::line(
            QStringLiteral("🖼️ Image address refused (scheme \"%1\")").arg(url.scheme()));
        QTimer::singleShot(0, context, [done] { done({}); });
        return;
    }
    Queue& queue = m_queues[size_t(lane)];
    std::erase_if(queue.waiting, [](const Load& load) { return !load.context; });
    if (qsizetype(queue.waiting.size()) >= maxWaitingLoads) {
        Log::line(QStringLiteral("🖼️ Image not loaded: %1 images wait already")
                      .arg(queue.waiting.size()));
        QTimer::singleShot(0, context, [done] { done({}); });
        return;
    }
    queue.waiting.push_back(Load{url, context, std::move(done), svgSize});
    admit(lane);
}

void RemoteImageLoader::admit(PictureDecoder::Lane lane) {
    Queue& queue = m_queues[size_t(lane)];
    const DecoderChannel& decoder = PictureDecoder::shared().channel(lane);
    while (!queue.waiting.empty() && queue.fetching < maxFetches) {
        const Load& next = queue.waiting.front();
        if (!next.context) {
            queue.waiting.pop_front();
            continue;
        }
        // Room: what the decoder holds, and what the fetches under way may bring. With nothing
        // held and nothing under way, any picture goes, so that one larger than the room still
        // loads.
        const qint64 room =
            decoder.options().maxHeldBytes - decoder.heldBytes() - queue.fetchingReservedBytes;
        const bool idle = decoder.heldBytes() == 0 && queue.fetching == 0;
        if (!idle && reservedFor(next) > room)
            break; // in order: nothing overtakes a picture waiting for room
        Load load = std::move(queue.waiting.front());
        queue.waiting.pop_front();
        fetch(lane, std::move(load));
    }
}

qint64 RemoteImageLoader::reservedFor(const Load& load) const {
    return load.knownBytes > 0 ? load.knownBytes : maxBytes;
}

void RemoteImageLoader::fetch(PictureDecoder::Lane lane, Load load) {
    Queue& queue = m_queues[size_t(lane)];
    const qint64 reserved = reservedFor(load);
    ++queue.fetching;
    queue.fetchingReservedBytes += reserved;
    // Its place among the fetches, and its room, go to the next picture.
    const auto ended = [this, lane, reserved] {
        Queue& queue = m_queues[size_t(lane)];
        --queue.fetching;
        queue.fetchingReservedBytes -= reserved;
    };

    PublicHttpGet::Options options;
    options.maxBytes = maxBytes;
    options.timeoutMs = timeoutMs;
    options.allowedLocalEndpoints = allowedLocalEndpoints;
    options.fixedHosts = fixedHosts;
    auto* get = new PublicHttpGet(m_network, load.url, std::move(options), this);
    const QMetaObject::Connection cancel =
        connect(load.context.data(), &QObject::destroyed, get, [this, get, lane, ended] {
            delete get;
            ended();
            admit(lane);
        });
    connect(get, &PublicHttpGet::finished, this,
            [this, get, lane, cancel, ended, load = std::move(load)]() mutable {
                QObject::disconnect(cancel);
                get->deleteLater();
                ended();
                received(lane, *get, std::move(load));
                admit(lane);
            });
}

void RemoteImageLoader::received(PictureDecoder::Lane lane, const PublicHttpGet& get, Load load) {
    if (!load.context)
        return;
    if (const QString failure = failureLine(get); !failure.isEmpty()) {
        Log::line(failure);
        load.done({});
        return;
    }
    if (!PictureDecoder::shared().channel(lane).hasRoomFor(get.body().size())) {
        // It waits again, without its bytes, until there is room for that many.
        load.knownBytes = std::max<qint64>(1, get.body().size());
        m_queues[size_t(lane)].waiting.push_front(std::move(load));
        return;
    }
    DecodeRequest request;
    request.bytes = get.body();
    request.contentType = get.contentType();
    request.svgSize = load.svgSize;
    PictureDecoder::shared().decode(lane, request, load.context.data(), std::move(load.done));
}
