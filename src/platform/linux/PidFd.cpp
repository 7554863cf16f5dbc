#include "platform/linux/PidFd.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace {
// Called through syscall(): Debian 12's <sys/pidfd.h> declares the wrappers without C linkage.
int pidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
int pidfdSendSignal(int fd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0));
}
} // namespace

PidFd::PidFd(qint64 pid) {
    if (pid <= 0)
        return;
    m_fd = pidfdOpen(static_cast<pid_t>(pid));
    if (m_fd >= 0)
        m_pid = pid;
}

PidFd::~PidFd() {
    close();
}

PidFd::PidFd(PidFd&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_pid(std::exchange(other.m_pid, 0)) {}

PidFd& PidFd::operator=(PidFd&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_pid = std::exchange(other.m_pid, 0);
    }
    return *this;
}

void PidFd::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_pid = 0;
}

bool PidFd::sendSignal(int signal) const {
    return m_fd >= 0 && pidfdSendSignal(m_fd, signal) == 0;
}

bool PidFd::waitForExit(int timeoutMs) const {
    if (m_fd < 0)
        return true;
    pollfd entry{m_fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}
