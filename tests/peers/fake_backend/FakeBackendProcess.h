#pragma once

// Starts the fake hosted backend for one test and talks to its test-only endpoints.

#include "platform/backend/BackendClient.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QUrlQuery>

#include "support/Patience.h"

class FakeBackendProcess {
public:
    static inline const QString key = QStringLiteral("test-publishable-key");

    FakeBackendProcess() {
        m_process.setProgram(QStringLiteral(FAKE_BACKEND_PATH));
        m_process.setArguments({QStringLiteral("--key"), key});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        // It prints its port once it listens; that may take seconds on a busy machine.
        if (m_process.waitForStarted(Patience::processMs) &&
            m_process.waitForReadyRead(Patience::processMs)) {
            m_port = m_process.readLine().trimmed().toUShort();
        }
    }
    ~FakeBackendProcess() { stop(); }

    bool isRunning() const { return m_port != 0 && m_process.state() == QProcess::Running; }
    quint16 port() const { return m_port; }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
    BackendConfig config() const { return BackendConfig{url(), key}; }

    void stop() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(Patience::processMs);
        }
    }

    QJsonArray requests() { return get(QStringLiteral("/test/requests")).array(); }
    // The recorded requests to one path.
    QList<QJsonObject> requestsTo(const QString& path) {
        QList<QJsonObject> found;
        for (const QJsonValue& value : requests()) {
            if (value.toObject().value(QStringLiteral("path")).toString() == path) {
                found.append(value.toObject());
            }
        }
        return found;
    }
    QJsonArray events() { return get(QStringLiteral("/test/events")).array(); }
    QJsonArray outbox() { return get(QStringLiteral("/test/outbox")).array(); }

    // Creates (or finds) the user with this address; returns its id.
    QString addUser(const QString& email) {
        return post(QStringLiteral("/test/users"), {{QStringLiteral("email"), email}})
            .object()
            .value(QStringLiteral("id"))
            .toString();
    }
    void addProfile(const QJsonObject& row) { post(QStringLiteral("/test/profiles"), row); }
    void setExpiresIn(int seconds) {
        post(QStringLiteral("/test/config"), {{QStringLiteral("expires_in"), seconds}});
    }
    // The backend's clock runs `seconds` ahead of ours (behind when negative).
    void setClockOffset(int seconds) {
        post(QStringLiteral("/test/config"), {{QStringLiteral("clock_offset"), seconds}});
    }
    // The next `times` requests to `path` get this status and raw body.
    void fail(const QString& path, int status, const QString& body, int times = 1) {
        post(QStringLiteral("/test/fail"), {{QStringLiteral("path"), path},
                                            {QStringLiteral("status"), status},
                                            {QStringLiteral("body"), body},
                                            {QStringLiteral("times"), times}});
    }

    // Opens the last sign-in link mailed to `email` as a mail client would and returns the
    // address that the backend redirects to (the application's callback with its code).
    QUrl followLastLink(const QString& email) {
        QUrl link;
        for (const QJsonValue& mail : outbox()) {
            if (mail.toObject().value(QStringLiteral("email")).toString() == email) {
                link = QUrl(mail.toObject().value(QStringLiteral("link")).toString());
            }
        }
        return link.isEmpty() ? QUrl() : redirectTarget(link);
    }
    // Where the backend sends a browser that opens `url` (not followed).
    QUrl redirectTarget(const QUrl& url) {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = m_network.get(request);
        wait(reply);
        const QUrl target(QString::fromUtf8(reply->rawHeader("Location")));
        reply->deleteLater();
        return target;
    }

private:
    QJsonDocument get(const QString& path) {
        QNetworkReply* reply = m_network.get(QNetworkRequest(url().resolved(QUrl(path))));
        return finish(reply);
    }
    QJsonDocument post(const QString& path, const QJsonObject& body) {
        QNetworkRequest request(url().resolved(QUrl(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = m_network.post(request, QJsonDocument(body).toJson());
        return finish(reply);
    }
    QJsonDocument finish(QNetworkReply* reply) {
        wait(reply);
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
        reply->deleteLater();
        return document;
    }
    static void wait(QNetworkReply* reply) {
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }

    QProcess m_process;
    quint16 m_port = 0;
    QNetworkAccessManager m_network;
};
