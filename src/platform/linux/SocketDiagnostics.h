#pragma once

#include "platform/TestHook.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>

#include <functional>
#include <optional>

struct inet_diag_req_v2;

// Asks the kernel's socket diagnostics (a netlink socket of this object's own) about TCP sockets.
// The kernel answers on the asking thread before the request's system call returns; the deadline
// only bounds the unforeseen. Not shared between threads.
class SocketDiagnostics {
public:
    SocketDiagnostics();
    ~SocketDiagnostics();
    SocketDiagnostics(const SocketDiagnostics&) = delete;
    SocketDiagnostics& operator=(const SocketDiagnostics&) = delete;

    // Sends `request` (for every matching socket when `dump`, else for the one it names) and
    // hands each record of the answer to `each`: an inet_diag_msg and its attributes. False when
    // the kernel does not answer, refuses, or the answer could not be read whole by `deadline`.
    bool ask(const inet_diag_req_v2& request, bool dump, const QDeadlineTimer& deadline,
             const std::function<void(QByteArrayView record)>& each);

    // The user of the process at the other end of `connection`, an accepted TCP socket whose peer
    // is on this machine: the kernel's record of the peer's own socket. None when there is no such
    // record (the peer is not on this machine), no process holds that socket any more, or the
    // kernel does not answer, which `answered` tells apart.
    std::optional<uint> peerUser(int connection, bool& answered);

    // Runs before every question; a test that sets `refuse` stands for a kernel without socket
    // diagnostics (some sandboxes).
    static inline TestHook<bool&> beforeAsking;

    // Records and their attributes start on 4-byte boundaries.
    static constexpr size_t aligned(size_t length) { return (length + 3) & ~size_t(3); }

private:
    int m_socket = -1;
    quint32 m_sequence = 0;
    QByteArray m_buffer;
};
