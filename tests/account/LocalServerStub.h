#pragma once

// The local server's HTTP API as the account code uses it ("/api/sync-profile" and
// "/api/usage"), on 127.0.0.1 with an OS-chosen port, answering from a script and recording what
// it received.

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <memory>

class LocalServerStub {
public:
    struct Received {
        QString path;
        QString query;
        QByteArray contentType;
        QByteArray body;
    };

    int syncStatus = 200;
    int usageStatus = 200;
    QByteArray usageBody = R"({"creditsUsed":12,"creditLimit":100,"planType":"pro",)"
                           R"("nextResetDate":"2027-01-01T00:00:00Z"})";

    LocalServerStub() { start(); }

    quint16 port() const { return m_port; }
    const QList<Received>& received() const { return m_received; }
    QList<Received> receivedAt(const QString& path) const {
        QList<Received> found;
        for (const Received& r : m_received) {
            if (r.path == path) {
                found.append(r);
            }
        }
        return found;
    }
    // Closes the port: requests then fail to connect.
    void stop() { m_server.reset(); }

private:
    void start() {
        m_server = std::make_unique<QHttpServer>();
        m_server->route("/api/sync-profile", QHttpServerRequest::Method::Post,
                        [this](const QHttpServerRequest& request) {
                            record(request);
                            return QHttpServerResponse(QHttpServerResponse::StatusCode(syncStatus));
                        });
        m_server->route("/api/usage", QHttpServerRequest::Method::Get,
                        [this](const QHttpServerRequest& request) {
                            record(request);
                            return QHttpServerResponse(
                                "application/json", usageBody,
                                QHttpServerResponse::StatusCode(usageStatus));
                        });
        m_port = m_server->listen(QHostAddress::LocalHost, 0);
    }

    void record(const QHttpServerRequest& request) {
        m_received.append(Received{request.url().path(), request.url().query(),
                                   request.value("Content-Type"), request.body()});
    }

    std::unique_ptr<QHttpServer> m_server;
    quint16 m_port = 0;
    QList<Received> m_received;
};
