#pragma once

#include <QHostAddress>
#include <QMetaType>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

// An HTTP peer on 127.0.0.1 (OS-chosen port) that misbehaves in one chosen way, whatever the path:
//   endless     200 without a length, then body bytes for as long as the client reads (but never
//               more than sendLimit, so that a client without a cap still ends)
//   hugeLength  200 announcing a body of 10 GB, then a little of it and nothing more
//   silent      takes the connection and never answers
//   trickle     200 without a length, then one byte every 50 ms, for ever
class MisbehavingHttpPeer : public QObject {
public:
    enum class Mode { endless, hugeLength, silent, trickle };

    explicit MisbehavingHttpPeer(Mode mode, QByteArray contentType = "application/octet-stream")
        : m_mode(mode), m_contentType(std::move(contentType)) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++m_connections;
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket](qint64 written) {
                    m_sent += written;
                    if (m_mode == Mode::endless)
                        feed(socket);
                });
                connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    ++m_closed;
                    if (socket->property("asked").toBool())
                        --m_openRequests;
                    socket->deleteLater();
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    bool isListening() const { return m_server.isListening(); }
    QUrl url(const QString& path = QStringLiteral("/")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    // Body and header bytes the system took from us, connections taken and connections that ended.
    qint64 bytesSent() const { return m_sent; }
    int connections() const { return m_connections; }
    int closedConnections() const { return m_closed; }
    // Connections that asked and are still open.
    int openRequests() const { return m_openRequests; }

    qint64 sendLimit = qint64(256) << 20;

private:
    void answer(QTcpSocket* socket) {
        socket->readAll();
        if (!socket->property("asked").toBool()) {
            socket->setProperty("asked", true);
            ++m_openRequests;
        }
        if (m_mode == Mode::silent || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + m_contentType + "\r\n";
        if (m_mode == Mode::hugeLength)
            head += "Content-Length: 10000000000\r\n";
        else
            head += "Connection: close\r\n";
        socket->write(head + "\r\n");
        if (m_mode == Mode::hugeLength) {
            socket->write(QByteArray(1024, 'x'));
        } else if (m_mode == Mode::trickle) {
            auto* timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            timer->start(50);
        } else {
            feed(socket);
        }
    }

    void feed(QTcpSocket* socket) {
        constexpr qint64 chunk = 256 * 1024;
        if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > chunk)
            return;
        if (m_sent + socket->bytesToWrite() >= sendLimit) {
            socket->disconnectFromHost();
            return;
        }
        socket->write(QByteArray(chunk, '\x89'));
    }

    Mode m_mode;
    QByteArray m_contentType;
    QTcpServer m_server;
    qint64 m_sent = 0;
    int m_connections = 0;
    int m_closed = 0;
    int m_openRequests = 0;
};

Q_DECLARE_METATYPE(MisbehavingHttpPeer::Mode)
