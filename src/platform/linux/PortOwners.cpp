#include "platform/linux/PortOwners.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace PortOwners {

namespace {
constexpr QByteArrayView listenState = "0A";

// Local addresses, as the tables print them, that take connections to 127.0.0.1: the address
// itself, any address, and the same two mapped into IPv6 (words in host byte order).
bool acceptsLoopback(QByteArrayView address) {
    return address == "0100007F" || address == "00000000" ||
           address == "00000000000000000000000000000000" ||
           address == "0000000000000000FFFF00000100007F" ||
           address == "0000000000000000FFFF000000000000";
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    // /proc files report size 0; read until the end rather than by size.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QSet<quint64> tablesListeningOn(quint16 port, const QString& procRoot, bool loopbackOnly) {
    QSet<quint64> inodes = listeningInodes(readAll(procRoot + "/net/tcp"), port, loopbackOnly);
    inodes.unite(listeningInodes(readAll(procRoot + "/net/tcp6"), port, loopbackOnly));
    return inodes;
}

QList<qint64> processIds(const QString& procRoot) {
    QList<qint64> pids;
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (isPid)
            pids.append(pid);
    }
    return pids;
}

// The inodes of the sockets a process holds; a socket's fd link reads "socket:[<inode>]".
QSet<quint64> socketInodes(const QString& processDir) {
    QSet<quint64> inodes;
    const QString fdDir = processDir + "/fd";
    const QStringList fds =
        QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& fd : fds) {
        char target[PATH_MAX];
        const ssize_t length =
            ::readlink(QFile::encodeName(fdDir + '/' + fd).constData(), target, sizeof target);
        if (length <= 0)
            continue;
        const QByteArrayView link(target, length);
        if (!link.startsWith("socket:[") || !link.endsWith("]"))
            continue;
        bool ok = false;
        const quint64 inode = link.sliced(8, link.size() - 9).toULongLong(&ok);
        if (ok)
            inodes.insert(inode);
    }
    return inodes;
}

// The parent's id from /proc/<pid>/stat ("pid (name) state ppid ..."; the name may hold spaces
// and parentheses, so the fields are read after the last ')'), or 0.
qint64 parentOf(const QString& processDir) {
    const QByteArray stat = readAll(processDir + "/stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    return fields.size() >= 2 ? fields.at(1).toLongLong() : 0;
}

// `pid` and every process below it.
QSet<qint64> familyOf(qint64 pid, const QString& procRoot) {
    QHash<qint64, QList<qint64>> children;
    for (qint64 id : processIds(procRoot))
        children[parentOf(procRoot + '/' + QString::number(id))].append(id);
    QSet<qint64> family{pid};
    QList<qint64> pending{pid};
    while (!pending.isEmpty()) {
        for (qint64 child : children.value(pending.takeLast())) {
            if (!family.contains(child)) {
                family.insert(child);
                pending.append(child);
            }
        }
    }
    return family;
}
} // namespace

QSet<quint64> listeningInodes(const QByteArray& table, quint16 port, bool loopbackOnly) {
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
        if (loopbackOnly && !acceptsLoopback(QByteArrayView(local).first(colon)))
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
    const QSet<quint64> inodes = tablesListeningOn(port, procRoot, false);
    if (inodes.isEmpty())
        return {};

    const qint64 self = ::getpid();
    const uint user = ::getuid();
    QList<qint64> owners;
    for (qint64 pid : processIds(procRoot)) {
        if (pid == self)
            continue;
        const QString processDir = procRoot + '/' + QString::number(pid);
        if (QFileInfo(processDir).ownerId() != user)
            continue;
        if (socketInodes(processDir).intersects(inodes))
            owners.append(pid);
    }
    std::sort(owners.begin(), owners.end());
    return owners;
}

bool ownsLoopbackListener(qint64 pid, quint16 port, const QString& procRoot) {
    QSet<quint64> listeners = tablesListeningOn(port, procRoot, true);
    if (listeners.isEmpty() || pid <= 0)
        return false;
    // Usually the process holds them itself; only otherwise is the whole process tree read.
    listeners.subtract(socketInodes(procRoot + '/' + QString::number(pid)));
    if (listeners.isEmpty())
        return true;
    for (qint64 member : familyOf(pid, procRoot)) {
        if (member == pid)
            continue;
        listeners.subtract(socketInodes(procRoot + '/' + QString::number(member)));
        if (listeners.isEmpty())
            return true;
    }
    return false;
}

bool userOwnsLoopbackListener(quint16 port, const QString& procRoot) {
    QSet<quint64> listeners = tablesListeningOn(port, procRoot, true);
    if (listeners.isEmpty())
        return false;
    const uint user = ::getuid();
    for (qint64 pid : processIds(procRoot)) {
        const QString processDir = procRoot + '/' + QString::number(pid);
        if (QFileInfo(processDir).ownerId() != user)
            continue;
        listeners.subtract(socketInodes(processDir));
        if (listeners.isEmpty())
            return true;
    }
    return false;
}

bool runsExecutable(qint64 pid, const QString& path, const QString& procRoot) {
    const QByteArray exe = QFile::encodeName(procRoot + '/' + QString::number(pid) + "/exe");
    struct stat running {};
    struct stat wanted {};
    if (::stat(exe.constData(), &running) == 0 &&
        ::stat(QFile::encodeName(path).constData(), &wanted) == 0 &&
        running.st_dev == wanted.st_dev && running.st_ino == wanted.st_ino)
        return true;
    // An update may have replaced the file since the process started: the kernel then shows the
    // old path with " (deleted)".
    char target[PATH_MAX];
    const ssize_t length = ::readlink(exe.constData(), target, sizeof target);
    if (length <= 0)
        return false;
    QByteArray link(target, length);
    if (link.endsWith(" (deleted)"))
        link.chop(10);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonical.isEmpty() && QFile::decodeName(link) == canonical;
}

} // namespace PortOwners
