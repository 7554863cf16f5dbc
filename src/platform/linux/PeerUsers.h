#pragma once

#include "platform/TestHook.h"
#include "platform/linux/SocketDiagnostics.h"

#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QString>

#include <optional>

// Tells who is at the other end of an accepted TCP connection from this machine: the user of the
// process that holds the peer's socket, as the kernel records it. Asked first of the kernel's
// socket diagnostics, which answer for the one socket; where those are refused (some sandboxes
// forbid netlink), of the kernel's /proc/net/tcp and tcp6 tables, which list every socket and so
// cost more, read only as far as the socket's line, each within a deadline of its own (a large
// table of the one family leaves the other its whole time), the one of the peer's own family
// first. Not shared between threads.
class PeerUsers {
public:
    // The user of the peer of `connection`; none when neither source can tell.
    std::optional<uint> userOf(int connection);

    // Why the users of connections cannot be told here, if they cannot: tried once on a loopback
    // connection of this process's own.
    std::optional<QString> whyUnknown();

    // Runs before each reading of the tables; a test that sets `refuse` stands for a system
    // without them.
    static inline TestHook<bool&> beforeReadingTables;
    // Runs before each table is read, with the table's path and its deadline, which a test may
    // move: spent, as a large table read on a loaded machine would leave it, or made generous.
    static inline TestHook<QByteArrayView, QDeadlineTimer&> beforeReadingTable;

    // Each table is read no further than this, and for no longer than this.
    static constexpr qsizetype maxTableBytes = 32 * 1024 * 1024;
    static constexpr int tableDeadlineMs = 1000;

private:
    std::optional<uint> fromTables(int connection);

    SocketDiagnostics m_kernel;
};
