#pragma once

// This process's memory as the kernel counts it (/proc/self/status), and its peak started afresh.

#include <QByteArray>
#include <QFile>

namespace ProcessMemory {
// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when it cannot be read.
inline qint64 statusKb(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Starts the peak of this process's resident memory (VmHWM) afresh; false where the system
// cannot.
inline bool resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}
} // namespace ProcessMemory
