#include "platform/linux/SocketDiagnostics.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t netlinkHeaderSize = SocketDiagnostics::aligned(sizeof(nlmsghdr));

// The kernel caps what one request may cost us: the deadline and this size bound only what was
// not foreseen (half a million sockets on one port).
constexpr size_t maxAnswerBytes = 64 * 1024 * 1024;

} // namespace

SocketDiagnostics::SocketDiagnostics()
    : m_socket(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}

SocketDiagnostics::~SocketDiagnostics() {
    if (m_socket >= 0)
        ::close(m_socket);
}

bool SocketDiagnostics::ask(const inet_diag_req_v2& request, bool dump,
                            const QDeadlineTimer& deadline,
                            const std::function<void(QByteArrayView record)>& each) {
    bool refuse = false;
    beforeAsking(refuse);
    if (refuse || m_socket < 0)
        return false;

    // Answers to an earlier question that ran out of time carry its number and are skipped.
    const quint32 sequence = ++m_sequence;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = quint16(NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0));
    message.header.nlmsg_seq = sequence;
    message.request = request;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(m_socket, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) != ssize_t(sizeof message))
        return false;

    // No part of the answer is larger than 32 KiB.
    if (m_buffer.isEmpty())
        m_buffer.resize(32 * 1024);
    QByteArray& buffer = m_buffer;
    size_t total = 0;
    while (total < maxAnswerBytes) {
        iovec part{buffer.data(), size_t(buffer.size())};
        msghdr received{};
        received.msg_iov = &part;
        received.msg_iovlen = 1;
        // Usually the answer is there already: it is waited for only when it is not.
        const ssize_t length = ::recvmsg(m_socket, &received, MSG_DONTWAIT);
        if (length < 0 && errno == EINTR)
            continue;
        if (length < 0 && errno == EAGAIN) {
            pollfd readable{m_socket, POLLIN, 0};
            const int ready = ::poll(&readable, 1, int(deadline.remainingTime()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            continue;
        }
        if (length <= 0 || (received.msg_flags & MSG_TRUNC))
            return false;
        total += size_t(length);
        for (size_t offset = 0; offset + netlinkHeaderSize <= size_t(length);) {
            nlmsghdr header;
            std::memcpy(&header, buffer.constData() + offset, sizeof header);
            if (header.nlmsg_len < netlinkHeaderSize || offset + header.nlmsg_len > size_t(length))
                return false;
            const size_t next = offset + SocketDiagnostics::aligned(header.nlmsg_len);
            if (header.nlmsg_seq != sequence) {
                offset = next;
                continue;
            }
            if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) {
                // An error record of 0 is an acknowledgement; anything else a refusal.
                int error = 0;
                if (header.nlmsg_type == NLMSG_ERROR &&
                    header.nlmsg_len >= netlinkHeaderSize + sizeof error)
                    std::memcpy(&error, buffer.constData() + offset + netlinkHeaderSize,
                                sizeof error);
                return error == 0;
            }
            if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY)
                return false;
            each(QByteArrayView(buffer.constData() + offset + netlinkHeaderSize,
                                qsizetype(header.nlmsg_len - netlinkHeaderSize)));
            // A question about one socket has one record for its answer.
            if (!dump)
                return true;
            offset = next;
        }
    }
    return false;
}

std::optional<uint> SocketDiagnostics::peerUser(int connection, bool& answered) {
    answered = false;
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localSize = sizeof local;
    socklen_t peerSize = sizeof peer;
    if (::getsockname(connection, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        ::getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
        local.ss_family != peer.ss_family)
        return std::nullopt;

    // The peer's socket is the one whose own end is the peer's address and whose other end is
    // ours.
    inet_diag_req_v2 request{};
    request.sdiag_family = quint8(local.ss_family);
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = ~0U;
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (local.ss_family == AF_INET) {
        const auto& ours = reinterpret_cast<const sockaddr_in&>(local);
        const auto& theirs = reinterpret_cast<const sockaddr_in&>(peer);
        request.id.idiag_sport = theirs.sin_port;
        request.id.idiag_dport = ours.sin_port;
        std::memcpy(request.id.idiag_src, &theirs.sin_addr, sizeof theirs.sin_addr);
        std::memcpy(request.id.idiag_dst, &ours.sin_addr, sizeof ours.sin_addr);
    } else if (local.ss_family == AF_INET6) {
        const auto& ours = reinterpret_cast<const sockaddr_in6&>(local);
        const auto& theirs = reinterpret_cast<const sockaddr_in6&>(peer);
        request.id.idiag_sport = theirs.sin6_port;
        request.id.idiag_dport = ours.sin6_port;
        std::memcpy(request.id.idiag_src, &theirs.sin6_addr, sizeof theirs.sin6_addr);
        std::memcpy(request.id.idiag_dst, &ours.sin6_addr, sizeof ours.sin6_addr);
    } else {
        return std::nullopt;
    }

    std::optional<uint> user;
    answered = ask(request, false, QDeadlineTimer(1000), [&](QByteArrayView record) {
        inet_diag_msg socket;
        if (size_t(record.size()) < sizeof socket)
            return;
        std::memcpy(&socket, record.data(), sizeof socket);
        // A socket that no process holds any more (its owner closed it at once, or it waits out
        // its close) has no inode, and is reported as root's: it vouches for nobody.
        if (socket.idiag_inode == 0 || socket.id.idiag_sport != request.id.idiag_sport ||
            socket.id.idiag_dport != request.id.idiag_dport)
            return;
        user = socket.idiag_uid;
    });
    return answered ? user : std::nullopt;
}
