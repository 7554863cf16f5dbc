#pragma once

// A flood of connections from processes apart from the one under test: forked children that
// connect to 127.0.0.1:port as fast as they can, each holding up to `held` connections open
// (the oldest is closed to make room), until the object goes. When the test runs as root the
// children run as the "nobody" account, so that it is another user flooding. Children make
// system calls only.

#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class ForeignFlood {
public:
    ForeignFlood() {
        // Shared with the children, which count the connections they make.
        void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        m_made = shared == MAP_FAILED ? nullptr : new (shared) std::atomic<long>(0);
    }
    ForeignFlood(const ForeignFlood&) = delete;
    ForeignFlood& operator=(const ForeignFlood&) = delete;
    ~ForeignFlood() {
        stop();
        if (m_made)
            ::munmap(m_made, sizeof(std::atomic<long>));
    }

    // How many connections the children have made so far.
    long made() const { return m_made ? m_made->load() : 0; }

    static bool playsAnotherUser() { return ::getuid() == 0; }

    // Starts `processes` children; false when one could not be started.
    bool start(quint16 port, int processes, int held) {
        if (!m_made)
            return false;
        for (int i = 0; i < processes; ++i) {
            int stopper[2];
            if (::pipe2(stopper, O_CLOEXEC) != 0)
                return false;
            const pid_t child = ::fork();
            if (child < 0)
                return false;
            if (child == 0) {
                ::close(stopper[1]);
                flood(port, held, stopper[0], m_made);
            }
            ::close(stopper[0]);
            m_children.push_back(Child{child, stopper[1]});
        }
        return true;
    }

    void stop() {
        for (const Child& child : m_children) {
            // The child sees the end of its pipe and leaves; one that does not is ended.
            ::close(child.stopper);
            ::kill(child.pid, SIGKILL);
            ::waitpid(child.pid, nullptr, 0);
        }
        m_children.clear();
    }

private:
    struct Child {
        pid_t pid;
        int stopper;
    };

    [[noreturn]] static void flood(quint16 port, int held, int stopper, std::atomic<long>* made) {
        constexpr uid_t nobody = 65534;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (playsAnotherUser() && (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
                                   ::syscall(SYS_setresgid, nobody, nobody, nobody) != 0 ||
                                   ::syscall(SYS_setresuid, nobody, nobody, nobody) != 0))
            ::_exit(1);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A ring of open connections, as far as the child's own limit lets it.
        std::vector<int> open(size_t(held), -1);
        for (size_t next = 0;; next = (next + 1) % open.size()) {
            pollfd stop{stopper, POLLIN, 0};
            if (::poll(&stop, 1, 0) != 0)
                ::_exit(0);
            if (open[next] >= 0)
                ::close(open[next]);
            open[next] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (open[next] >= 0 && ::connect(open[next], reinterpret_cast<const sockaddr*>(&target),
                                             sizeof target) != 0) {
                ::close(open[next]);
                open[next] = -1;
            }
            if (open[next] >= 0)
                made->fetch_add(1);
        }
    }

    std::vector<Child> m_children;
    std::atomic<long>* m_made = nullptr;
};
