#pragma once

#include "server/ServerReadiness.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include <atomic>

// The local server as far as a chat needs one, on a thread of its own so that its work is not
// counted as the chat's: it takes the connection, answers every ping and counts the chat requests
// that reach it. Each request wakes the main thread's event loop, so a benchmark can wait for one
// without polling.
class ThreadedLocalServer {
public:
    ThreadedLocalServer() = default;
    ThreadedLocalServer(const ThreadedLocalServer&) = delete;
    ThreadedLocalServer& operator=(const ThreadedLocalServer&) = delete;
    ~ThreadedLocalServer() {
        if (m_server)
            QMetaObject::invokeMethod(m_server, &QObject::deleteLater);
        m_thread.quit();
        m_thread.wait();
    }

    // Listens on a free port of 127.0.0.1 and makes it the port of our server for the chat.
    bool listen() {
        m_thread.start();
        m_server = new QWebSocketServer(QStringLiteral("bench"), QWebSocketServer::NonSecureMode);
        m_server->moveToThread(&m_thread);
        quint16 port = 0;
        QMetaObject::invokeMethod(
            m_server, [this, &port] { port = start(); }, Qt::BlockingQueuedConnection);
        if (port == 0)
            return false;
        ServerReadiness::shared().setServerPort(port);
        ServerReadiness::shared().setServerProcess(QCoreApplication::applicationPid());
        return true;
    }

    int chatRequests() const { return m_chatRequests.load(); }

private:
    // On the server's thread.
    quint16 start() {
        QObject::connect(m_server, &QWebSocketServer::newConnection, m_server, [this] {
            while (QWebSocket* socket = m_server->nextPendingConnection()) {
                QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                                 [this, socket](const QString& text) { take(socket, text); });
            }
        });
        return m_server->listen(QHostAddress::LocalHost, 0) ? m_server->serverPort() : 0;
    }

    void take(QWebSocket* socket, const QString& text) {
        const QString type = QJsonDocument::fromJson(text.toUtf8())
                                 .object()
                                 .value(QStringLiteral("type"))
                                 .toString();
        if (type == QLatin1String("ping")) {
            socket->sendTextMessage(QStringLiteral(R"({"type":"pong"})"));
        } else if (type == QLatin1String("chat")) {
            ++m_chatRequests;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        }
    }

    QThread m_thread;
    QPointer<QWebSocketServer> m_server;
    std::atomic<int> m_chatRequests{0};
};
