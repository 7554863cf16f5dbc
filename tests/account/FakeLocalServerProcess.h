#pragma once

// Starts the fake local server for one test, sets the answers of its HTTP API and reads back the
// HTTP requests it received, through its WebSocket control frames.

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <memory>

#include "support/Patience.h"

class FakeLocalServerProcess {
public:
    // On a port the system chooses: a port that another process just left may be anyone's by
    // the time a new process has started.
    FakeLocalServerProcess() {
        m_process.setProgram(QStringLiteral(FAKE_LOCAL_SERVER_PATH));
        m_process.setArguments({QStringLiteral("--port"), QStringLiteral("0"),
                                QStringLiteral("--connections"),
                                m_folder.filePath(QStringLiteral("connections"))});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        // It prints its port once it listens; that may take seconds on a busy machine.
        if (m_process.waitForStarted(Patience::processMs) &&
            m_process.waitForReadyRead(Patience::processMs)) {
            m_port = m_process.readLine().trimmed().toUShort();
        }
    }
    ~FakeLocalServerProcess() { stop(); }

    bool isRunning() const { return m_port != 0 && m_process.state() == QProcess::Running; }
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }

    // How many TCP connections the server has accepted, the control connection of requests()
    // and answer() included.
    int connections() const {
        QFile log(m_folder.filePath(QStringLiteral("connections")));
        return log.open(QIODevice::ReadOnly) ? int(log.readAll().count("connection\n")) : 0;
    }

    // Kills the server: its port then refuses connections.
    void stop() {
        m_control.reset();
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(Patience::processMs);
        }
    }

    // How the server answers a path of its HTTP API: status and JSON body.
    void answer(const QString& path, int status, const QJsonObject& body) {
        m_http.insert(
            path, QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("body"), body}});
        send(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("__script")},
                        {QStringLiteral("script"), QJsonObject{{QStringLiteral("http"), m_http}}}});
        requests(); // a round trip: the script is in place before anything else happens
    }

    // The HTTP requests received so far: {"method", "path", "query", "body"}.
    QJsonArray requests() {
        QJsonArray found;
        if (!control()) {
            return found;
        }
        QEventLoop loop;
        QObject::connect(
            m_control.get(), &QWebSocket::textMessageReceived, &loop, [&](const QString& text) {
                const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
                if (frame.value(QStringLiteral("type")).toString() == QLatin1String("__requests")) {
                    found = frame.value(QStringLiteral("requests")).toArray();
                    loop.quit();
                }
            });
        QObject::connect(m_control.get(), &QWebSocket::disconnected, &loop, &QEventLoop::quit);
        send(QJsonObject{{QStringLiteral("type"), QStringLiteral("__requests")}});
        loop.exec();
        return found;
    }
    QList<QJsonObject> requestsTo(const QString& path) {
        QList<QJsonObject> found;
        for (const QJsonValue& value : requests()) {
            if (value.toObject().value(QStringLiteral("path")).toString() == path) {
                found.append(value.toObject());
            }
        }
        return found;
    }

private:
    QWebSocket* control() {
        if (!m_control) {
            m_control = std::make_unique<QWebSocket>();
            QEventLoop loop;
            QObject::connect(m_control.get(), &QWebSocket::connected, &loop, &QEventLoop::quit);
            QObject::connect(m_control.get(),
                             qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &loop,
                             &QEventLoop::quit);
            m_control->open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_port)));
            loop.exec();
        }
        return m_control->state() == QAbstractSocket::ConnectedState ? m_control.get() : nullptr;
    }
    void send(const QJsonObject& frame) {
        if (QWebSocket* socket = control()) {
            socket->sendTextMessage(
                QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
        }
    }

    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_port = 0;
    std::unique_ptr<QWebSocket> m_control;
    QJsonObject m_http;
};
