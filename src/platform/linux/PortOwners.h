#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// Finds the processes that hold a TCP socket listening on a local port. The sockets come from the
// kernel's socket diagnostics, which report those on the port alone (address, inode, IPv6-only);
// /proc/net/tcp{,6}, which list every socket of the machine, stand in where the kernel does not
// answer and for a written tree. The holders come from /proc/<pid>/fd. Only processes of our own
// user are reported, and never our own process: a client that merely has a connection to the port
// is not an owner of it.
namespace PortOwners {

// One socket of a /proc/net/tcp or tcp6 table. Addresses are IPv6, IPv4 ones in their mapped form
// (::ffff:a.b.c.d).
struct TableRow {
    Q_IPV6ADDR local{};
    quint16 localPort = 0;
    Q_IPV6ADDR remote{};
    quint16 remotePort = 0;
    quint8 state = 0;
    uint user = 0;
    // 0 when no process holds the socket.
    quint64 inode = 0;
};

// The socket that one line of a table describes; none for the header and anything unreadable.
std::optional<TableRow> tableRow(QByteArrayView line);

// The user of the socket in `table` (one /proc/net/tcp or tcp6 table, or whole lines of one)
// whose own end is `local`:`localPort` and whose other end is `remote`:`remotePort`, while a
// process holds it; none when the table has no such socket.
std::optional<uint> socketUser(QByteArrayView table, const QHostAddress& local, quint16 localPort,
                               const QHostAddress& remote, quint16 remotePort);

// Inodes of the sockets in the listening state on `port` in one /proc/net/tcp or tcp6 table.
// With a `reaching` address, only those that take connections to it: bound to it, to every
// address, or to its IPv4-mapped form. An IPv6 socket on every address takes IPv4 connections
// too unless it is IPv6-only; `ipv6Only` names the inodes of those.
QSet<quint64> listeningInodes(const QByteArray& table, quint16 port,
                              const QHostAddress& reaching = QHostAddress(),
                              const QSet<quint64>& ipv6Only = {});

// Inodes of the IPv6 sockets listening on `port` that take IPv6 connections only, as the
// kernel's socket diagnostics report them (the tables do not say); none when they cannot be read.
std::optional<QSet<quint64>> ipv6OnlyListeners(quint16 port);

// Whether any process, of any user, listens on `port` (IPv4 or IPv6).
bool isListening(quint16 port, const QString& procRoot = QStringLiteral("/proc"));

// Ids of our user's processes, other than this one, that hold one of those sockets.
QList<qint64> listeningProcesses(quint16 port, const QString& procRoot = QStringLiteral("/proc"));

// Whether a connection to `address`:`port` reaches process `pid`: at least one socket listens
// there, and every such socket is held by `pid` or by a process it started (a server may hand its
// work to a child of its own). None when that cannot be told: without the kernel's socket
// diagnostics, an IPv6 socket of another on every address may or may not take IPv4 connections.
std::optional<bool> ownsListener(qint64 pid, const QHostAddress& address, quint16 port,
                                 const QString& procRoot = QStringLiteral("/proc"));

// The same for 127.0.0.1.
std::optional<bool> ownsLoopbackListener(qint64 pid, quint16 port,
                                         const QString& procRoot = QStringLiteral("/proc"));

// Whether a connection to 127.0.0.1:`port` reaches only processes of our own user (this one
// included): at least one socket listens there, and every such socket is held by one of them.
// None when that cannot be told, as above.
std::optional<bool> userOwnsLoopbackListener(quint16 port,
                                             const QString& procRoot = QStringLiteral("/proc"));

// Whether process `pid` runs the program file `path` (the same file, or the same path when the
// file has since been replaced on disk).
bool runsExecutable(qint64 pid, const QString& path,
                    const QString& procRoot = QStringLiteral("/proc"));

} // namespace PortOwners
