#pragma once

#include <QBuffer>
#include <QHash>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QImage>
#include <QUrl>

// A local image host on 127.0.0.1 with an OS-chosen port. It counts requests per path.
//   /img/<name>   a 40 x 20 red PNG
//   /logo.svg     a 30 x 10 SVG
//   /huge.svg     an SVG that claims 100000 x 50000
//   /text.png     text that is no image
//   anything else 404
class ImagePeer {
public:
    ImagePeer() {
        m_server.route("/img/<arg>", [this](const QString& name, const QHttpServerRequest&) {
            count(QStringLiteral("/img/") + name);
            return QHttpServerResponse("image/png", png());
        });
        m_server.route("/logo.svg", [this](const QHttpServerRequest&) {
            count(QStringLiteral("/logo.svg"));
            return QHttpServerResponse(
                "image/svg+xml",
                QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"10\">"
                           "<rect width=\"30\" height=\"10\" fill=\"#00ff00\"/></svg>"));
        });
        m_server.route("/huge.svg", [this](const QHttpServerRequest&) {
            count(QStringLiteral("/huge.svg"));
            return QHttpServerResponse(
                "image/svg+xml",
                QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000\" "
                           "height=\"50000\"><rect width=\"100%\" height=\"100%\"/></svg>"));
        });
        m_server.route("/text.png", [this](const QHttpServerRequest&) {
            count(QStringLiteral("/text.png"));
            return QHttpServerResponse("image/png", QByteArray("certainly not a picture"));
        });
        m_server.route("/<arg>", [this](const QString& path, const QHttpServerRequest&) {
            count(QLatin1Char('/') + path);
            return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
        });
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
    }

    bool isListening() const { return m_port != 0; }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }
    int requests(const QString& path) const { return m_requests.value(path); }

    static QImage image() {
        QImage image(40, 20, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    }
    static QByteArray png() {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image().save(&buffer, "PNG");
        return bytes;
    }

private:
    void count(const QString& path) { m_requests[path] += 1; }

    QHttpServer m_server;
    quint16 m_port = 0;
    QHash<QString, int> m_requests;
};
