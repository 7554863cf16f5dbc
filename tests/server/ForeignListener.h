#pragma once

// A TCP socket listening in a process apart from the one under test: a forked child that binds
// exactly the address asked for, IPv6-only or not, and holds nothing else (or many such sockets,
// as a flood of them). When the test runs as
// root the child runs as the "nobody" account, so that it is another user's socket. It listens
// until the object goes.

#include <QHostAddress>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

class ForeignListener {
public:
    ForeignListener() = default;
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;
    ~ForeignListener() {
        if (m_hold >= 0)
            ::close(m_hold); // the child reads the end of its pipe and leaves
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }

    static bool playsAnotherUser() { return ::getuid() == 0; }

    // Whether this machine has the IPv6 loopback at all (a container may go without).
    static bool hasIpv6() {
        const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_in6 loopback{};
        loopback.sin6_family = AF_INET6;
        loopback.sin6_addr = in6addr_loopback;
        const bool bound =
            ::bind(fd, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) == 0;
        ::close(fd);
        return bound;
    }

    // Listens on `address`:`port` (0: a free port); false, with error() set, when it cannot.
    // With a `count` above 1 the child opens that many sockets there, all with SO_REUSEPORT, as far
    // as the system lets it (sockets() tells how many); true when it opened at least one.
    bool start(const QHostAddress& address, quint16 port, bool ipv6Only, int count = 1) {
        sockaddr_storage bound{};
        socklen_t boundSize = 0;
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            auto* ipv4 = reinterpret_cast<sockaddr_in*>(&bound);
            ipv4->sin_family = AF_INET;
            ipv4->sin_port = htons(port);
            ipv4->sin_addr.s_addr = htonl(address.toIPv4Address());
            boundSize = sizeof *ipv4;
        } else {
            auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&bound);
            ipv6->sin6_family = AF_INET6;
            ipv6->sin6_port = htons(port);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&ipv6->sin6_addr, bytes.c, sizeof bytes.c);
            boundSize = sizeof *ipv6;
        }
        int report[2];
        int hold[2];
        if (::pipe2(report, O_CLOEXEC) != 0)
            return false;
        if (::pipe2(hold, O_CLOEXEC) != 0) {
            ::close(report[0]);
            ::close(report[1]);
            return false;
        }
        m_pid = ::fork();
        if (m_pid == 0)
            listenInChild(bound, boundSize, ipv6Only, count, report[1], hold[0]);
        ::close(report[1]);
        ::close(hold[0]);
        m_hold = hold[1];
        int answer[3] = {EIO, 0, 0};
        ssize_t got = -1;
        do {
            got = ::read(report[0], answer, sizeof answer);
        } while (got < 0 && errno == EINTR);
        ::close(report[0]);
        m_error = got == ssize_t(sizeof answer) ? answer[0] : EIO;
        m_port = quint16(answer[1]);
        m_sockets = answer[2];
        return m_pid > 0 && m_error == 0;
    }

    qint64 pid() const { return m_pid; }
    quint16 port() const { return m_port; }
    int error() const { return m_error; }
    int sockets() const { return m_sockets; }

private:
    // Runs in the forked child: system calls only, then _exit.
    [[noreturn]] static void listenInChild(const sockaddr_storage& address, socklen_t size,
                                           bool ipv6Only, int count, int report, int hold) {
        for (int fd = 3; fd < 4096; ++fd) {
            if (fd != report && fd != hold)
                ::close(fd);
        }
        // Room for every socket asked for, set while the child may still raise its limits.
        const rlimit files{rlim_t(count) + 64, rlim_t(count) + 64};
        if (count > 1)
            ::setrlimit(RLIMIT_NOFILE, &files);
        int answer[3] = {0, 0, 0};
        constexpr uid_t nobody = 65534;
        if (playsAnotherUser() && (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
                                   ::syscall(SYS_setresgid, nobody, nobody, nobody) != 0 ||
                                   ::syscall(SYS_setresuid, nobody, nobody, nobody) != 0 ||
                                   // A changed user makes the process's /proc entries root's; as
                                   // nobody's own program would, it shows them as nobody's.
                                   ::prctl(PR_SET_DUMPABLE, 1) != 0))
            answer[0] = errno;
        for (int made = 0; answer[0] == 0 && made < count; ++made) {
            const int error = listenOnce(address, size, ipv6Only, count > 1, answer[1]);
            // The first socket must open; later ones open as far as the system lets them.
            if (error != 0) {
                if (made == 0)
                    answer[0] = error;
                break;
            }
            answer[2] = made + 1;
        }
        if (::write(report, answer, sizeof answer) != ssize_t(sizeof answer))
            ::_exit(1);
        char byte = 0;
        while (::read(hold, &byte, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }

    // One listening socket; 0 or the error. `port` is the one it got.
    static int listenOnce(const sockaddr_storage& address, socklen_t size, bool ipv6Only,
                          bool reusePort, int& port) {
        const int fd = ::socket(address.ss_family, SOCK_STREAM, 0);
        if (fd < 0)
            return errno;
        const int on = 1;
        const int only = ipv6Only ? 1 : 0;
        if ((reusePort && ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0) ||
            (address.ss_family == AF_INET6 &&
             ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) != 0) ||
            ::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
            ::listen(fd, 8) != 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        sockaddr_storage bound{};
        socklen_t boundSize = sizeof bound;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundSize) == 0)
            port = ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
        return 0;
    }

    pid_t m_pid = -1;
    int m_hold = -1;
    int m_error = 0;
    quint16 m_port = 0;
    int m_sockets = 0;
};
