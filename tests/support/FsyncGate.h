#pragma once

// A disk as slow as the test wants it. Once install() has run, every fsync() of the thread that
// called it and of the threads started after it stops in the kernel (a seccomp filter hands the
// call to a watcher thread of ours) and is recorded with what it flushed: the file's bytes, or
// that it was a folder. While hold() is on, fsync() of any thread but the main thread waits until
// release(); the main thread's own are recorded and let through at once, since a held main thread
// could never release itself. Where the kernel refuses the filter, install() is false and why()
// says why, for the test to skip.
//
// The filter stays for the rest of the process, and the gate with it (shared() is never
// destroyed). A call held when the process ends is ended with it.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

class FsyncGate {
public:
    struct Flush {
        pid_t thread = 0;
        bool folder = false;
        // A file's bytes as they were flushed.
        QByteArray bytes;
    };

    static FsyncGate& shared() {
        static FsyncGate* const gate = new FsyncGate;
        return *gate;
    }

    // Places the gate before fsync() on this thread and the threads it starts from now on; once.
    bool install() {
        if (m_listener >= 0 || !m_why.isEmpty())
            return m_listener >= 0;
        scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
        if (!filter || seccomp_rule_add(filter, SCMP_ACT_NOTIFY, SCMP_SYS(fsync), 0) != 0) {
            m_why = QStringLiteral("this libseccomp cannot hand calls to a watcher");
            return false;
        }
        if (const int loaded = seccomp_load(filter); loaded != 0) {
            m_why = QStringLiteral("the kernel refused the filter (%1)")
                        .arg(QString::fromLocal8Bit(std::strerror(-loaded)));
            return false;
        }
        // The filter's description is kept with the gate: the descriptor belongs to it.
        m_listener = seccomp_notify_fd(filter);
        if (m_listener < 0) {
            m_why = QStringLiteral("no descriptor to watch the filter through");
            return false;
        }
        std::thread([this] { watch(); }).detach();
        return true;
    }
    QString why() const { return m_why; }

    // From now on fsync() of threads other than the main thread waits for release().
    void hold() {
        const QMutexLocker lock(&m_mutex);
        m_holding = true;
    }
    // Lets every held fsync() go on, and those to come.
    void release() {
        const QMutexLocker lock(&m_mutex);
        m_holding = false;
        for (const __u64 id : std::as_const(m_held))
            letThrough(id);
        m_held.clear();
    }

    // The calls waiting for release() now.
    qsizetype held() const {
        const QMutexLocker lock(&m_mutex);
        return m_held.size();
    }
    // Every fsync() since install(), in the order they were made.
    QList<Flush> flushes() const {
        const QMutexLocker lock(&m_mutex);
        return m_flushes;
    }
    // How many of them the main thread made.
    qsizetype onMainThread() const {
        const QMutexLocker lock(&m_mutex);
        return std::count_if(m_flushes.cbegin(), m_flushes.cend(),
                             [](const Flush& flush) { return flush.thread == ::getpid(); });
    }

private:
    FsyncGate() = default;

    void watch() {
        for (;;) {
            seccomp_notif call;
            std::memset(&call, 0, sizeof call);
            if (::ioctl(m_listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) {
                if (errno == EINTR || errno == ENOENT)
                    continue;
                return;
            }
            // The caller is a thread of this process, so its descriptor is ours too.
            Flush flush{pid_t(call.pid), false, {}};
            read(int(call.data.args[0]), flush);
            const QMutexLocker lock(&m_mutex);
            m_flushes.append(flush);
            if (m_holding && flush.thread != ::getpid())
                m_held.append(call.id);
            else
                letThrough(call.id);
        }
    }

    static void read(int fd, Flush& flush) {
        const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
        struct stat status {};
        if (::stat(path.constData(), &status) != 0)
            return;
        flush.folder = S_ISDIR(status.st_mode);
        QFile file(QString::fromLatin1(path));
        if (!flush.folder && file.open(QIODevice::ReadOnly))
            flush.bytes = file.read(1 << 20);
    }

    void letThrough(__u64 id) const {
        seccomp_notif_resp answer;
        std::memset(&answer, 0, sizeof answer);
        answer.id = id;
        answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        // A caller that has gone meanwhile needs no answer.
        ::ioctl(m_listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
    }

    mutable QMutex m_mutex;
    int m_listener = -1;
    QString m_why;
    bool m_holding = false;
    QList<__u64> m_held;
    QList<Flush> m_flushes;
};
