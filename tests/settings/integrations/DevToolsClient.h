#pragma once

// A DevTools protocol client for tests: opens a browser's DevTools WebSocket, sends commands and
// waits for their answers, and counts the events it sees.

#include "support/Patience.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSignalSpy>
#include <QUrl>
#include <QWebSocket>

class DevToolsClient {
public:
    DevToolsClient() {
        m_socket.setMaxAllowedIncomingMessageSize(512ull * 1024 * 1024);
        m_socket.setMaxAllowedIncomingFrameSize(512ull * 1024 * 1024);
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket,
                         [this](const QString& text) {
                             m_received.append(QJsonDocument::fromJson(text.toUtf8()).object());
                         });
    }

    bool open(const QUrl& url) {
        QSignalSpy connected(&m_socket, &QWebSocket::connected);
        m_socket.open(url);
        return connected.wait(Patience::processMs);
    }
    void close() {
        QSignalSpy gone(&m_socket, &QWebSocket::disconnected);
        m_socket.close();
        if (m_socket.state() != QAbstractSocket::UnconnectedState)
            gone.wait(Patience::processMs);
    }
    QWebSocket& socket() { return m_socket; }

    // Sends a command and waits for its answer, up to `waitMs`; an empty object when none comes.
    QJsonObject ask(const QString& method, const QJsonObject& params = {},
                    const QString& session = QString(), int waitMs = Patience::processMs) {
        const int id = ++m_lastId;
        QJsonObject command{{"id", id}, {"method", method}, {"params", params}};
        if (!session.isEmpty())
            command.insert("sessionId", session);
        m_socket.sendTextMessage(
            QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)));
        QElapsedTimer waited;
        waited.start();
        QSignalSpy received(&m_socket, &QWebSocket::textMessageReceived);
        while (waited.elapsed() < waitMs) {
            for (const QJsonObject& message : std::as_const(m_received)) {
                if (message.value("id").toInt() == id &&
                    message.value("sessionId").toString() == session)
                    return message;
            }
            if (m_socket.state() != QAbstractSocket::ConnectedState)
                return {};
            received.wait(1000);
        }
        return {};
    }

    int eventsSeen(const QString& method) const {
        int seen = 0;
        for (const QJsonObject& message : m_received)
            seen += message.value("method").toString() == method ? 1 : 0;
        return seen;
    }

private:
    QWebSocket m_socket;
    QList<QJsonObject> m_received;
    int m_lastId = 0;
};
