// What the check "does our server alone take connections to 127.0.0.1 on its port" costs, with
// the machine quiet, beside many open connections and many listening sockets of other programs,
// and beside many IPv6-only sockets on the server's own port (the flood another user can raise;
// they take none of its connections). The kernel's socket diagnostics report the port's sockets
// alone; the /proc tables, which the check read before and which still stand in where the kernel
// does not answer, list every socket of the machine. build/bench/ownership_bench/ownership_bench
// [sockets]
#include "common/Percentile.h"

#include "platform/linux/PortOwners.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>

#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A listening IPv6-only socket on every address, at `port` (0: any free one); -1 when none.
int listenIpv6Only(quint16 port) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_any;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One connection over loopback, both of its ends held; false when it could not be made.
bool connectPair(int listener, const sockaddr_in& address) {
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0)
        return false;
    if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::accept(listener, nullptr, nullptr) < 0) {
        ::close(client);
        return false;
    }
    return true;
}

// Opens what another program holds: up to `count` listening IPv6-only sockets at `port` or, with
// `connections`, that many open connections. Returns how many.
int open(int count, quint16 port, bool connections) {
    int opened = 0;
    if (!connections) {
        while (opened < count && listenIpv6Only(port) >= 0)
            ++opened;
        return opened;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 128) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    while (opened < count && connectPair(listener, address))
        ++opened;
    return opened;
}

// Another program's sockets: a child process that opens them (see open()) and holds them until the
// returned descriptor is closed; `made` tells how many it opened.
int flood(int count, quint16 port, bool connections, int* made) {
    int report[2];
    int hold[2];
    if (::pipe(report) != 0 || ::pipe(hold) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        ::close(hold[1]);
        const int opened = open(count, port, connections);
        if (::write(report[1], &opened, sizeof opened) != ssize_t(sizeof opened))
            ::_exit(1);
        char byte = 0;
        while (::read(hold[0], &byte, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(hold[0]);
    *made = 0;
    if (::read(report[0], made, sizeof *made) != ssize_t(sizeof *made))
        *made = 0;
    ::close(report[0]);
    return hold[1];
}

void release(int holder) {
    ::close(holder);
    ::wait(nullptr);
}

// The median time of the check, in microseconds; `procRoot` "/proc/." takes the tables' way.
double checkMicros(quint16 port, const QString& procRoot, bool* ours) {
    std::vector<double> times;
    for (int i = 0; i < 25; ++i) {
        QElapsedTimer clock;
        clock.start();
        *ours = PortOwners::ownsLoopbackListener(::getpid(), port, procRoot).value_or(false);
        times.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    return percentile(times, 0.5);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost)) {
        std::fprintf(stderr, "no listening socket for the server\n");
        return 1;
    }
    const quint16 port = server.serverPort();
    bool ours = false;
    const QString kernel = QStringLiteral("/proc");
    const QString tables = QStringLiteral("/proc/.");

    const double quiet = checkMicros(port, kernel, &ours);
    const double quietTables = checkMicros(port, tables, &ours);
    std::printf("quiet machine: %.0f us (tables: %.0f us)\n", quiet, quietTables);

    int made = 0;
    const int connected = flood(count / 2, 0, true, &made);
    const double connections = checkMicros(port, kernel, &ours);
    const bool oursBesideConnections = ours;
    const double connectionsTables = checkMicros(port, tables, &ours);
    std::printf("%d open connections: %.0f us (tables: %.0f us)%s\n", made, connections,
                connectionsTables, oursBesideConnections ? "" : " NOT OURS");
    release(connected);

    const int others = flood(count, 0, false, &made);
    const double otherPorts = checkMicros(port, kernel, &ours);
    const bool oursBesideOthers = ours;
    const double otherPortsTables = checkMicros(port, tables, &ours);
    std::printf("%d sockets on other ports: %.0f us (tables: %.0f us)%s\n", made, otherPorts,
                otherPortsTables, oursBesideOthers ? "" : " NOT OURS");
    release(others);

    const int onPort = flood(count, port, false, &made);
    const double samePort = checkMicros(port, kernel, &ours);
    const bool oursBesideFlood = ours;
    const double samePortTables = checkMicros(port, tables, &ours);
    std::printf("%d IPv6-only sockets on the server's port: %.0f us (tables: %.0f us)%s\n", made,
                samePort, samePortTables, oursBesideFlood ? "" : " NOT OURS");
    release(onPort);

    // Open connections, the sockets a busy machine has most of, cost the check nothing.
    std::printf("ratio: ownership_check_beside_connections_vs_quiet %.2f\n", connections / quiet);
    return oursBesideConnections && oursBesideOthers && oursBesideFlood ? 0 : 1;
}
