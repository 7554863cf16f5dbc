#include "platform/imaging/DecoderWalls.h"

#include "platform/Log.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>

#include <unistd.h>

namespace {
constexpr qint64 maxStatusBytes = 64 * 1024;

// A field of a /proc status table ("Name:\tvalue"); empty when it is not there.
QByteArray field(const QByteArray& status, const QByteArray& name) {
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed();
    }
    return {};
}

// The network namespace of the process at `folder` ("net:[<inode>]"); empty when it cannot be
// looked at.
QByteArray networkOf(const QByteArray& folder) {
    char target[128] = {};
    const ssize_t size = ::readlink((folder + "/ns/net").constData(), target, sizeof target - 1);
    return size > 0 ? QByteArray(target, size) : QByteArray();
}

void logOnce(std::atomic_bool& logged, const QString& line) {
    if (!logged.exchange(true))
        Log::line(line);
}
} // namespace

namespace DecoderWalls {
Seen of(qint64 pid) {
    Seen seen;
    if (pid <= 0)
        return seen;
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return seen;
    const QByteArray status = file.read(maxStatusBytes);
    seen.noNewPrivileges = field(status, "NoNewPrivs") == "1";
    seen.filtered = field(status, "Seccomp") == "2";
    const QByteArray its = networkOf(QByteArray("/proc/") + QByteArray::number(pid));
    seen.ownNetwork = !its.isEmpty() && its != networkOf("/proc/self");
    return seen;
}

void logMissing(const Seen& seen) {
    static std::atomic_bool network{false};
    static std::atomic_bool filter{false};
    if (!seen.ownNetwork)
        logOnce(network,
                QStringLiteral("⚠️ The picture decoder shares the application's network: "
                               "this system refuses it a network namespace of its own "
                               "(no unprivileged user namespaces)"));
    if (!seen.filtered || !seen.noNewPrivileges)
        logOnce(filter, QStringLiteral("⚠️ The picture decoder runs without its system call "
                                       "filter: this system refused it (seccomp); a picture that "
                                       "took the decoder over could reach the desktop"));
}
} // namespace DecoderWalls
