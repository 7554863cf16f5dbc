#include "platform/linux/PortOwners.h"

#include "platform/linux/SocketDiagnostics.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <linux/inet_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PortOwners {

namespace {
constexpr quint8 listenState = 0x0A;

// An address as IPv6 bytes, IPv4 ones in their mapped form (::ffff:a.b.c.d), so that an IPv4
// socket and an IPv6 socket on the mapped address compare alike.
Q_IPV6ADDR asIpv6(const QHostAddress& address) {
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return address.toIPv6Address();
    Q_IPV6ADDR mapped{};
    mapped[10] = mapped[11] = 0xff;
    qToBigEndian(address.toIPv4Address(), mapped.c + 12);
    return mapped;
}

bool sameAddress(const Q_IPV6ADDR& a, const Q_IPV6ADDR& b) {
    return std::memcmp(a.c, b.c, sizeof a.c) == 0;
}

// A table's local address: 8 or 32 hex digits that print the address's 32-bit words as the kernel
// keeps them, in this machine's byte order. IPv4 addresses come in their mapped form.
std::optional<Q_IPV6ADDR> tableAddress(const QByteArray& hex) {
    if (hex.size() != 8 && hex.size() != 32)
        return std::nullopt;
    Q_IPV6ADDR address{};
    quint8* words = hex.size() == 8 ? address.c + 12 : address.c;
    for (qsizetype i = 0; i < hex.size() / 8; ++i) {
        bool ok = false;
        const quint32 word = hex.mid(i * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        std::memcpy(words + i * 4, &word, sizeof word);
    }
    if (hex.size() == 8)
        address[10] = address[11] = 0xff;
    return address;
}

// Whether a socket listening on `local` takes connections to `target`: the same address, or the
// every-address of the target's kind (0.0.0.0, mapped, for IPv4). The IPv6 every-address takes
// IPv4 connections too unless the socket is IPv6-only.
bool takesConnectionsTo(const Q_IPV6ADDR& local, const QHostAddress& target, bool ipv6Only) {
    static const Q_IPV6ADDR anyIpv4 = asIpv6(QHostAddress(QHostAddress::AnyIPv4));
    static const Q_IPV6ADDR anyIpv6 = QHostAddress(QHostAddress::AnyIPv6).toIPv6Address();
    const bool targetIsIpv4 = target.protocol() == QAbstractSocket::IPv4Protocol;
    if (sameAddress(local, anyIpv6))
        return !targetIsIpv4 || !ipv6Only;
    return sameAddress(local, asIpv6(target)) || (targetIsIpv4 && sameAddress(local, anyIpv4));
}

// What one socket-diagnostics record says of a listening socket on `port`: its inode, its local
// address (IPv4 in mapped form) and whether it is IPv6-only. Attributes follow the record: 2 bytes
// length, 2 bytes type, the value.
struct DiagnosedListener {
    quint64 inode = 0;
    Q_IPV6ADDR address{};
    bool ipv6Only = false;
};
std::optional<DiagnosedListener> diagnosedListener(QByteArrayView record, quint16 port) {
    inet_diag_msg socket;
    if (size_t(record.size()) < sizeof socket)
        return std::nullopt;
    std::memcpy(&socket, record.data(), sizeof socket);
    if (qFromBigEndian(socket.id.idiag_sport) != port || socket.idiag_inode == 0)
        return std::nullopt;
    DiagnosedListener listener;
    listener.inode = socket.idiag_inode;
    if (socket.idiag_family == AF_INET) {
        listener.address[10] = listener.address[11] = 0xff;
        std::memcpy(listener.address.c + 12, &socket.id.idiag_src[0], 4);
    } else if (socket.idiag_family == AF_INET6) {
        std::memcpy(listener.address.c, socket.id.idiag_src, sizeof listener.address.c);
    } else {
        return std::nullopt;
    }
    for (size_t at = SocketDiagnostics::aligned(sizeof socket); at + 4 <= size_t(record.size());) {
        quint16 length = 0;
        quint16 type = 0;
        std::memcpy(&length, record.data() + at, sizeof length);
        std::memcpy(&type, record.data() + at + 2, sizeof type);
        if (length < 4 || at + length > size_t(record.size()))
            break;
        if (type == INET_DIAG_SKV6ONLY && length >= 5)
            listener.ipv6Only = record.at(at + 4) != 0;
        at += SocketDiagnostics::aligned(length);
    }
    return listener;
}

// Asks the kernel's socket diagnostics for the sockets of one family listening on `port` and
// hands each to `each`. The kernel itself keeps to the port, so the answer holds the sockets on
// the port only, however many others the machine has. False when the answer could not be read
// whole by the deadline.
bool diagnoseListeners(int family, quint16 port, const QDeadlineTimer& deadline,
                       const std::function<void(const DiagnosedListener&)>& each) {
    inet_diag_req_v2 request{};
    request.sdiag_family = quint8(family);
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = 1U << TCP_LISTEN;
    // A listening socket is reported only when its port is this one.
    request.id.idiag_sport = qToBigEndian(port);
    SocketDiagnostics kernel;
    return kernel.ask(request, true, deadline, [&](QByteArrayView record) {
        if (const std::optional<DiagnosedListener> listener = diagnosedListener(record, port))
            each(*listener);
    });
}

// The inodes of the sockets listening on `port` that take connections to `reaching` (every one
// when it is null), as the socket diagnostics report them; none when they cannot be read.
std::optional<QSet<quint64>> diagnosedListeningOn(quint16 port, const QHostAddress& reaching) {
    const QDeadlineTimer deadline(1000);
    QSet<quint64> inodes;
    const auto keep = [&](const DiagnosedListener& listener) {
        if (reaching.isNull() || takesConnectionsTo(listener.address, reaching, listener.ipv6Only))
            inodes.insert(listener.inode);
    };
    if (!diagnoseListeners(AF_INET, port, deadline, keep) ||
        !diagnoseListeners(AF_INET6, port, deadline, keep))
        return std::nullopt;
    return inodes;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    // /proc files report size 0; read until the end rather than by size.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The sockets that take connections to an address: those known to, and those that do unless they
// are IPv6-only, which only the kernel's socket diagnostics can say.
struct Listeners {
    QSet<quint64> certain;
    QSet<quint64> uncertain;

    bool isEmpty() const { return certain.isEmpty() && uncertain.isEmpty(); }
    void subtract(const QSet<quint64>& held) {
        certain.subtract(held);
        uncertain.subtract(held);
    }
    // Whether every one of them is held (none is left); none when only sockets that may take no
    // connection at all are left.
    std::optional<bool> allHeld() const {
        if (!certain.isEmpty())
            return false;
        if (!uncertain.isEmpty())
            return std::nullopt;
        return true;
    }
};

Listeners tablesListeningOn(quint16 port, const QString& procRoot, const QHostAddress& reaching) {
    Listeners listeners;
    listeners.certain = listeningInodes(readAll(procRoot + "/net/tcp"), port, reaching);
    const QByteArray tcp6 = readAll(procRoot + "/net/tcp6");
    const QSet<quint64> ipv6 = listeningInodes(tcp6, port);
    if (reaching.protocol() != QAbstractSocket::IPv4Protocol || ipv6.isEmpty()) {
        listeners.certain.unite(listeningInodes(tcp6, port, reaching));
        return listeners;
    }
    // Which IPv6 sockets refuse IPv4 connections only the kernel can say; when it does not, those
    // that would take them are uncertain.
    if (const std::optional<QSet<quint64>> ipv6Only = ipv6OnlyListeners(port)) {
        listeners.certain.unite(listeningInodes(tcp6, port, reaching, *ipv6Only));
        return listeners;
    }
    const QSet<quint64> surely = listeningInodes(tcp6, port, reaching, ipv6);
    listeners.certain.unite(surely);
    listeners.uncertain = listeningInodes(tcp6, port, reaching).subtract(surely);
    return listeners;
}

// The sockets listening on `port` that take connections to `reaching` (every one when it is null).
// The kernel's socket diagnostics report the port's sockets alone, so what this costs follows the
// sockets on the port, not every socket of the machine; the tables, which list them all, serve a
// written tree (tests) and a kernel that does not answer.
Listeners listeningOn(quint16 port, const QString& procRoot, const QHostAddress& reaching) {
    if (procRoot == QLatin1String("/proc")) {
        if (const std::optional<QSet<quint64>> inodes = diagnosedListeningOn(port, reaching))
            return Listeners{*inodes, {}};
    }
    return tablesListeningOn(port, procRoot, reaching);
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

std::optional<TableRow> tableRow(QByteArrayView line) {
    // Columns: sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout
    // inode ...
    const QList<QByteArray> columns = line.toByteArray().simplified().split(' ');
    if (columns.size() < 10)
        return std::nullopt;
    TableRow row;
    const auto endpoint = [](const QByteArray& column, Q_IPV6ADDR& address, quint16& port) {
        const qsizetype colon = column.lastIndexOf(':');
        if (colon < 0)
            return false;
        bool portOk = false;
        port = quint16(column.mid(colon + 1).toUInt(&portOk, 16));
        const std::optional<Q_IPV6ADDR> read = tableAddress(column.first(colon));
        if (!portOk || !read)
            return false;
        address = *read;
        return true;
    };
    bool stateOk = false;
    bool userOk = false;
    bool inodeOk = false;
    row.state = quint8(columns.at(3).toUInt(&stateOk, 16));
    row.user = columns.at(7).toUInt(&userOk);
    row.inode = columns.at(9).toULongLong(&inodeOk);
    if (!endpoint(columns.at(1), row.local, row.localPort) ||
        !endpoint(columns.at(2), row.remote, row.remotePort) || !stateOk || !userOk || !inodeOk)
        return std::nullopt;
    return row;
}

QSet<quint64> listeningInodes(const QByteArray& table, quint16 port, const QHostAddress& reaching,
                              const QSet<quint64>& ipv6Only) {
    QSet<quint64> inodes;
    const QList<QByteArray> lines = table.split('\n');
    // The first line is the header.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const std::optional<TableRow> row = tableRow(lines.at(i));
        if (!row || row->state != listenState || row->localPort != port || row->inode == 0)
            continue;
        if (!reaching.isNull() &&
            !takesConnectionsTo(row->local, reaching, ipv6Only.contains(row->inode)))
            continue;
        inodes.insert(row->inode);
    }
    return inodes;
}

std::optional<uint> socketUser(QByteArrayView table, const QHostAddress& local, quint16 localPort,
                               const QHostAddress& remote, quint16 remotePort) {
    const Q_IPV6ADDR localAddress = asIpv6(local);
    const Q_IPV6ADDR remoteAddress = asIpv6(remote);
    // The table lists every socket of the machine: only the lines that hold the port, as the
    // kernel writes it, are read.
    const QByteArray port =
        ':' + QByteArray::number(remotePort, 16).toUpper().rightJustified(4, '0') + ' ';
    for (qsizetype hit = table.indexOf(port); hit >= 0; hit = table.indexOf(port, hit)) {
        const qsizetype start = table.lastIndexOf('\n', hit) + 1;
        qsizetype end = table.indexOf('\n', hit);
        if (end < 0)
            end = table.size();
        const std::optional<TableRow> row = tableRow(table.sliced(start, end - start));
        hit = end;
        // A socket that no process holds any more (closed at once, or waiting out its close)
        // shows no inode, and root as its user: it vouches for nobody.
        if (row && row->inode != 0 && row->localPort == localPort &&
            row->remotePort == remotePort && sameAddress(row->local, localAddress) &&
            sameAddress(row->remote, remoteAddress))
            return row->user;
    }
    return std::nullopt;
}

std::optional<QSet<quint64>> ipv6OnlyListeners(quint16 port) {
    QSet<quint64> inodes;
    const bool read = diagnoseListeners(AF_INET6, port, QDeadlineTimer(1000),
                                        [&inodes](const DiagnosedListener& listener) {
                                            if (listener.ipv6Only)
                                                inodes.insert(listener.inode);
                                        });
    return read ? std::optional<QSet<quint64>>(inodes) : std::nullopt;
}

bool isListening(quint16 port, const QString& procRoot) {
    return !listeningOn(port, procRoot, QHostAddress()).isEmpty();
}

QList<qint64> listeningProcesses(quint16 port, const QString& procRoot) {
    const QSet<quint64> inodes = listeningOn(port, procRoot, QHostAddress()).certain;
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

std::optional<bool> ownsListener(qint64 pid, const QHostAddress& address, quint16 port,
                                 const QString& procRoot) {
    Listeners listeners = listeningOn(port, procRoot, address);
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
    return listeners.allHeld();
}

std::optional<bool> ownsLoopbackListener(qint64 pid, quint16 port, const QString& procRoot) {
    return ownsListener(pid, QHostAddress(QHostAddress::LocalHost), port, procRoot);
}

std::optional<bool> userOwnsLoopbackListener(quint16 port, const QString& procRoot) {
    Listeners listeners = listeningOn(port, procRoot, QHostAddress(QHostAddress::LocalHost));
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
    return listeners.allHeld();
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
