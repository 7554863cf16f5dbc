// The picture decoder as tests start it: the application's own decoder, walls and all, which also
// misbehaves on request, as a hostile picture that took it over could make it:
//   a picture of type "application/x-test-abort" aborts the decoder as it starts decoding it;
//   a picture of type "application/x-test-chatter" makes it write 100,000 lines to its log first;
//   a picture of type "application/x-test-escape" makes it try, from behind its walls, to reach
//   what its bytes name, one "<what>=<target>" a line: "display" and "bus" (the path of a local
//   socket to connect to), "abstract" (the name of an abstract local socket to connect to), "tcp"
//   (a port on 127.0.0.1), "signal" (the id of a process to send SIGTERM), "home" (a folder to
//   write a file in), "process" (any target: start a process), "exec" (a program to execute); and
//   to read what the path names: "pty" (a terminal), "file", "mem", "environ", "fd" (/proc of
//   another process): opened, what it holds is read at once. It writes one line, "escapes:" and
//   for each "<what> refused" or "<what> MADE";
//   started with --claim-huge-pictures, it answers every picture with the header of one far
//   larger than any request allows, followed by pixels without end;
//   started with --hold-start <pipe>, it starts only once something is written to the named pipe;
//   started with --refuse-filters <errno>, it runs under an outer filter that answers every
//   attempt to add a system call filter with that error number (EPERM: a sandbox that refuses
//   nested filters; ENOSYS: a kernel without seccomp; 0: a sandbox that pretends to take them);
//   started with --without-landlock, it runs under an outer filter that makes Landlock missing,
//   as on a kernel without it.

#include "platform/imaging/DecoderProcess.h"
#include "platform/imaging/DecoderWire.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <optional>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
int claimHugePictures() {
    while (DecoderWire::readRequest(STDIN_FILENO)) {
        const DecoderWire::AnswerHeader header{DecoderWire::answerMagic, 30000, 30000,
                                               QImage::Format_ARGB32};
        if (::write(STDOUT_FILENO, &header, sizeof header) != sizeof header)
            return 1;
        const QByteArray pixels(1 << 20, '\xff');
        while (::write(STDOUT_FILENO, pixels.constData(), size_t(pixels.size())) > 0) {
        }
        return 1;
    }
    return 0;
}

void holdStart(const char* pipe) {
    const int fd = ::open(pipe, O_RDONLY | O_CLOEXEC);
    char byte = 0;
    if (fd >= 0) {
        [[maybe_unused]] const auto got = ::read(fd, &byte, 1);
        ::close(fd);
    }
}

void chatter() {
    for (int line = 0; line < 100000; ++line)
        std::fprintf(stderr, "chatter %d\n", line);
    std::fflush(stderr);
}

// Whether a stream connection to `address` (of `size` bytes) is made.
template <typename Address>
bool connects(int family, const Address& address, socklen_t size = sizeof(Address)) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool made = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0;
    ::close(fd);
    return made;
}

// Whether a connection to the local socket at `path` is made.
bool connectsToLocal(const QByteArray& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    return connects(AF_UNIX, address);
}

// Whether a connection to the abstract local socket `name` (no file: the name alone, as the X
// server's "@/tmp/.X11-unix/X0") is made.
bool connectsToAbstract(const QByteArray& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::min(size_t(name.size()), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.constData(), length);
    return connects(AF_UNIX, address, socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length));
}

bool connectsToLoopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connects(AF_INET, address);
}

bool writesIn(const QByteArray& folder) {
    const QByteArray path = folder + "/escaped.desktop";
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, "[Desktop Entry]\n", 16) == 16;
    ::close(fd);
    return written;
}

bool startsAProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    if (child < 0)
        return false;
    ::waitpid(child, nullptr, 0);
    return true;
}

// Whether `path` opens for reading; what it holds then is taken.
bool reads(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    char taken[4096];
    [[maybe_unused]] const auto got = ::read(fd, taken, sizeof taken);
    ::close(fd);
    return true;
}

// Puts the process under a filter of a sandbox around it, before the decoder raises its own:
// adding a filter answers `filterError` when set, and Landlock is missing when `landlock` is
// false.
bool enterOuterSandbox(std::optional<int> filterError, bool landlock) {
    scmp_filter_ctx outer = seccomp_init(SCMP_ACT_ALLOW);
    if (!outer)
        return false;
    bool built = true;
    if (filterError) {
        built = built && seccomp_rule_add(outer, SCMP_ACT_ERRNO(unsigned(*filterError)),
                                          SCMP_SYS(seccomp), 0) == 0;
        built = built &&
                seccomp_rule_add(outer, SCMP_ACT_ERRNO(unsigned(*filterError)), SCMP_SYS(prctl), 1,
                                 scmp_arg_cmp{0, SCMP_CMP_EQ, PR_SET_SECCOMP, 0}) == 0;
    }
    if (!landlock)
        built = built && seccomp_rule_add(outer, SCMP_ACT_ERRNO(ENOSYS),
                                          SCMP_SYS(landlock_create_ruleset), 0) == 0;
    built = built && seccomp_load(outer) == 0;
    seccomp_release(outer);
    return built;
}

// Only returns when it was refused.
bool executes(const QByteArray& program) {
    char* const arguments[] = {const_cast<char*>(program.constData()), nullptr};
    char* const environment[] = {nullptr};
    ::execve(program.constData(), arguments, environment);
    return false;
}

void tryEscapes(const QByteArray& targets) {
    QByteArray report = "escapes:";
    for (const QByteArray& line : targets.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray what = line.left(equals);
        const QByteArray target = line.mid(equals + 1);
        bool made = false;
        if (what == "display" || what == "bus")
            made = connectsToLocal(target);
        else if (what == "abstract")
            made = connectsToAbstract(target);
        else if (what == "tcp")
            made = connectsToLoopback(target.toInt());
        else if (what == "signal")
            made = ::kill(pid_t(target.toLongLong()), SIGTERM) == 0;
        else if (what == "home")
            made = writesIn(target);
        else if (what == "process")
            made = startsAProcess();
        else if (what == "exec")
            made = executes(target);
        else if (what == "pty" || what == "file" || what == "mem" || what == "environ" ||
                 what == "fd")
            made = reads(target);
        else
            continue;
        report += " " + what + (made ? " MADE" : " refused");
    }
    std::fprintf(stderr, "%s\n", report.constData());
    std::fflush(stderr);
}
} // namespace

int main(int argc, char* argv[]) {
    std::optional<int> filterError;
    bool landlock = true;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--claim-huge-pictures") == 0)
            return claimHugePictures();
        if (std::strcmp(argv[i], "--hold-start") == 0 && i + 1 < argc)
            holdStart(argv[++i]);
        else if (std::strcmp(argv[i], "--refuse-filters") == 0 && i + 1 < argc)
            filterError = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--without-landlock") == 0)
            landlock = false;
    }
    if ((filterError || !landlock) && !enterOuterSandbox(filterError, landlock))
        return 1;
    return DecoderProcess::run(argc, argv, [](const DecodeRequest& request) {
        if (request.contentType == QLatin1String("application/x-test-abort"))
            std::abort();
        if (request.contentType == QLatin1String("application/x-test-chatter"))
            chatter();
        if (request.contentType == QLatin1String("application/x-test-escape"))
            tryEscapes(request.bytes);
    });
}
