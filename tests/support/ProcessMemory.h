#pragma once

// A process's memory as the kernel counts it (/proc/<pid>/status), and this process's peak
// started afresh.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace ProcessMemory {
// A field of a process's /proc status in kB ("VmRSS" resident now, "VmHWM" the most resident
// yet); -1 when it cannot be read.
inline qint64 statusKb(const QString& process, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}
inline qint64 statusKb(qint64 pid, const QByteArray& field) {
    return statusKb(QString::number(pid), field);
}
inline qint64 statusKb(const QByteArray& field) {
    return statusKb(QStringLiteral("self"), field);
}

// Starts the peak of this process's resident memory (VmHWM) afresh; false where the system
// cannot.
inline bool resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}
} // namespace ProcessMemory
