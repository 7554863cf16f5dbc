#include "platform/imaging/DecoderWalls.h"

#include "platform/Log.h"
#include "platform/imaging/LandlockWall.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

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

int filtersOf(const QByteArray& status) {
    bool ok = false;
    const int filters = field(status, "Seccomp_filters").toInt(&ok);
    return ok ? filters : -1;
}

QByteArray statusOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(maxStatusBytes) : QByteArray();
}

// The walls in the order they are told, with their names.
struct NamedWall {
    DecoderWire::Wall wall;
    const char* name;
};
constexpr NamedWall namedWalls[] = {
    {DecoderWire::ownFilter, "system call filter"},
    {DecoderWire::filesBeneathFonts, "file wall (font folders only)"},
    {DecoderWire::noTcp, "TCP wall"},
    {DecoderWire::noOutsideSignals, "signal wall"},
    {DecoderWire::noOutsideAbstractSockets, "abstract socket wall"},
};
} // namespace

namespace DecoderWalls {
Seen of(qint64 pid) {
    Seen seen;
    if (pid <= 0)
        return seen;
    const QByteArray status = statusOf(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.isEmpty())
        return seen;
    seen.noNewPrivileges = field(status, "NoNewPrivs") == "1";
    seen.filtered = field(status, "Seccomp") == "2";
    seen.filters = filtersOf(status);
    const QByteArray its = networkOf(QByteArray("/proc/") + QByteArray::number(pid));
    seen.ownNetwork = !its.isEmpty() && its != networkOf("/proc/self");
    return seen;
}

QString missing(DecoderWire::Walls walls, const Seen& seen) {
    if (!(walls & DecoderWire::ownFilter))
        return QStringLiteral("this system refused the picture decoder its system call filter");
    const int applications = filtersOf(statusOf(QStringLiteral("/proc/self/status")));
    if (!seen.noNewPrivileges || !seen.filtered ||
        (seen.filters >= 0 && applications >= 0 && seen.filters <= applications))
        return QStringLiteral("the picture decoder's system call filter could not be told from "
                              "one it inherited");
    if (!(walls & (DecoderWire::filesBeneathFonts | DecoderWire::noFiles)))
        return QStringLiteral("the picture decoder could not be kept from opening files");
    return {};
}

QString described(DecoderWire::Walls walls, int landlockVersion) {
    QStringList standing;
    QStringList missing;
    // A wall a newer Landlock has is named with the version it needs.
    for (const NamedWall& named : namedWalls) {
        const QString name = QString::fromLatin1(named.name);
        if (walls & named.wall) {
            standing.append(name);
        } else if (named.wall == DecoderWire::filesBeneathFonts && (walls & DecoderWire::noFiles)) {
            standing.append(QStringLiteral("file wall (no files)"));
        } else if (const int needed = LandlockWall::versionFor(named.wall);
                   needed > landlockVersion) {
            missing.append(QStringLiteral("%1 (needs Landlock %2)").arg(name).arg(needed));
        } else {
            missing.append(name);
        }
    }
    QString line =
        QStringLiteral("The picture decoder's walls: ") +
        (standing.isEmpty() ? QStringLiteral("nothing") : standing.join(QStringLiteral(", ")));
    if (!missing.isEmpty())
        line += QStringLiteral("; without: ") + missing.join(QStringLiteral(", "));
    return line + (landlockVersion > 0 ? QStringLiteral(" (Landlock %1 here)").arg(landlockVersion)
                                       : QStringLiteral(" (no Landlock here)"));
}

void logStanding(DecoderWire::Walls walls) {
    // One bit for each set of walls a decoder can say.
    static std::atomic<quint64> logged{0};
    static_assert(DecoderWire::allWalls < 64);
    const quint64 bit = quint64(1) << (walls & DecoderWire::allWalls);
    if (logged.fetch_or(bit) & bit)
        return;
    Log::line(
        (walls & DecoderWire::ownFilter ? QStringLiteral("🧱 ") : QStringLiteral("⚠️ ")) +
        described(walls, LandlockWall::kernelVersion()));
}

void logMissing(const Seen& seen) {
    static std::atomic_bool network{false};
    if (!seen.ownNetwork)
        logOnce(network,
                QStringLiteral("⚠️ The picture decoder shares the application's network: "
                               "this system refuses it a network namespace of its own "
                               "(no unprivileged user namespaces)"));
}
} // namespace DecoderWalls
