#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <utility>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// One GET of an http(s) address that outside text asked for, connecting only to public internet
// addresses (PublicAddress). A host name is resolved here first and refused when any of its
// addresses is not public; the request then goes to the first vetted address, with the name kept
// for the Host header and the TLS peer name, so the network stack never looks the name up again
// (and gets another answer). Redirects are followed here, each through the same check. The whole
// fetch, lookups and redirects included, keeps to one size and one time limit.
class PublicHttpGet : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        pending,
        ok,
        refused,    // not http(s), or not a public address
        downgraded, // a redirect from https to plain http
        hostNotFound,
        failed, // a network error or a status outside 2xx
        tooLarge,
        timedOut,
        tooManyRedirects,
    };

    struct Options {
        qint64 maxBytes = qint64(20) << 20;
        int timeoutMs = 30000;
        int maxRedirects = 5;
        // Endpoints (address and port) fetched although they are not public: tests serve from
        // 127.0.0.1. Empty in the application.
        QList<std::pair<QHostAddress, quint16>> allowedLocalEndpoints;
        // Host names answered from here instead of the resolver (tests).
        QHash<QString, QList<QHostAddress>> fixedHosts;
    };

    // Starts on the next turn of the event loop. finished() follows exactly once, unless this
    // object is deleted first, which cancels the lookup or the download.
    PublicHttpGet(QNetworkAccessManager* network, const QUrl& url, Options options,
                  QObject* parent = nullptr);
    ~PublicHttpGet() override;

    Outcome outcome() const { return m_outcome; }
    // Of the last response; 0 when there was none.
    int httpStatus() const { return m_status; }
    const QByteArray& body() const { return m_body; }
    const QString& contentType() const { return m_contentType; }

signals:
    void finished();

private:
    void fetch(const QUrl& url);
    void vet(const QList<QHostAddress>& addresses, bool fromName);
    void send(const QHostAddress& address, bool fromName);
    void received();
    void finish(Outcome outcome);
    bool isAllowed(const QHostAddress& address) const;

    QNetworkAccessManager* m_network;
    Options m_options;
    QDeadlineTimer m_deadline;
    QTimer* m_timer;
    // The address being fetched as written (a redirect's target once one is followed).
    QUrl m_url;
    int m_lookupId = -1;
    QNetworkReply* m_reply = nullptr;
    int m_redirects = 0;
    Outcome m_outcome = Outcome::pending;
    int m_status = 0;
    QByteArray m_body;
    QString m_contentType;
};
