#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

// Finds the processes that hold a TCP socket listening on a local port, from /proc/net/tcp{,6}
// and /proc/<pid>/fd. Only processes of our own user are reported, and never our own process:
// a client that merely has a connection to the port is not an owner of it.
namespace PortOwners {

// Inodes of the sockets in the listening state on `port` in one /proc/net/tcp or tcp6 table.
QSet<quint64> listeningInodes(const QByteArray& table, quint16 port);

// Whether any process, of any user, listens on `port` (IPv4 or IPv6).
bool isListening(quint16 port, const QString& procRoot = QStringLiteral("/proc"));

// Ids of our user's processes, other than this one, that hold one of those sockets.
QList<qint64> listeningProcesses(quint16 port, const QString& procRoot = QStringLiteral("/proc"));

} // namespace PortOwners
