#pragma once

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// Sends the process's standard output to /dev/null from construction until restore() (or the
// end of its life): the application's log lines would time the terminal, not the code measured.
class SilencedStdout {
public:
    SilencedStdout() {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDOUT_FILENO);
        ::close(devNull);
    }
    SilencedStdout(const SilencedStdout&) = delete;
    SilencedStdout& operator=(const SilencedStdout&) = delete;
    ~SilencedStdout() { restore(); }

    void restore() {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

private:
    int m_saved = -1;
};
