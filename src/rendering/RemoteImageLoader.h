#pragma once

#include <QHash>
#include <QHostAddress>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QUrl>

#include <functional>
#include <utility>

class QNetworkAccessManager;
class QNetworkDiskCache;

// Loads images from http(s) addresses through one network manager with a disk cache, and has them
// decoded in the picture decoder's process (an SVG sanitised; quitting does not wait). Used by
// answer images, sign-in buttons and integration rows. The addresses come from answers and servers,
// so only public internet addresses are fetched, redirects included (PublicHttpGet); an address
// that names its host is fetched from the vetted address and so bypasses the disk cache, which
// would key it by that address.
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
    // `svgSize` is the size an SVG is drawn at (its own size when empty).
    void load(const QUrl& url, QObject* context, Completion done, QSize svgSize = {});

    static bool isLoadable(const QUrl& url);

    QNetworkAccessManager* network() const { return m_network; }

    // A download that announces or sends more than maxBytes, or has not finished within
    // timeoutMs, is abandoned and fails.
    qint64 maxBytes = qint64(20) << 20;
    int timeoutMs = 30000;
    // Loopback or private endpoints (address and port) fetched all the same, and names answered
    // without the resolver: tests serve their images from 127.0.0.1. Empty in the application.
    QList<std::pair<QHostAddress, quint16>> allowedLocalEndpoints;
    QHash<QString, QList<QHostAddress>> fixedHosts;

private:
    QNetworkAccessManager* m_network = nullptr;
};
