#pragma once

#include "platform/imaging/PictureDecoder.h"

#include <QHash>
#include <QHostAddress>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUrl>

#include <array>
#include <deque>
#include <functional>
#include <utility>

class PublicHttpGet;
class QNetworkAccessManager;
class QNetworkDiskCache;

// Loads images from http(s) addresses through one network manager with a disk cache, and has them
// decoded in the picture decoder's process (an SVG sanitised; quitting does not wait). Used by
// answer images, sign-in buttons and integration rows. The addresses come from answers and servers,
// so only public internet addresses are fetched, redirects included (PublicHttpGet); an address
// that names its host is fetched from the vetted address and so bypasses the disk cache, which
// would key it by that address.
//
// Each decoder lane has its own queue here (icons never wait behind answer pictures). A picture
// waits without its bytes until its lane's decoder has room for as many as a fetch may bring
// (maxBytes): it is fetched only then, a few at a time, and one whose bytes still do not fit
// waits again, without them, until there is room for that many. So what waits for a slow decoder
// and what is being fetched for it are bounded in bytes together, however many pictures an answer
// holds; beyond maxWaitingLoads, a picture is not loaded.
class RemoteImageLoader : public QObject {
    Q_OBJECT
public:
    // Called on the main thread with the image, or a null image when loading failed.
    using Completion = std::function<void(const QImage&)>;

    static RemoteImageLoader& shared();

    // An empty cache folder means no disk cache.
    explicit RemoteImageLoader(const QString& cacheFolder, QObject* parent = nullptr);

    // Starts loading `url`. Only http and https addresses of public hosts are fetched; any other
    // address fails, and so does a download past the size or time limit below. `done` runs
    // exactly once unless `context` goes away first, which also cancels the download.
    // `svgSize` is the size an SVG is drawn at (its own size when empty). Icons go in the icons'
    // lane.
    void load(const QUrl& url, QObject* context, Completion done, QSize svgSize = {},
              PictureDecoder::Lane lane = PictureDecoder::Lane::remote);

    static bool isLoadable(const QUrl& url);
    // Why no picture of `lane` is decoded on this system, in words (its decoder cannot stand
    // behind its walls here); empty while pictures are decoded.
    static QString refusal(PictureDecoder::Lane lane = PictureDecoder::Lane::remote);

    QNetworkAccessManager* network() const { return m_network; }

    // A download that announces or sends more than maxBytes, or has not finished within
    // timeoutMs, is abandoned and fails.
    qint64 maxBytes = qint64(20) << 20;
    int timeoutMs = 30000;
    // Loopback or private endpoints (address and port) fetched all the same, and names answered
    // without the resolver: tests serve their images from 127.0.0.1. Empty in the application.
    QList<std::pair<QHostAddress, quint16>> allowedLocalEndpoints;
    QHash<QString, QList<QHostAddress>> fixedHosts;
    // Per lane: the pictures that may wait for room, and the fetches at once.
    int maxWaitingLoads = 256;
    int maxFetches = 4;

private:
    struct Load {
        QUrl url;
        QPointer<QObject> context;
        Completion done;
        QSize svgSize;
        // What an earlier fetch brought (0: not known), which must fit before it is fetched again.
        qint64 knownBytes = 0;
    };
    struct Queue {
        std::deque<Load> waiting;
        int fetching = 0;
        // What the fetches under way may bring: what each brought before, else the most a fetch
        // may bring.
        qint64 fetchingReservedBytes = 0;
    };
    void admit(PictureDecoder::Lane lane);
    qint64 reservedFor(const Load& load) const;
    void fetch(PictureDecoder::Lane lane, Load load);
    void received(PictureDecoder::Lane lane, const PublicHttpGet& get, Load load);

    QNetworkAccessManager* m_network = nullptr;
    std::array<Queue, 3> m_queues;
};
