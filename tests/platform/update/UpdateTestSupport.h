#pragma once

// A local update server and a signing key for the updater's tests.

#include <QHash>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QUrl>

#include <openssl/evp.h>

#include <memory>
#include <vector>

// A fresh Ed25519 key pair, as the release process would hold.
class TestSigningKey {
public:
    TestSigningKey() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY* key = nullptr;
        if (ctx && EVP_PKEY_keygen_init(ctx) == 1)
            EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
        m_key.reset(key);
    }

    QByteArray publicKeyBase64() const {
        unsigned char raw[32];
        size_t size = sizeof raw;
        if (!m_key || EVP_PKEY_get_raw_public_key(m_key.get(), raw, &size) != 1)
            return {};
        return QByteArray(reinterpret_cast<const char*>(raw), qsizetype(size)).toBase64();
    }

    QByteArray sign(const QByteArray& data) const {
        unsigned char signature[64];
        size_t size = sizeof signature;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        const bool ok = ctx && m_key &&
                        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key.get()) == 1 &&
                        EVP_DigestSign(ctx, signature, &size,
                                       reinterpret_cast<const unsigned char*>(data.constData()),
                                       size_t(data.size())) == 1;
        EVP_MD_CTX_free(ctx);
        if (!ok)
            return {};
        return QByteArray(reinterpret_cast<const char*>(signature), qsizetype(size)).toBase64();
    }

private:
    struct Deleter {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::unique_ptr<EVP_PKEY, Deleter> m_key;
};

// One <item> of a test feed. Empty texts leave their attribute out.
struct TestFeedEntry {
    TestFeedEntry(QString version, QString url, QString length, QByteArray signature)
        : version(std::move(version)), url(std::move(url)), length(std::move(length)),
          signature(std::move(signature)) {}

    QString version;
    QString url;
    QString length;
    QByteArray signature;
    QString minimumSystemVersion;
    QString shortVersion;
};

inline QByteArray testFeed(const std::vector<TestFeedEntry>& entries) {
    QByteArray xml = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuszewski.com/xml-namespaces/sparkle">
  <channel>
    <title>tovix</title>
)";
    for (const TestFeedEntry& entry : entries) {
        xml += "    <item>\n      <title>Version " + entry.version.toUtf8() +
               "</title>\n      <enclosure type=\"application/octet-stream\"";
        const auto attribute = [&xml](const char* name, const QByteArray& value) {
            if (!value.isEmpty())
                xml += QByteArray(" ") + name + "=\"" + value + "\"";
        };
        attribute("url", entry.url.toUtf8());
        attribute("length", entry.length.toUtf8());
        attribute("sparkle:version", entry.version.toUtf8());
        attribute("sparkle:shortVersionString", entry.shortVersion.toUtf8());
        attribute("sparkle:edSignature", entry.signature);
        attribute("sparkle:minimumSystemVersion", entry.minimumSystemVersion.toUtf8());
        xml += "/>\n    </item>\n";
    }
    xml += "  </channel>\n</rss>\n";
    return xml;
}

// A local HTTP server for the feed and the files. Paths not set answer 404.
class UpdateServer {
public:
    UpdateServer() {
        m_server.setMissingHandler(
            [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                const QString path = request.url().path();
                requests.append(path);
                if (holdPaths.contains(path)) {
                    // Headers and a first part of the body, then nothing until the test ends.
                    const QByteArray body = files.value(path);
                    responder.writeStatusLine();
                    responder.writeHeader("Content-Type", "application/octet-stream");
                    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
                    responder.writeBody(body.left(body.size() / 2));
                    m_held.push_back(std::move(responder));
                    return;
                }
                if (cutPaths.contains(path)) {
                    // Announces the whole body but closes the connection half-way.
                    const QByteArray body = files.value(path);
                    responder.writeStatusLine();
                    responder.writeHeader("Content-Type", "application/octet-stream");
                    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
                    responder.writeBody(body.left(body.size() / 2));
                    responder.socket()->disconnectFromHost();
                    return;
                }
                if (!files.contains(path)) {
                    responder.write(QHttpServerResponder::StatusCode::NotFound);
                    return;
                }
                responder.write(files.value(path), "application/octet-stream");
            });
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
    }

    bool isListening() const { return m_port != 0; }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }
    int requestCount(const QString& path) const { return int(requests.count(path)); }

    QHash<QString, QByteArray> files;
    QStringList holdPaths;
    QStringList cutPaths;
    QStringList requests;

private:
    QHttpServer m_server;
    quint16 m_port = 0;
    std::vector<QHttpServerResponder> m_held;
};
