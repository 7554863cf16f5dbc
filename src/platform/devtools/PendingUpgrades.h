#pragma once

#include <QByteArray>
#include <QObject>

#include <deque>
#include <functional>

class QSocketNotifier;
class QTimer;

// Connections that wait for their WebSocket opening request (see WebSocketUpgrade): a few at a
// time, each for a short while. A connection beyond the few closes the one that has waited
// longest; one that does not ask in time, or asks for anything but the path, is closed unanswered.
class PendingUpgrades : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultCapacity = 4;
    static constexpr int defaultWaitMs = 2000;

    PendingUpgrades(QByteArray path, int capacity = defaultCapacity, int waitMs = defaultWaitMs,
                    QObject* parent = nullptr);
    ~PendingUpgrades() override;

    // Takes a newly accepted, non-blocking connection, which this closes unless it is upgraded.
    void add(int socket);
    int count() const { return int(m_waiting.size()); }

    // A connection whose request was accepted and answered: the socket, now the receiver's, and
    // what came after the request.
    std::function<void(int socket, QByteArray early)> onUpgraded;

private:
    struct Waiting {
        int socket = -1;
        QSocketNotifier* readable = nullptr;
        QTimer* deadline = nullptr;
        QByteArray received;
    };
    void read(int socket);
    void drop(int socket, bool closeSocket);

    const QByteArray m_path;
    const int m_capacity;
    const int m_waitMs;
    // Oldest first.
    std::deque<Waiting> m_waiting;
};
