#pragma once

#include "platform/linux/PidFd.h"

#include <QList>
#include <QObject>
#include <QTimer>

class QSocketNotifier;

// Ends a process step by step without blocking the thread: each step sends its signal through
// the process's pidfd and gives the process up to its wait to end before the next step. Reports
// once, when the process has ended or the last wait is over.
class SignalLadder : public QObject {
    Q_OBJECT
public:
    struct Step {
        int signal;
        int waitMs;
    };

    SignalLadder(PidFd process, QList<Step> steps, QObject* parent = nullptr);

    qint64 pid() const { return m_process.pid(); }
    bool isFinished() const { return m_finished; }

    // Sends the first signal; the rest follows from the event loop.
    void start();
    // For shutdown: sends the last step's signal at once and blocks at most `timeoutMs` for the
    // process to end.
    void finishNow(int timeoutMs);

signals:
    void finished(bool ended);

private:
    void runStep();
    void conclude(bool ended);

    PidFd m_process;
    QList<Step> m_steps;
    qsizetype m_next = 0;
    QSocketNotifier* m_exitNotifier = nullptr;
    QTimer m_wait;
    bool m_finished = false;
};
