#include "platform/linux/UserProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <csignal>
#include <unistd.h>

namespace UserProcesses {

namespace {

bool isOurs(const QString& processDir, qint64 pid) {
    return pid != ::getpid() && QFileInfo(processDir).ownerId() == ::getuid();
}

QString programOf(const QString& processDir) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(
        QFile::encodeName(processDir + QStringLiteral("/exe")).constData(), target, sizeof target);
    if (length <= 0)
        return {};
    QString program = QFile::decodeName(QByteArray(target, length));
    // A program replaced by an upgrade while it runs reads "<path> (deleted)".
    const QLatin1StringView deleted(" (deleted)");
    if (program.endsWith(deleted))
        program.chop(deleted.size());
    return program;
}

// The state letter of /proc/<pid>/stat: the field after the parenthesised command name.
char stateOf(const QString& processDir) {
    QFile file(processDir + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.read(4096);
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size())
        return 0;
    return stat.at(close + 2);
}

} // namespace

QList<Process> list(const QString& procRoot) {
    QList<Process> processes;
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        const QString processDir = procRoot + QLatin1Char('/') + entry;
        if (!isPid || !isOurs(processDir, pid))
            continue;
        const QString program = programOf(processDir);
        if (!program.isEmpty())
            processes.append(Process{pid, program});
    }
    return processes;
}

QString program(qint64 pid, const QString& procRoot) {
    const QString processDir = procRoot + QLatin1Char('/') + QString::number(pid);
    if (pid <= 0 || !isOurs(processDir, pid))
        return QString();
    return programOf(processDir);
}

QList<qint64> running(const QStringList& programs, const QString& procRoot) {
    QList<qint64> pids;
    if (programs.isEmpty())
        return pids;
    for (const Process& process : list(procRoot)) {
        if (programs.contains(process.program) && isAlive(process.pid, procRoot))
            pids.append(process.pid);
    }
    return pids;
}

bool isAlive(qint64 pid, const QString& procRoot) {
    if (pid <= 0)
        return false;
    const char state = stateOf(procRoot + QLatin1Char('/') + QString::number(pid));
    return state != 0 && state != 'Z' && state != 'X';
}

bool terminate(qint64 pid, const QString& procRoot) {
    const QString processDir = procRoot + QLatin1Char('/') + QString::number(pid);
    if (pid <= 0 || !QFileInfo::exists(processDir) || !isOurs(processDir, pid))
        return false;
    return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

} // namespace UserProcesses
