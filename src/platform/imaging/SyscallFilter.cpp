#include "platform/imaging/SyscallFilter.h"

#include <cerrno>

#include <fcntl.h>
#include <linux/sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
// Calls the decoder makes as it decodes, without a condition on their arguments. Whatever is
// missing here fails (EPERM) rather than ends the process, so that a call some library makes
// only now and then costs a picture at worst.
constexpr int allowed[] = {
    // memory
    SCMP_SYS(brk),
    SCMP_SYS(mmap),
    SCMP_SYS(munmap),
    SCMP_SYS(mremap),
    SCMP_SYS(mprotect),
    SCMP_SYS(madvise),
    SCMP_SYS(membarrier),
    // threads and their waiting (new threads: clone, below)
    SCMP_SYS(futex),
    SCMP_SYS(futex_waitv),
    SCMP_SYS(set_robust_list),
    SCMP_SYS(get_robust_list),
    SCMP_SYS(rseq),
    SCMP_SYS(set_tid_address),
    SCMP_SYS(sched_yield),
    SCMP_SYS(sched_getaffinity),
    SCMP_SYS(sched_getparam),
    SCMP_SYS(sched_getscheduler),
    SCMP_SYS(sched_get_priority_max),
    SCMP_SYS(sched_get_priority_min),
    // who it is
    SCMP_SYS(getpid),
    SCMP_SYS(gettid),
    SCMP_SYS(getppid),
    SCMP_SYS(getuid),
    SCMP_SYS(geteuid),
    SCMP_SYS(getgid),
    SCMP_SYS(getegid),
    SCMP_SYS(getresuid),
    SCMP_SYS(getresgid),
    SCMP_SYS(getgroups),
    // signals (sending one: kill and tgkill, below)
    SCMP_SYS(rt_sigaction),
    SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(rt_sigreturn),
    SCMP_SYS(sigaltstack),
    SCMP_SYS(restart_syscall),
    // clocks and waiting
    SCMP_SYS(clock_gettime),
    SCMP_SYS(clock_getres),
    SCMP_SYS(clock_nanosleep),
    SCMP_SYS(nanosleep),
    SCMP_SYS(gettimeofday),
    SCMP_SYS(time),
    SCMP_SYS(poll),
    SCMP_SYS(ppoll),
    SCMP_SYS(select),
    SCMP_SYS(pselect6),
    SCMP_SYS(epoll_create1),
    SCMP_SYS(epoll_ctl),
    SCMP_SYS(epoll_wait),
    SCMP_SYS(epoll_pwait),
    SCMP_SYS(epoll_pwait2),
    SCMP_SYS(eventfd2),
    SCMP_SYS(pipe2),
    SCMP_SYS(timerfd_create),
    SCMP_SYS(timerfd_settime),
    SCMP_SYS(timerfd_gettime),
    // the descriptors it holds (files only ever open read-only, if at all: openat, below)
    SCMP_SYS(read),
    SCMP_SYS(readv),
    SCMP_SYS(pread64),
    SCMP_SYS(preadv),
    SCMP_SYS(write),
    SCMP_SYS(writev),
    SCMP_SYS(lseek),
    SCMP_SYS(close),
    SCMP_SYS(dup),
    SCMP_SYS(dup2),
    SCMP_SYS(dup3),
    SCMP_SYS(fadvise64),
    // looking at files
    SCMP_SYS(fstat),
    SCMP_SYS(stat),
    SCMP_SYS(lstat),
    SCMP_SYS(newfstatat),
    SCMP_SYS(statx),
    SCMP_SYS(statfs),
    SCMP_SYS(fstatfs),
    SCMP_SYS(readlink),
    SCMP_SYS(readlinkat),
    SCMP_SYS(access),
    SCMP_SYS(faccessat),
    SCMP_SYS(faccessat2),
    SCMP_SYS(getdents64),
    SCMP_SYS(getcwd),
    // the machine
    SCMP_SYS(getrandom),
    SCMP_SYS(uname),
    SCMP_SYS(sysinfo),
    SCMP_SYS(getrusage),
    SCMP_SYS(times),
    // the end
    SCMP_SYS(exit),
    SCMP_SYS(exit_group),
};

// Descriptor commands that change no one but the descriptor. Taking a descriptor's signals to
// another process (F_SETOWN, F_SETSIG), locks (a read lock on another program's database holds
// up its writers), leases and folder notifications stay out.
constexpr int fcntlCommands[] = {
    F_DUPFD, F_DUPFD_CLOEXEC, F_GETFD,      F_SETFD,     F_GETFL,
    F_SETFL, F_GETPIPE_SZ,    F_SETPIPE_SZ, F_GET_SEALS,
};

// What a library asks of a terminal or a pipe; nothing that writes to a terminal (TIOCSTI).
constexpr unsigned long ioctlRequests[] = {TCGETS, TIOCGWINSZ, FIONREAD, FIOCLEX, FIONCLEX};

// prctl options a library uses on itself.
constexpr int prctlOptions[] = {PR_SET_NAME, PR_GET_NAME, PR_GET_DUMPABLE, PR_GET_NO_NEW_PRIVS,
                                PR_GET_SECCOMP};

constexpr scmp_datum_t threadFlags = CLONE_THREAD | CLONE_VM | CLONE_SIGHAND;
constexpr scmp_datum_t namespaceFlags = CLONE_NEWNS | CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWPID |
                                        CLONE_NEWIPC | CLONE_NEWUTS | CLONE_NEWCGROUP;

// An open that cannot write, create or truncate anything.
constexpr scmp_datum_t writingFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;

// A condition on a call's argument `index`.
scmp_arg_cmp argument(unsigned int index, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0) {
    return scmp_arg_cmp{index, op, a, b};
}

bool build(scmp_filter_ctx filter, SyscallFilter::Files files) {
    // Rules for calls this system does not have fail to be added; those calls are refused all the
    // same, so a rule that cannot be added is no error.
    for (const int call : allowed)
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0);
    // Its own threads only: a clone without CLONE_THREAD is a new process, and none makes new
    // namespaces. clone3 hides its flags from the filter; ENOSYS makes the C library fall back to
    // clone.
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                     argument(0, SCMP_CMP_MASKED_EQ, threadFlags | namespaceFlags, threadFlags));
    seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2), 0);
    // Files: read-only, where another wall keeps the decoder to the files decoding needs; else
    // none.
    if (files == SyscallFilter::Files::readOnly) {
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1,
                         argument(2, SCMP_CMP_MASKED_EQ, writingFlags, 0));
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(open), 1,
                         argument(1, SCMP_CMP_MASKED_EQ, writingFlags, 0));
    }
    // Signals: to itself only (abort() raises one).
    const auto self = scmp_datum_t(::getpid());
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(kill), 1, argument(0, SCMP_CMP_EQ, self));
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, argument(0, SCMP_CMP_EQ, self));
    // Limits: read, never set.
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1, argument(2, SCMP_CMP_EQ, 0));
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(getrlimit), 0);
    for (const int command : fcntlCommands)
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1,
                         argument(1, SCMP_CMP_EQ, scmp_datum_t(command)));
    for (const unsigned long request : ioctlRequests)
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(ioctl), 1,
                         argument(1, SCMP_CMP_MASKED_EQ, 0xffffffffU, request));
    for (const int option : prctlOptions)
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1,
                         argument(0, SCMP_CMP_EQ, scmp_datum_t(option)));
    // Every thread, those Qt has started too.
    return seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
}
} // namespace

namespace SyscallFilter {
bool apply(Files files) {
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter)
        return false;
    const bool filtered = build(filter, files) && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return filtered;
}

} // namespace SyscallFilter
