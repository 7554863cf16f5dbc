#pragma once

#include <QBuffer>
#include <QColor>
#include <QHash>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QImage>
#include <QSslCertificate>
#include <QSslKey>
#include <QUrl>
#include <QUrlQuery>

#include <utility>

// A local image host on 127.0.0.1 with an OS-chosen port, over TLS when given an identity. It
// counts requests per path.
//   /img/<name>   a 40 x 20 red PNG
//   /logo.svg     a 30 x 10 SVG
//   /huge.svg     an SVG that claims 100000 x 50000
//   /text.png     text that is no image
//   /redirect?to=<address>  a 302 to that address
//   /loop         a 302 to itself
//   /doc/<name>   what serve() put there
//   anything else 404
class ImagePeer {
public:
    ImagePeer() : ImagePeer(QSslCertificate(), QSslKey()) {}
    ImagePeer(const QSslCertificate& certificate, const QSslKey& key) {
        m_server.route("/img/<arg>",
                       [this](const QString& name, const QHttpServerRequest& request) {
                           count(QStringLiteral("/img/") + name, request);
                           return QHttpServerResponse("image/png", png());
                       });
        m_server.route("/logo.svg", [this](const QHttpServerRequest& request) {
            count(QStringLiteral("/logo.svg"), request);
            return QHttpServerResponse(
                "image/svg+xml",
                QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"10\">"
                           "<rect width=\"30\" height=\"10\" fill=\"#00ff00\"/></svg>"));
        });
        m_server.route("/huge.svg", [this](const QHttpServerRequest& request) {
            count(QStringLiteral("/huge.svg"), request);
            return QHttpServerResponse(
                "image/svg+xml",
                QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000\" "
                           "height=\"50000\"><rect width=\"100%\" height=\"100%\"/></svg>"));
        });
        m_server.route("/text.png", [this](const QHttpServerRequest& request) {
            count(QStringLiteral("/text.png"), request);
            return QHttpServerResponse("image/png", QByteArray("certainly not a picture"));
        });
        m_server.route("/redirect", [this](const QHttpServerRequest& request) {
            count(QStringLiteral("/redirect"), request);
            QHttpServerResponse response(QHttpServerResponse::StatusCode::Found);
            response.setHeader(
                "Location",
                request.query().queryItemValue(QStringLiteral("to"), QUrl::FullyEncoded).toUtf8());
            return response;
        });
        m_server.route("/loop", [this](const QHttpServerRequest& request) {
            count(QStringLiteral("/loop"), request);
            QHttpServerResponse response(QHttpServerResponse::StatusCode::Found);
            response.setHeader("Location", "/loop");
            return response;
        });
        m_server.route(
            "/doc/<arg>", [this](const QString& name, const QHttpServerRequest& request) {
                count(QStringLiteral("/doc/") + name, request);
                const auto found = m_documents.constFind(name);
                if (found == m_documents.cend())
                    return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
                return QHttpServerResponse(found->first, found->second);
            });
        m_server.route("/<arg>", [this](const QString& path, const QHttpServerRequest& request) {
            count(QLatin1Char('/') + path, request);
            return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
        });
        if (!certificate.isNull()) {
            m_server.sslSetup(certificate, key);
            m_scheme = QStringLiteral("https");
        }
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
    }

    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(m_scheme).arg(m_port).arg(path));
    }
    // Serves `body` as `contentType` at /doc/<name>; returns its address.
    QUrl serve(const QString& name, const QByteArray& contentType, const QByteArray& body) {
        m_documents.insert(name, {contentType, body});
        return url(QStringLiteral("/doc/") + name);
    }
    int requests(const QString& path) const { return m_requests.value(path); }
    int allRequests() const {
        int all = 0;
        for (const int n : m_requests)
            all += n;
        return all;
    }
    // The Host header of the last request for `path`.
    QByteArray host(const QString& path) const { return m_hosts.value(path); }

    // The picture /img/ serves by default.
    static QImage image(QColor color = Qt::red, QSize size = {40, 20}) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(color);
        return image;
    }
    static QByteArray png(QColor color = Qt::red, QSize size = {40, 20}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image(color, size).save(&buffer, "PNG");
        return bytes;
    }

private:
    void count(const QString& path, const QHttpServerRequest& request) {
        m_requests[path] += 1;
        m_hosts[path] = request.value("Host");
    }

    QHttpServer m_server;
    QString m_scheme = QStringLiteral("http");
    quint16 m_port = 0;
    QHash<QString, int> m_requests;
    QHash<QString, QByteArray> m_hosts;
    QHash<QString, std::pair<QByteArray, QByteArray>> m_documents;
};
