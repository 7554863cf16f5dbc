#pragma once

// A client in a process apart from the one under test: a forked child that connects to an address,
// sends a request and reads what comes back until the other side closes or a deadline passes.
// When the test runs as root the child runs as the "nobody" account, so that it is another user
// asking.

#include <QByteArray>
#include <QHostAddress>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace ForeignClient {

struct Answer {
    // 0, or why the connection could not be made.
    int connectError = 0;
    // What came back (the first 64 KiB).
    QByteArray bytes;
    // Whether the other side closed the connection (or refused it) before the deadline.
    bool closed = false;
};

inline bool playsAnotherUser() {
    return ::getuid() == 0;
}

namespace detail {
inline long long nowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Runs in the forked child: system calls only, then _exit. Writes: connect error, closed flag,
// length, bytes.
[[noreturn]] inline void askInChild(const sockaddr_storage& address, socklen_t size,
                                    const QByteArray& request, int waitMs, int report) {
    constexpr uid_t nobody = 65534;
    int header[3] = {0, 0, 0};
    static char received[64 * 1024];
    int length = 0;
    const long long deadline = nowMs() + waitMs;
    if (playsAnotherUser() && (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
                               ::syscall(SYS_setresgid, nobody, nobody, nobody) != 0 ||
                               ::syscall(SYS_setresuid, nobody, nobody, nobody) != 0))
        header[0] = errno != 0 ? errno : EPERM;
    const int fd = header[0] == 0 ? ::socket(address.ss_family, SOCK_STREAM, 0) : -1;
    if (header[0] == 0 && fd < 0)
        header[0] = errno;
    if (header[0] == 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0)
        header[0] = errno;
    if (header[0] != 0) {
        header[1] = 1;
    } else {
        const char* data = request.constData();
        for (qsizetype sent = 0; sent < request.size();) {
            const ssize_t wrote =
                ::send(fd, data + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
            if (wrote <= 0)
                break;
            sent += wrote;
        }
        while (true) {
            const long long left = deadline - nowMs();
            if (left <= 0)
                break;
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, int(left)) <= 0)
                continue;
            const ssize_t got = ::read(fd, received + length, sizeof received - size_t(length));
            if (got <= 0) {
                // The end of the stream, or a reset: either way, closed.
                header[1] = 1;
                break;
            }
            length += int(got);
            if (size_t(length) == sizeof received)
                break;
        }
    }
    header[2] = length;
    if (::write(report, header, sizeof header) != ssize_t(sizeof header))
        ::_exit(1);
    for (int written = 0; written < length;) {
        const ssize_t wrote = ::write(report, received + written, size_t(length - written));
        if (wrote <= 0)
            ::_exit(1);
        written += int(wrote);
    }
    ::_exit(0);
}
} // namespace detail

// Connects to `address`:`port`, sends `request` and reads the answer, waiting at most `waitMs`
// for the other side to close.
inline Answer ask(const QHostAddress& address, quint16 port, const QByteArray& request,
                  int waitMs) {
    sockaddr_storage target{};
    socklen_t size = 0;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* ipv4 = reinterpret_cast<sockaddr_in*>(&target);
        ipv4->sin_family = AF_INET;
        ipv4->sin_port = htons(port);
        ipv4->sin_addr.s_addr = htonl(address.toIPv4Address());
        size = sizeof *ipv4;
    } else {
        auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&target);
        ipv6->sin6_family = AF_INET6;
        ipv6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&ipv6->sin6_addr, bytes.c, sizeof bytes.c);
        size = sizeof *ipv6;
    }
    Answer answer;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        answer.connectError = errno;
        return answer;
    }
    const pid_t child = ::fork();
    if (child == 0)
        detail::askInChild(target, size, request, waitMs, report[1]);
    ::close(report[1]);
    int header[3] = {EIO, 1, 0};
    QByteArray bytes;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = ::read(report[0], chunk, sizeof chunk)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        bytes.append(chunk, got);
    }
    ::close(report[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    if (bytes.size() >= qsizetype(sizeof header)) {
        std::memcpy(header, bytes.constData(), sizeof header);
        answer.bytes = bytes.mid(sizeof header, header[2]);
    }
    answer.connectError = header[0];
    answer.closed = header[1] != 0;
    return answer;
}

} // namespace ForeignClient
