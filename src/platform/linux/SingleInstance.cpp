#include "platform/linux/SingleInstance.h"

#include "platform/Log.h"
#include "platform/linux/PrivateTempDir.h"

#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace {
// Messages are the addresses, one per line, ended by an empty line; the receiver answers "ok".
constexpr char endOfMessage[] = "\n\n";
constexpr char acknowledgement[] = "ok\n";

bool peerIsThisUser(qintptr descriptor) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    return credentials.uid == ::getuid();
}
} // namespace

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), m_name(std::move(name)) {
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() {
    m_server.close();
}

QString SingleInstance::socketPath() const {
    const QString folder = PrivateTempDir::path(QString());
    if (folder.isEmpty()) {
        return {};
    }
    return folder + QLatin1Char('/') + m_name + QStringLiteral(".socket");
}

QList<QUrl> SingleInstance::urlsFromArguments(const QStringList& arguments) {
    QList<QUrl> urls;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (!argument.contains(QStringLiteral("://"))) {
            continue;
        }
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty()) {
            urls.append(url);
        }
    }
    return urls;
}

SingleInstance::Role SingleInstance::start(const QList<QUrl>& urls, int timeoutMs) {
    const QString path = socketPath();
    if (path.isEmpty()) {
        return Role::Failed;
    }
    if (handOver(urls, timeoutMs)) {
        return Role::HandedOver;
    }
    // Nobody answers: a socket file left behind by a crash is removed before listening.
    QLocalServer::removeServer(path);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server.listen(path)) {
        return Role::Primary;
    }
    // Another instance started listening in the meantime.
    return handOver(urls, timeoutMs) ? Role::HandedOver : Role::Failed;
}

bool SingleInstance::handOver(const QList<QUrl>& urls, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    // The addresses can carry a sign-in code: give them only to our own user's process.
    if (!peerIsThisUser(socket.socketDescriptor())) {
        Log::line(QStringLiteral("⚠️ Another user's process holds the tovix socket"));
        return false;
    }
    QByteArray message;
    for (const QUrl& url : urls) {
        message += url.toEncoded() + '\n';
    }
    message += endOfMessage;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs)) {
        return false;
    }
    while (socket.bytesAvailable() < qint64(sizeof acknowledgement - 1)) {
        if (!socket.waitForReadyRead(timeoutMs)) {
            return false;
        }
    }
    return socket.readAll().startsWith(acknowledgement);
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        read(socket);
    }
}

void SingleInstance::read(QLocalSocket* socket) {
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    if (buffer.size() > maxMessageBytes) {
        m_buffers.remove(socket);
        socket->abort();
        return;
    }
    const qsizetype end = buffer.indexOf(endOfMessage);
    if (end < 0) {
        return;
    }
    QList<QUrl> urls;
    const QByteArray message = buffer.left(end);
    m_buffers.remove(socket);
    for (const QByteArray& line : message.split('\n')) {
        const QUrl url = QUrl::fromEncoded(line.trimmed(), QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty()) {
            urls.append(url);
        }
    }
    socket->write(acknowledgement);
    socket->flush();
    socket->disconnectFromServer();
    if (onUrlsReceived && !urls.isEmpty()) {
        onUrlsReceived(urls);
    }
}
