#include "platform/linux/PortOwners.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <unistd.h>

namespace PortOwners {

namespace {
constexpr QByteArrayView listenState = "0A";

QByteArray readAll(const QString& path) {
    QFile file(path);
    // /proc files report size 0; read until the end rather than by size.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
} // namespace

QSet<quint64> listeningInodes(const QByteArray& table, quint16 port) {
    QSet<quint64> inodes;
    const QList<QByteArray> lines = table.split('\n');
    // Columns: sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout
    // inode ...; the first line is the header.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> columns = lines.at(i).simplified().split(' ');
        if (columns.size() < 10 || columns.at(3) != listenState)
            continue;
        const QByteArray& local = columns.at(1);
        const qsizetype colon = local.lastIndexOf(':');
        if (colon < 0)
            continue;
        bool portOk = false;
        const uint localPort = local.mid(colon + 1).toUInt(&portOk, 16);
        if (!portOk || localPort != port)
            continue;
        bool inodeOk = false;
        const quint64 inode = columns.at(9).toULongLong(&inodeOk);
        if (inodeOk && inode != 0)
            inodes.insert(inode);
    }
    return inodes;
}

bool isListening(quint16 port, const QString& procRoot) {
    return !listeningInodes(readAll(procRoot + "/net/tcp"), port).isEmpty() ||
           !listeningInodes(readAll(procRoot + "/net/tcp6"), port).isEmpty();
}

QList<qint64> listeningProcesses(quint16 port, const QString& procRoot) {
    QSet<quint64> inodes = listeningInodes(readAll(procRoot + "/net/tcp"), port);
    inodes.unite(listeningInodes(readAll(procRoot + "/net/tcp6"), port));
    if (inodes.isEmpty())
        return {};

    const qint64 self = ::getpid();
    const uint user = ::getuid();
    QList<qint64> owners;
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid == self)
            continue;
        const QString processDir = procRoot + '/' + entry;
        if (QFileInfo(processDir).ownerId() != user)
            continue;
        const QString fdDir = processDir + "/fd";
        const QStringList fds =
            QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& fd : fds) {
            char target[PATH_MAX];
            const ssize_t length =
                ::readlink(QFile::encodeName(fdDir + '/' + fd).constData(), target, sizeof target);
            if (length <= 0)
                continue;
            // A socket's link reads "socket:[<inode>]".
            const QByteArrayView link(target, length);
            if (!link.startsWith("socket:[") || !link.endsWith("]"))
                continue;
            bool ok = false;
            const quint64 inode = link.sliced(8, link.size() - 9).toULongLong(&ok);
            if (ok && inodes.contains(inode)) {
                owners.append(pid);
                break;
            }
        }
    }
    std::sort(owners.begin(), owners.end());
    return owners;
}

} // namespace PortOwners
