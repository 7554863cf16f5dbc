#include "platform/linux/SingleInstance.h"

#include "platform/Log.h"
#include "platform/linux/PrivateTempDir.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Messages are the addresses, one per line, ended by an empty line; the receiver answers "ok".
constexpr char endOfMessage[] = "\n\n";
constexpr char acknowledgement[] = "ok\n";
// How often a later instance asks again while the running one is not listening yet.
constexpr qint64 retryIntervalMs = 50;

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
    if (m_lockFd >= 0)
        ::close(m_lockFd); // releases the lock
}

QString SingleInstance::socketPath() const {
    return privatePath(QLatin1StringView(".socket"));
}

QString SingleInstance::privatePath(QLatin1StringView suffix) const {
    const QString folder = PrivateTempDir::path(QString());
    if (folder.isEmpty()) {
        return {};
    }
    return folder + QLatin1Char('/') + m_name + suffix;
}

QStringList SingleInstance::addressesFromArguments(const QStringList& arguments) {
    QStringList addresses;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (isAddress(arguments.at(i)))
            addresses.append(arguments.at(i));
    }
    return addresses;
}

bool SingleInstance::isAddress(const QString& text) {
    if (!text.contains(QStringLiteral("://")) || text.contains(QLatin1Char('\n')) ||
        text.contains(QLatin1Char('\r')))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty();
}

SingleInstance::Role SingleInstance::start(const QStringList& addresses, int timeoutMs) {
    if (socketPath().isEmpty()) {
        PrivateTempDir::reportUnavailable(
            QStringLiteral("Links to Tovix opened from now on start a second Tovix"));
        return Role::Failed;
    }
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        switch (takeLock()) {
        case Lock::Acquired:
            return listen();
        case Lock::Unavailable:
            return Role::Failed;
        case Lock::Held:
            break;
        }
        switch (handOver(addresses, int(deadline.remainingTime()))) {
        case HandOver::Delivered:
            return Role::HandedOver;
        case HandOver::NoAnswer:
            // It may only be busy: what was written waits in its socket for it.
            Log::line(QStringLiteral("⚠️ The running tovix did not answer in time; this "
                                     "instance exits"));
            return Role::HandedOver;
        case HandOver::NotListening:
            // It is starting or ending: ask again until it listens or lets the lock go.
            if (deadline.hasExpired()) {
                Log::line(QStringLiteral("⚠️ The running tovix does not listen; this instance "
                                         "exits"));
                return Role::HandedOver;
            }
            if (const qint64 remaining = deadline.remainingTime(); remaining >= 0)
                QThread::msleep(static_cast<unsigned long>(std::min(retryIntervalMs, remaining)));
            else
                QThread::msleep(retryIntervalMs);
            break;
        }
    }
}

SingleInstance::Lock SingleInstance::takeLock() {
    if (m_lockFd >= 0)
        return Lock::Acquired;
    const QString path = privatePath(QLatin1StringView(".lock"));
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Lock::Unavailable;
    // The kernel drops the lock when its holder ends, however it ends; and the descriptor is not
    // inherited by the programs tovix starts.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_lockFd = fd;
        return Lock::Acquired;
    }
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Lock::Held : Lock::Unavailable;
}

SingleInstance::Role SingleInstance::listen() {
    // The lock is ours, so no other instance runs: a socket left by one that crashed goes.
    const QString path = socketPath();
    QLocalServer::removeServer(path);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server.listen(path))
        return Role::Primary;
    Log::line(QStringLiteral("⚠️ Could not listen for other tovix instances: ") +
              m_server.errorString());
    return Role::Failed;
}

SingleInstance::HandOver SingleInstance::handOver(const QStringList& addresses, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(std::max(timeoutMs, 0))) {
        const auto error = socket.error();
        return error == QLocalSocket::ServerNotFoundError ||
                       error == QLocalSocket::ConnectionRefusedError
                   ? HandOver::NotListening
                   : HandOver::NoAnswer;
    }
    // The addresses can carry a sign-in code: give them only to our own user's process.
    if (!peerIsThisUser(socket.socketDescriptor())) {
        Log::line(QStringLiteral("⚠️ Another user's process holds the tovix socket"));
        return HandOver::NoAnswer;
    }
    QDeadlineTimer deadline(timeoutMs);
    QByteArray message;
    for (const QString& address : addresses) {
        message += address.toUtf8() + '\n';
    }
    message += endOfMessage;
    socket.write(message);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) {
        return HandOver::NoAnswer;
    }
    while (socket.bytesAvailable() < qint64(sizeof acknowledgement - 1)) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime()))) {
            return HandOver::NoAnswer;
        }
    }
    // Only the acknowledgement's bytes: whatever else the peer sends is not read.
    return socket.read(qint64(sizeof acknowledgement - 1)) == acknowledgement ? HandOver::Delivered
                                                                              : HandOver::NoAnswer;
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
    QStringList addresses;
    const QByteArray message = buffer.left(end);
    m_buffers.remove(socket);
    for (const QByteArray& line : message.split('\n')) {
        const QString address = QString::fromUtf8(line.trimmed());
        if (isAddress(address)) {
            addresses.append(address);
        }
    }
    socket->write(acknowledgement);
    socket->flush();
    socket->disconnectFromServer();
    if (onAddressesReceived && !addresses.isEmpty()) {
        onAddressesReceived(addresses);
    }
}
