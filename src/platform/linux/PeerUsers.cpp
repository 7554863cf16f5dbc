#include "platform/linux/PeerUsers.h"

#include "platform/Log.h"
#include "platform/linux/PortOwners.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QScopeGuard>

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Endpoint {
    QHostAddress address;
    quint16 port = 0;
};

std::optional<Endpoint> endpointOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return Endpoint{QHostAddress(reinterpret_cast<const sockaddr*>(&address)),
                        ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port)};
    if (address.ss_family == AF_INET6)
        return Endpoint{QHostAddress(reinterpret_cast<const sockaddr*>(&address)),
                        ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port)};
    return std::nullopt;
}

// The user of the socket from `peer` to `ours` in one table; none when it is not there, or the
// table cannot be read whole within the bounds.
std::optional<uint> userInTable(const char* path, const Endpoint& peer, const Endpoint& ours) {
    QDeadlineTimer deadline(PeerUsers::tableDeadlineMs);
    PeerUsers::beforeReadingTable(QByteArrayView(path), deadline);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    constexpr qsizetype chunkBytes = 256 * 1024;
    QByteArray lines;
    qsizetype total = 0;
    while (total < PeerUsers::maxTableBytes && !deadline.hasExpired()) {
        const qsizetype kept = lines.size();
        lines.resize(kept + chunkBytes);
        const ssize_t got = ::read(fd, lines.data() + kept, size_t(chunkBytes));
        lines.resize(kept + std::max<ssize_t>(got, 0));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += got;
        // Whole lines are looked through; a line cut off waits for the rest.
        const qsizetype whole = lines.lastIndexOf('\n') + 1;
        if (const std::optional<uint> user =
                PortOwners::socketUser(QByteArrayView(lines).first(whole), peer.address, peer.port,
                                       ours.address, ours.port))
            return user;
        lines.remove(0, whole);
    }
    return std::nullopt;
}

} // namespace

std::optional<uint> PeerUsers::userOf(int connection) {
    // The tables only stand in for a kernel that does not answer: they would not know more of a
    // socket it has no owner for.
    bool answered = false;
    const std::optional<uint> user = m_kernel.peerUser(connection, answered);
    return answered ? user : fromTables(connection);
}

std::optional<uint> PeerUsers::fromTables(int connection) {
    bool refuse = false;
    beforeReadingTables(refuse);
    if (refuse)
        return std::nullopt;
    sockaddr_storage local{};
    sockaddr_storage remote{};
    socklen_t localSize = sizeof local;
    socklen_t remoteSize = sizeof remote;
    if (::getsockname(connection, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        ::getpeername(connection, reinterpret_cast<sockaddr*>(&remote), &remoteSize) != 0)
        return std::nullopt;
    const std::optional<Endpoint> ours = endpointOf(local);
    const std::optional<Endpoint> peer = endpointOf(remote);
    if (!ours || !peer)
        return std::nullopt;
    // The peer's socket is the one whose own end is the peer's address and whose other end is
    // ours: in the IPv4 table, or in the IPv6 one when the peer connected from an IPv6 socket (to
    // a mapped address of ours too). A peer we see at an IPv6 address, mapped or not, most likely
    // has its socket in the IPv6 table, which is then read first.
    const char* const ipv4 = "/proc/net/tcp";
    const char* const ipv6 = "/proc/net/tcp6";
    const bool sixFirst = peer->address.protocol() == QAbstractSocket::IPv6Protocol;
    if (const std::optional<uint> user = userInTable(sixFirst ? ipv6 : ipv4, *peer, *ours))
        return user;
    return userInTable(sixFirst ? ipv4 : ipv6, *peer, *ours);
}

std::optional<QString> PeerUsers::whyUnknown() {
    // A connection of our own, made and accepted at once on a port of its own.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int accepted = -1;
    const auto closeAll = qScopeGuard([&] {
        for (const int fd : {listener, client, accepted}) {
            if (fd >= 0)
                ::close(fd);
        }
    });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener >= 0 && client >= 0 &&
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener, 1) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
        ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0)
        return QStringLiteral("no loopback connection could be made to check who connects");

    const uint user = ::getuid();
    bool answered = false;
    if (m_kernel.peerUser(accepted, answered) == user)
        return std::nullopt;
    if (fromTables(accepted) == user) {
        Log::line(QStringLiteral("🔒 The kernel's socket diagnostics are refused here: who "
                                 "connects to the browser's relay is read from /proc/net/tcp"));
        return std::nullopt;
    }
    return QStringLiteral("this system does not tell which user makes a connection (neither the "
                          "kernel's socket diagnostics nor /proc/net/tcp answer), so the browser "
                          "could not be kept to you");
}
