#pragma once

#include <QtGlobal>

// A process held by a pidfd. Unlike a bare process id, which the kernel can hand to a new process
// once the old one has gone, the descriptor keeps naming the process it was opened for: a signal
// sent through it never reaches another one. Move-only; closes its descriptor when it ends.
class PidFd {
public:
    PidFd() = default;
    // Opens the process `pid`; invalid when there is no such process or it cannot be opened.
    explicit PidFd(qint64 pid);
    ~PidFd();
    PidFd(PidFd&& other) noexcept;
    PidFd& operator=(PidFd&& other) noexcept;
    PidFd(const PidFd&) = delete;
    PidFd& operator=(const PidFd&) = delete;

    bool isValid() const { return m_fd >= 0; }
    qint64 pid() const { return m_pid; }
    // Readable once the process has ended.
    int descriptor() const { return m_fd; }

    // True when the signal was delivered (signal 0 only asks whether the process still lives).
    bool sendSignal(int signal) const;
    bool hasExited() const { return waitForExit(0); }
    // Waits at most `timeoutMs` for the process to end; true once it has.
    bool waitForExit(int timeoutMs) const;

private:
    void close();

    int m_fd = -1;
    qint64 m_pid = 0;
};
