#pragma once

#include "platform/linux/PeerUsers.h"

#include <QObject>

#include <functional>
#include <optional>

class QSocketNotifier;

// A TCP socket listening on 127.0.0.1 that keeps only our own user's connections. Its port is on
// view to every user of the machine (/proc/net/tcp): the user of each connection is asked of the
// kernel as it is accepted (PeerUsers), and one from another user, or whose user cannot be told,
// is closed at once, before anything is read from it. A flood of such connections costs a
// descriptor for a moment each (and, where only the kernel's tables tell whose a connection is, a
// read of them); the rest of the thread's work goes on between turns of a few accepts.
class LoopbackListener : public QObject {
    Q_OBJECT
public:
    static constexpr int acceptsPerTurn = 64;

    explicit LoopbackListener(QObject* parent = nullptr);
    ~LoopbackListener() override;

    // Listens on a port the system chooses; false when it cannot.
    bool listen();
    // Why no connection could be kept here, if none could: the system does not tell whose each is.
    std::optional<QString> whyUsersUnknown() { return m_peers.whyUnknown(); }
    quint16 port() const { return m_port; }
    void close();

    // Each accepted connection of our own user: a non-blocking socket, the receiver's to close.
    std::function<void(int socket)> onConnection;

private:
    void acceptSome();

    int m_socket = -1;
    quint16 m_port = 0;
    QSocketNotifier* m_readable = nullptr;
    PeerUsers m_peers;
    const uint m_user;
    bool m_saidUnknown = false;
};
