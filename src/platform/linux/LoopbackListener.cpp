#include "platform/linux/LoopbackListener.h"

#include "platform/Log.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

// Out of descriptors, the listener rests a moment rather than wake at once for the same
// connection again.
constexpr int restWhenFullMs = 100;

} // namespace

LoopbackListener::LoopbackListener(QObject* parent) : QObject(parent), m_user(::getuid()) {}

LoopbackListener::~LoopbackListener() {
    close();
}

bool LoopbackListener::listen() {
    close();
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The longest queue the system allows (it caps what is asked): while strangers' connections
    // are closed, ours waits its turn in it rather than being refused.
    constexpr int longestQueue = 65535;
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_socket, longestQueue) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close();
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_readable = new QSocketNotifier(m_socket, QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, [this] { acceptSome(); });
    return true;
}

void LoopbackListener::close() {
    if (m_readable) {
        m_readable->setEnabled(false);
        m_readable->deleteLater();
        m_readable = nullptr;
    }
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

void LoopbackListener::acceptSome() {
    for (int accepted = 0; accepted < acceptsPerTurn && m_socket >= 0; ++accepted) {
        const int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EMFILE || errno == ENFILE) {
                m_readable->setEnabled(false);
                QTimer::singleShot(restWhenFullMs, this, [this] {
                    if (m_readable)
                        m_readable->setEnabled(true);
                });
            }
            // EAGAIN: none left; anything else (a connection reset while queued) is dropped
            // by the kernel.
            if (errno != ECONNABORTED && errno != EINTR)
                return;
            continue;
        }
        const std::optional<uint> user = m_peers.userOf(connection);
        if (!user && !std::exchange(m_saidUnknown, true))
            Log::line(QStringLiteral("⚠️ A connection to a loopback port of ours was closed: "
                                     "which user made it could not be told"));
        if (!user || *user != m_user || !onConnection) {
            // Reset rather than closed in order: nothing of it waits out a close on our side.
            const linger reset{1, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(connection);
            continue;
        }
        onConnection(connection);
    }
}
