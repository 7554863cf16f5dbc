#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <csignal>
#include <sys/types.h>

// The test's own gnome-keyring (tests/support/with-keyring). Stopping it plays a keyring that
// does not answer, as one behind an unlock prompt or on a busy machine: requests wait on the
// bus until it is continued.
class KeyringDaemon {
public:
    KeyringDaemon() {
        const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(
            QStringLiteral("org.freedesktop.secrets"));
        m_pid = pid.isValid() ? pid_t(pid.value()) : 0;
    }
    ~KeyringDaemon() { resume(); }
    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;

    bool isFound() const { return m_pid > 0; }
    bool stop() {
        m_stopped = m_pid > 0 && ::kill(m_pid, SIGSTOP) == 0;
        return m_stopped;
    }
    void resume() {
        if (m_stopped)
            ::kill(m_pid, SIGCONT);
        m_stopped = false;
    }

private:
    pid_t m_pid = 0;
    bool m_stopped = false;
};
