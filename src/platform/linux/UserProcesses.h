#pragma once

#include <QList>
#include <QString>

// The current user's running processes, read from /proc, and the polite quit request to one of
// them. Processes of other users are never listed nor signalled, and neither is this process.
namespace UserProcesses {

struct Process {
    qint64 pid = 0;
    // The program file the process runs (/proc/<pid>/exe, without a " (deleted)" mark).
    QString program;
};

QList<Process> list(const QString& procRoot = QStringLiteral("/proc"));

// Our user's pids that run one of `programs` (compared as absolute paths).
QList<qint64> running(const QStringList& programs,
                      const QString& procRoot = QStringLiteral("/proc"));

// The program file a process of our user runs; empty when there is no such process.
QString program(qint64 pid, const QString& procRoot = QStringLiteral("/proc"));

// Whether the process exists (a zombie counts as gone).
bool isAlive(qint64 pid, const QString& procRoot = QStringLiteral("/proc"));

// Sends SIGTERM, only to a process of our user other than this one; false when not sent.
bool terminate(qint64 pid, const QString& procRoot = QStringLiteral("/proc"));

} // namespace UserProcesses
