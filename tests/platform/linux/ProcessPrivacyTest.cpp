// The real tovix executable is closed to its user's other processes from the moment the loader
// hands over to it: stopped by this test (its tracer) at its entry point, before any of its own
// code that runs later (its static constructors, main()), a process of the same user cannot open
// its memory any more. As the kernel has just executed it, the same process still can: what the
// test looks at tells one state from the other.

#include <QFile>
#include <QScopeGuard>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>

#include <elf.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The exit status of a child that may not be traced.
constexpr int untraceable = 126;

// The process `pid`'s stop or end, waited for as it comes.
std::optional<int> nextStatus(pid_t pid) {
    int status = 0;
    pid_t got = 0;
    if (!QTest::qWaitFor(
            [&] {
                got = ::waitpid(pid, &status, WNOHANG);
                return got != 0;
            },
            Patience::processMs) ||
        got != pid)
        return std::nullopt;
    return status;
}

bool stoppedByTrap(std::optional<int> status) {
    return status && WIFSTOPPED(*status) && WSTOPSIG(*status) == SIGTRAP;
}

// Whether a process of this user without privileges (a thread of the test's that gives up
// CAP_SYS_PTRACE, which only root holds) opens the memory of the process `pid`, as the kernel
// allows to the same user while the process is dumpable and holds no capability it lacks.
bool sameUserOpensMemoryOf(pid_t pid) {
    bool opened = false;
    std::thread stranger([pid, &opened] {
        // Capabilities are a thread's own: this one gives it up, the test keeps it.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct capabilities[_LINUX_CAPABILITY_U32S_3] = {};
        if (::syscall(SYS_capget, &header, capabilities) != 0)
            return;
        capabilities[CAP_TO_INDEX(CAP_SYS_PTRACE)].effective &= ~CAP_TO_MASK(CAP_SYS_PTRACE);
        if (::syscall(SYS_capset, &header, capabilities) != 0)
            return;
        const QByteArray memory = "/proc/" + QByteArray::number(pid) + "/mem";
        const int fd = ::open(memory.constData(), O_RDONLY | O_CLOEXEC);
        opened = fd >= 0;
        if (fd >= 0)
            ::close(fd);
    });
    stranger.join();
    return opened;
}

// Where the program of the process `pid` starts once the loader is done (AT_ENTRY); 0 when the
// kernel does not say.
quintptr entryPointOf(pid_t pid) {
    QFile auxv(QStringLiteral("/proc/%1/auxv").arg(pid));
    if (!auxv.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray vector = auxv.read(4096);
    for (qsizetype at = 0; at + qsizetype(sizeof(Elf64_auxv_t)) <= vector.size();
         at += sizeof(Elf64_auxv_t)) {
        Elf64_auxv_t entry{};
        std::memcpy(&entry, vector.constData() + at, sizeof entry);
        if (entry.a_type == AT_ENTRY)
            return quintptr(entry.a_un.a_val);
        if (entry.a_type == AT_NULL)
            break;
    }
    return 0;
}

// Makes the stopped tracee at `address` stop again with a trap; whether it was written.
bool breakAt(pid_t pid, quintptr address) {
    errno = 0;
    const long word = ::ptrace(PTRACE_PEEKTEXT, pid, address, nullptr);
    if (errno != 0)
        return false;
#if defined(__x86_64__)
    const long trap = long((quint64(word) & ~quint64(0xff)) | 0xcc); // int3
#elif defined(__aarch64__)
    const long trap = long((quint64(word) & ~quint64(0xffffffff)) | 0xd4200000); // brk #0
#else
    return false;
#endif
    return ::ptrace(PTRACE_POKETEXT, pid, address, trap) == 0;
}
} // namespace

class ProcessPrivacyTest : public QObject {
    Q_OBJECT

private slots:
    void tovixIsClosedBeforeItsOwnCodeRuns() {
#if !defined(__x86_64__) && !defined(__aarch64__)
        QSKIP("the test stops tovix with a breakpoint written for x86-64 and AArch64 only");
#endif
        char program[] = TOVIX_EXECUTABLE;
        char* const arguments[] = {program, nullptr};
        // Without a display: should it ever run on, it ends at once.
        char* const environment[] = {nullptr};
        const pid_t tovix = ::fork();
        QVERIFY(tovix >= 0);
        if (tovix == 0) {
            // As root it would hold CAP_SYS_PTRACE, and the kernel lets only a process that holds
            // all of its capabilities look at it: it goes without, as a user's tovix does (where
            // there is nothing to give up, the call fails and changes nothing).
            ::prctl(PR_CAPBSET_DROP, CAP_SYS_PTRACE, 0, 0, 0);
            if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
                ::_exit(untraceable);
            ::execve(program, arguments, environment);
            ::_exit(127);
        }
        const auto end = qScopeGuard([tovix] {
            ::kill(tovix, SIGKILL);
            int status = 0;
            ::waitpid(tovix, &status, 0);
        });
        // Executed, stopped before the loader runs.
        const std::optional<int> executed = nextStatus(tovix);
        if (executed && WIFEXITED(*executed) && WEXITSTATUS(*executed) == untraceable)
            QSKIP("this system does not let a process be traced by its parent");
        QVERIFY2(stoppedByTrap(executed), "tovix did not stop as it was executed");
        if (!sameUserOpensMemoryOf(tovix))
            QSKIP("this system keeps a process's memory from its user's other processes anyway");

        const quintptr entry = entryPointOf(tovix);
        QVERIFY2(entry != 0, "the kernel did not say where tovix starts");
        QVERIFY(breakAt(tovix, entry));
        QCOMPARE(::ptrace(PTRACE_CONT, tovix, nullptr, nullptr), 0L);
        QVERIFY2(stoppedByTrap(nextStatus(tovix)), "tovix did not reach its entry point");
        QVERIFY2(!sameUserOpensMemoryOf(tovix),
                 "tovix was still open to its user's other processes at its entry point");
    }
};

QTEST_GUILESS_MAIN(ProcessPrivacyTest)
#include "ProcessPrivacyTest.moc"
