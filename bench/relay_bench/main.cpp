// Passes one 50 MiB DevTools message of the browser to a client through the DevTools relay, and
// the same message through a direct pipe from the browser's end to the client: one loopback
// connection, of the kind the client's is, as the browser's own debugging port would give. The
// times are the medians of several runs of each, taken in turn in one loop, so that whatever else
// the machine does falls on both alike; a socket pair like the browser's own pipe is timed too,
// for what a loopback connection costs beside it. The relay runs in a process of its own (this
// executable started again): the processor time it spends on each message (all its threads, on
// the kernel's clock of that process, which other work on the machine does not advance) is its
// cost, and its peak resident memory over its memory before the messages is compared with the
// message's size.

#include "platform/devtools/DevToolsRelay.h"
#include "support/ProcessMemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char relayArgument[] = "--relay-process";
const QByteArray relayPath = "/devtools/browser/00112233445566778899aabbccddeeff";
constexpr qsizetype messageBytes = 50 * 1024 * 1024;
constexpr int runs = 11;

// The relay, in the child: serves descriptor 3, prints its port, ends with its input.
int runRelay(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QThread thread;
    auto* relay = new DevToolsRelay(3, relayPath);
    relay->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, relay, &QObject::deleteLater);
    QObject::connect(relay, &DevToolsRelay::ready, &app, [](quint16 port) {
        std::printf("port %u\n", unsigned(port));
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    thread.start();
    QMetaObject::invokeMethod(relay, &DevToolsRelay::start, Qt::QueuedConnection);
    const int status = QCoreApplication::exec();
    thread.quit();
    thread.wait();
    return status;
}

// A loopback TCP connection: [0] the writing end, [1] the reading end.
bool loopbackPair(int ends[2]) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return false;
    ends[1] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(ends[1], reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    ends[0] = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    return ends[0] >= 0;
}

bool writeAll(int fd, const char* data, qsizetype size) {
    for (qsizetype sent = 0; sent < size;) {
        const ssize_t wrote = ::send(fd, data + sent, size_t(size - sent), MSG_NOSIGNAL);
        if (wrote <= 0)
            return false;
        sent += wrote;
    }
    return true;
}

// Reads until `until` bytes have come; false when the stream ends first.
bool readBytes(int fd, qint64 until) {
    static char chunk[1 << 20];
    for (qint64 read = 0; read < until;) {
        const ssize_t got =
            ::recv(fd, chunk, size_t(std::min<qint64>(sizeof chunk, until - read)), 0);
        if (got <= 0)
            return false;
        read += got;
    }
    return true;
}

// Reads one message of unmasked WebSocket frames (a long one comes in pieces) and returns its
// size; -1 when the stream ends first.
qint64 readMessageFrames(int fd) {
    qint64 size = 0;
    while (true) {
        unsigned char header[10];
        if (::recv(fd, header, 2, MSG_WAITALL) != 2)
            return -1;
        quint64 length = header[1] & 0x7F;
        if (length == 126) {
            if (::recv(fd, header + 2, 2, MSG_WAITALL) != 2)
                return -1;
            length = qFromBigEndian<quint16>(header + 2);
        } else if (length == 127) {
            if (::recv(fd, header + 2, 8, MSG_WAITALL) != 8)
                return -1;
            length = qFromBigEndian<quint64>(header + 2);
        }
        if (!readBytes(fd, qint64(length)))
            return -1;
        size += qint64(length);
        if ((header[0] & 0x80) != 0)
            return size;
    }
}

// Reads the next message of `fd` (up to its NUL) into `message`.
bool readMessage(int fd, QByteArray& pending, QByteArray& message) {
    while (true) {
        const qsizetype end = pending.indexOf('\0');
        if (end >= 0) {
            message = pending.first(end);
            pending.remove(0, end + 1);
            return true;
        }
        char chunk[4096];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        pending.append(chunk, got);
    }
}

QByteArray idOf(const QByteArray& message) {
    const qsizetype at = message.indexOf("\"id\":");
    const qsizetype end = message.indexOf(',', at);
    return message.mid(at + 5, end - at - 5);
}

// The processor time that `clock` (a process's CPU clock) has counted, in milliseconds.
double cpuMs(clockid_t clock) {
    timespec spent{};
    ::clock_gettime(clock, &spent);
    return double(spent.tv_sec) * 1e3 + double(spent.tv_nsec) / 1e6;
}

// The page faults a process has taken that needed no reading from disk (a fresh page each, mapped
// and cleared): /proc/<pid>/stat's tenth field; -1 when it cannot be read.
double minorFaults(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The fields after the command's name, which ends with the last parenthesis.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 7 ? fields.at(7).toDouble() : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && qstrcmp(argv[1], relayArgument) == 0)
        return runRelay(argc, argv);
    QCoreApplication app(argc, argv);

    QByteArray message = "{\"id\":1,\"result\":{\"value\":\"";
    message.append(messageBytes - message.size() - 22, 'x');
    message.append("\"},\"sessionId\":\"S1\"}");
    message.append('\0');

    // Through the relay: the browser's end of its pipe here, the relay in its own process, a
    // client on its WebSocket.
    int ends[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
    const int browser = ends[1];
    // As the relayed browser's pipe is made.
    DevToolsRelay::widenBrowsersEnd(browser);
    QProcess relay;
    relay.setProgram(QCoreApplication::applicationFilePath());
    relay.setArguments({QString::fromLatin1(relayArgument)});
    relay.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    relay.setChildProcessModifier([pipe = ends[0]] {
        if (::dup2(pipe, 3) != 3)
            ::_exit(127);
    });
    relay.start();
    ::close(ends[0]);
    // The browser answers the relay's own questions as they come, on a thread of its own.
    std::atomic<bool> browserDone = false;
    std::atomic<int> attached = 0;
    std::thread answering([&] {
        QByteArray pending;
        QByteArray request;
        int sessions = 0;
        while (!browserDone && readMessage(browser, pending, request)) {
            QByteArray result = "{}";
            if (request.contains("\"Browser.getVersion\""))
                result = R"({"product":"Bench/1.0"})";
            else if (request.contains("\"Target.attachToBrowserTarget\""))
                result = "{\"sessionId\":\"S" + QByteArray::number(++sessions) + "\"}";
            const QByteArray answer = "{\"id\":" + idOf(request) + ",\"result\":" + result + "}";
            writeAll(browser, answer.constData(), answer.size() + 1);
            if (sessions > 0)
                attached = sessions;
        }
    });
    // Should anything fail, the browser's thread ends before the process does.
    const auto stopBrowser = qScopeGuard([&] {
        browserDone = true;
        ::shutdown(browser, SHUT_RDWR);
        answering.join();
        ::close(browser);
    });
    // Log lines come first.
    quint16 port = 0;
    while (port == 0) {
        if (!relay.canReadLine() && !relay.waitForReadyRead(60000)) {
            std::fprintf(stderr, "the relay did not start\n");
            return 1;
        }
        const QByteArray line = relay.readLine().trimmed();
        if (line.startsWith("port "))
            port = quint16(line.mid(5).toUInt());
    }

    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const QByteArray opening = "GET " + relayPath +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: "
                               "Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                               "Sec-WebSocket-Version: 13\r\n\r\n";
    if (::connect(client, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 ||
        !writeAll(client, opening.constData(), opening.size())) {
        std::fprintf(stderr, "no connection to the relay\n");
        return 1;
    }
    QByteArray answer;
    while (!answer.contains("\r\n\r\n")) {
        char byte;
        if (::recv(client, &byte, 1, 0) != 1)
            return 1;
        answer.append(byte);
    }
    // The client's session is open once the browser has answered for it; the messages after
    // that answer are the session's.
    QElapsedTimer waited;
    waited.start();
    while (attached == 0) {
        if (waited.elapsed() > 60000)
            return 1;
        std::this_thread::yield();
    }

    const qint64 before = ProcessMemory::statusKb(relay.processId(), "VmRSS");
    clockid_t relayClock{};
    if (::clock_getcpuclockid(pid_t(relay.processId()), &relayClock) != 0) {
        std::fprintf(stderr, "the relay's processor time cannot be read\n");
        return 1;
    }
    // What the client receives: the message without its session member and its end mark.
    const qint64 payload = message.size() - 1 - qint64(sizeof(",\"sessionId\":\"S1\"") - 1);
    // The direct pipes, made once like the client's connection: one loopback connection from the
    // browser's end to the client, and a socket pair like the browser's own pipe.
    int direct[2];
    if (!loopbackPair(direct)) {
        std::fprintf(stderr, "no loopback connection\n");
        return 1;
    }
    int socketPair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socketPair);
    // One run of each in turn, so that whatever else the machine does falls on all alike.
    std::vector<double> directMs;
    std::vector<double> socketPairMs;
    std::vector<double> relayMs;
    std::vector<double> relayCpuMs;
    std::vector<double> relayFaults;
    for (int run = 0; run < runs; ++run) {
        for (const int* ends : {direct, socketPair}) {
            QElapsedTimer clock;
            clock.start();
            std::thread sender([&] { writeAll(ends[0], message.constData(), message.size()); });
            const bool passed = readBytes(ends[1], message.size());
            sender.join();
            (ends == direct ? directMs : socketPairMs)
                .push_back(double(clock.nsecsElapsed()) / 1e6);
            if (!passed) {
                std::fprintf(stderr, "a direct pipe did not pass the message\n");
                return 1;
            }
        }
        const double cpuBefore = cpuMs(relayClock);
        const double faultsBefore = minorFaults(relay.processId());
        QElapsedTimer clock;
        clock.start();
        std::thread sender([&] { writeAll(browser, message.constData(), message.size()); });
        if (readMessageFrames(client) != payload) {
            std::fprintf(stderr, "the relay did not pass the message\n");
            std::fflush(stderr);
            ::_exit(1);
        }
        relayMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        relayCpuMs.push_back(cpuMs(relayClock) - cpuBefore);
        relayFaults.push_back(minorFaults(relay.processId()) - faultsBefore);
        sender.join();
    }
    const qint64 peak = ProcessMemory::statusKb(relay.processId(), "VmHWM");
    for (const int fd : {direct[0], direct[1], socketPair[0], socketPair[1]})
        ::close(fd);

    ::close(client);
    relay.closeWriteChannel();
    relay.waitForFinished(60000);

    const double pipe = median(directMs);
    const double through = median(relayMs);
    std::printf(
        "a %lld MiB message, median of %d runs: through the relay %.1f ms; through a direct "
        "loopback connection %.1f ms; through a socket pair %.1f ms\n",
        static_cast<long long>(messageBytes >> 20), runs, through, pipe, median(socketPairMs));
    std::printf("the relay's processor time per %lld MiB message, median of %d runs: %.1f ms; "
                "fresh pages it mapped: %.0f\n",
                static_cast<long long>(messageBytes >> 20), runs, median(relayCpuMs),
                median(relayFaults));
    std::printf("the relay's process: %lld KiB before, %lld KiB at its peak\n",
                static_cast<long long>(before), static_cast<long long>(peak));
    std::printf("ratio: relay-vs-pipe %.2f\n", through / pipe);
    std::printf("ratio: relay-peak-vs-message %.2f\n",
                double(peak - before) * 1024.0 / double(messageBytes));
    return 0;
}
